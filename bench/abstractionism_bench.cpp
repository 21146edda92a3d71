#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Relief 1.5, blur radius 3, step 48, RGB (1) and packed YUV (0) frames.
void BM_Abstractionism(benchmark::State& state) {
    const auto isRGB = static_cast<unsigned char>(state.range(0));
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.Abstractionism(src, dst, kWidth, kHeight, 1.5f, 3, 48, isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_Abstractionism, "rgb", {1, 0});

}  // namespace
}  // namespace corvel::bench
