#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Eight rays of eight samples, two pixels apart (1920 / 960).
void BM_Bloom(benchmark::State& state) {
    Corvel fx;
    time_frames(state, state.range(0), [&](const unsigned int* src, unsigned int* dst) {
        fx.Bloom(src, dst, kWidth, kHeight, 960, 0, 8, 8, 1.0f, 0.3f, 1.0f, true);
    });
}
CORVEL_FRAME_BENCHMARK(BM_Bloom);

}  // namespace
}  // namespace corvel::bench
