#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

void BM_MoonLight(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    Corvel fx;
    const FrameTimer timer(state, state.range(0));
    for (auto _ : state)
        fx.MoonLight(src.data(), dst.data(), kWidth, kHeight, 20, 100, 980, 1820, 100, true, 0, 0.3f, false);
}
BENCHMARK(BM_MoonLight)
    ->ArgNames({"threads"})
    ->ArgsProduct({kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
