#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Eight rays of eight samples, two pixels apart (1920 / 960).
void BM_Bloom(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    Corvel fx;
    const FrameTimer timer(state, state.range(0));
    for (auto _ : state) fx.Bloom(src.data(), dst.data(), kWidth, kHeight, 960, 0, 8, 8, 1.0f, 0.3f, 1.0f, true);
}
BENCHMARK(BM_Bloom)
    ->ArgNames({"threads"})
    ->ArgsProduct({kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
