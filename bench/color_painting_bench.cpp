#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Edge blurs of radius 1 and 3, a line blur of 1, a colour blur of 4, both
// contrast steps on (the edge one through the threshold table), black level
// 30; RGB and packed YUV frames.
void BM_ColorPainting(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const bool isRGB = state.range(0) == 1;
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state) fx.ColorPainting(src.data(), dst.data(), kWidth, kHeight, 1, 3, 1, 4, 100, 40, 30, isRGB);
}
BENCHMARK(BM_ColorPainting)
    ->ArgNames({"rgb", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
