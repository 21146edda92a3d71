#include "bench/effect_bench.h"

namespace {

void BM_Glow(benchmark::State& state) {
    corvel::bench::EffectBench b(state, 1);
    const unsigned char isRGB = static_cast<unsigned char>(state.range(0));
    for (auto _ : state) b.fx.Glow(b.src.data(), b.dst.data(), corvel::bench::kWidth, corvel::bench::kHeight, 5, 0.5f, isRGB);
}
// (isRGB, threads; 0 = all)
BENCHMARK(BM_Glow)->ArgsProduct({{1, 0}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
