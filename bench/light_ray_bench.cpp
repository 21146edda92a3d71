#include <vector>

#include "bench/effect_bench.h"

namespace {

// Rays from the frame's centre: tap i scales the distance by 1 - i / 64.
void BM_LightRay(benchmark::State& state) {
    using namespace corvel::bench;
    EffectBench b(state, 1);
    constexpr int kTaps = 16;
    std::vector<int> factors;
    for (int i = 0; i < kTaps; ++i) factors.push_back(65536 - 1024 * i);
    const unsigned char isRGB = static_cast<unsigned char>(state.range(0));
    for (auto _ : state)
        b.fx.LightRay(b.src.data(), b.dst.data(), kWidth, kHeight, kTaps, kTaps, kWidth / 2, kHeight / 2,
                      factors.data(), factors.data(), isRGB);
}
// (isRGB, threads; 0 = all)
BENCHMARK(BM_LightRay)->ArgsProduct({{1, 0}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
