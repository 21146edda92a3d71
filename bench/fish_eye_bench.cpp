#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// A circle of 0.95 of half the frame height, around the centre: most pixels
// take the mapping. noInverse 1: the bulge; 0: the pinch.
void BM_FishEye(benchmark::State& state) {
    const bool noInverse = state.range(0) != 0;
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.FishEye(src, dst, kWidth, kHeight, 0.05f, 0.95f, kWidth / 2, kHeight / 2, true, noInverse);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_FishEye, "noInverse", {1, 0});

}  // namespace
}  // namespace corvel::bench
