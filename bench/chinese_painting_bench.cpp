#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Blur radius 3, through the RGB path and the YUV one with its conversions.
void BM_ChinesePainting(benchmark::State& state) {
    const unsigned char isRGB = state.range(0) ? 1 : 0;
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.ChinesePainting(src, dst, kWidth, kHeight, 3, isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_ChinesePainting, "rgb", {1, 0});

}  // namespace
}  // namespace corvel::bench
