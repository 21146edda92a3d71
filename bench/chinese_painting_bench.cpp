#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Blur radius 3, through the RGB path and the YUV one with its conversions.
void BM_ChinesePainting(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const unsigned char isRGB = state.range(0) ? 1 : 0;
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state) fx.ChinesePainting(src.data(), dst.data(), kWidth, kHeight, 3, isRGB);
}
BENCHMARK(BM_ChinesePainting)
    ->ArgNames({"rgb", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
