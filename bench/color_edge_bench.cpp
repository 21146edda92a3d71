#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Blur radius 2, RGB (1) and packed YUV (0) frames.
void BM_ColorEdge(benchmark::State& state) {
    const auto isRGB = static_cast<unsigned char>(state.range(0));
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.ColorEdge(src, dst, kWidth, kHeight, 2, isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_ColorEdge, "rgb", {1, 0});

}  // namespace
}  // namespace corvel::bench
