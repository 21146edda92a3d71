#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Radius 10 through a box (shape 0) or an ellipse (shape 1) inset by 100 pixels.
void BM_Dreamy(benchmark::State& state) {
    const int shape = int(state.range(0));
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.Dreamy(src, dst, kWidth, kHeight, 10, 100, 980, 1820, 100, true, shape, 0.3f, false);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_Dreamy, "shape", {0, 1});

}  // namespace
}  // namespace corvel::bench
