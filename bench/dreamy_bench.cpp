#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Radius 10 through a box (case 0) or an ellipse (case 1) inset by 100
// pixels, on RGB frames; cases 2 and 3 the same on packed YUV frames.
void BM_Dreamy(benchmark::State& state) {
    const int shape = int(state.range(0) % 2);
    const bool isRGB = state.range(0) < 2;
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.Dreamy(src, dst, kWidth, kHeight, 10, 100, 980, 1820, 100, isRGB, shape, 0.3f, false);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_Dreamy, "case", {0, 1, 2, 3});

}  // namespace
}  // namespace corvel::bench
