#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Blur radius 2, RGB (1) and packed YUV (0) frames.
void BM_ColorEdge(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const auto isRGB = static_cast<unsigned char>(state.range(0));
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state) fx.ColorEdge(src.data(), dst.data(), kWidth, kHeight, 2, isRGB);
}
BENCHMARK(BM_ColorEdge)
    ->ArgNames({"rgb", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
