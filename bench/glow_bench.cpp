/*
 * Times Glow with radius 5 and 0.5 on a noise frame, for isRGB 1 and 0 and for each thread
 * setting.
 */
#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

void BM_Glow(benchmark::State& state) {
    const unsigned char isRGB = static_cast<unsigned char>(state.range(0));
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.Glow(src, dst, kWidth, kHeight, 5, 0.5f, isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_Glow, "isRGB", {1, 0});

}  // namespace
}  // namespace corvel::bench
