/*
 * Times MoonLight on a noise frame, its region inset by 100 pixels: 1080 - 100 = 980, 1920 - 100 =
 * 1820.
 */
#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

void BM_MoonLight(benchmark::State& state) {
    Corvel fx;
    time_frames(state, state.range(0), [&](const unsigned int* src, unsigned int* dst) {
        fx.MoonLight(src, dst, kWidth, kHeight, 20, 100, 980, 1820, 100, true, 0, 0.3f, false);
    });
}
CORVEL_FRAME_BENCHMARK(BM_MoonLight);

}  // namespace
}  // namespace corvel::bench
