#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Six segments around the frame centre, the input wedge read around a point
// off the centre, so that many source points wrap.
void BM_Kaleidoscope(benchmark::State& state) {
    Corvel fx;
    time_frames(state, state.range(0), [&](const unsigned int* src, unsigned int* dst) {
        fx.Kaleidoscope(src, dst, kWidth, kHeight, 0.4f, 6, kWidth / 3, kHeight / 3, true);
    });
}
CORVEL_FRAME_BENCHMARK(BM_Kaleidoscope);

}  // namespace
}  // namespace corvel::bench
