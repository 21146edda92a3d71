#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Edge blurs of radius 1 and 3, a line blur of 1, a colour blur of 4, both
// contrast steps on (the edge one through the threshold table), black level
// 30; RGB and packed YUV frames.
void BM_ColorPainting(benchmark::State& state) {
    const bool isRGB = state.range(0) == 1;
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.ColorPainting(src, dst, kWidth, kHeight, 1, 3, 1, 4, 100, 40, 30, isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_ColorPainting, "rgb", {1, 0});

}  // namespace
}  // namespace corvel::bench
