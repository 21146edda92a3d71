#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Threshold 0.4, RGB (1) and packed YUV (0); the chain's negative blur has radius 60.
void BM_PenInk(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const bool isRGB = state.range(0) != 0;
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state) fx.PenInk(src.data(), dst.data(), kWidth, kHeight, 0.4f, isRGB);
}
BENCHMARK(BM_PenInk)
    ->ArgNames({"rgb", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
