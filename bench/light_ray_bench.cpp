#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Rays from the frame's centre: tap i scales the distance by 1 - i / 64.
void BM_LightRay(benchmark::State& state) {
    constexpr int kTaps = 16;
    std::vector<int> factors;
    for (int i = 0; i < kTaps; ++i) factors.push_back(65536 - 1024 * i);
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const unsigned char isRGB = static_cast<unsigned char>(state.range(0));
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state)
        fx.LightRay(src.data(), dst.data(), kWidth, kHeight, kTaps, kTaps, kWidth / 2, kHeight / 2, factors.data(),
                    factors.data(), isRGB);
}
BENCHMARK(BM_LightRay)
    ->ArgNames({"isRGB", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
