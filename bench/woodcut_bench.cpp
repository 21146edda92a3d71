#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// A coarse radius of 12.7: coarse blur radius 12, fine blur radius 2.
void BM_Woodcut(benchmark::State& state) {
    const unsigned char isRGB = state.range(0) ? 1 : 0;
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.Woodcut(src, dst, kWidth, kHeight, 12.7f, isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_Woodcut, "rgb", {1, 0});

}  // namespace
}  // namespace corvel::bench
