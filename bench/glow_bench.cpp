#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

void BM_Glow(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const unsigned char isRGB = static_cast<unsigned char>(state.range(0));
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state) fx.Glow(src.data(), dst.data(), kWidth, kHeight, 5, 0.5f, isRGB);
}
BENCHMARK(BM_Glow)
    ->ArgNames({"isRGB", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
