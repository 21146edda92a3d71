#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Six segments around the frame centre, the input wedge read around a point
// off the centre, so that many source points wrap.
void BM_Kaleidoscope(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    Corvel fx;
    const FrameTimer timer(state, state.range(0));
    for (auto _ : state)
        fx.Kaleidoscope(src.data(), dst.data(), kWidth, kHeight, 0.4f, 6, kWidth / 3, kHeight / 3, true);
}
BENCHMARK(BM_Kaleidoscope)->ArgNames({"threads"})->ArgsProduct({kThreadSettings})->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
