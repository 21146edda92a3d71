#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// One key per matching rule: a gray key, a chromatic key with a gray target,
// and a chromatic key with a chromatic target; cases 0 to 2 on RGB frames,
// 3 to 5 the same keys on packed YUV frames.
struct KeyColours {
    int fromY, fromU, fromV, toY, toU, toV, tolerance;
};
const KeyColours kKeys[] = {
    {120, 126, 131, 0, 40, 210, 60},
    {0, 170, 90, 0, 126, 129, 50},
    {0, 90, 180, 0, 150, 140, 70},
};

void BM_ReplaceColor(benchmark::State& state) {
    const KeyColours& k = kKeys[state.range(0) % 3];
    const unsigned char isRGB = state.range(0) < 3 ? 1 : 0;
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.ReplaceColor(src, dst, kWidth, kHeight, k.fromY, k.fromU, k.fromV, k.toY, k.toU, k.toV, k.tolerance, isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_ReplaceColor, "case", {0, 1, 2, 3, 4, 5});

}  // namespace
}  // namespace corvel::bench
