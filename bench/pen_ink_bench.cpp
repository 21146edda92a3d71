#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Threshold 0.4, RGB (1) and packed YUV (0); the chain's negative blur has radius 60.
void BM_PenInk(benchmark::State& state) {
    const bool isRGB = state.range(0) != 0;
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.PenInk(src, dst, kWidth, kHeight, 0.4f, isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_PenInk, "rgb", {1, 0});

}  // namespace
}  // namespace corvel::bench
