#include <vector>

#include "bench/effect_bench.h"

namespace {

// A zoom towards the centre: tap i scales the position by 1 - i / 64.
void BM_RadialBlur(benchmark::State& state) {
    using namespace corvel::bench;
    EffectBench b(state, 0);
    constexpr int kTaps = 16;
    std::vector<int> xFactors, yFactors, yOffsets;
    for (int i = 0; i < kTaps; ++i) {
        xFactors.push_back(65536 - 1024 * i);
        yFactors.push_back(65536 - 1024 * i);
        yOffsets.push_back(0);
    }
    for (auto _ : state)
        b.fx.RadialBlur(b.src.data(), b.dst.data(), kWidth, kHeight, xFactors.data(), yFactors.data(),
                        yOffsets.data(), kTaps, kTaps);
}
// (threads; 0 = all)
BENCHMARK(BM_RadialBlur)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
