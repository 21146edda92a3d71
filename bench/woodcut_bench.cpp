#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// A coarse radius of 12.7: coarse blur radius 12, fine blur radius 2.
void BM_Woodcut(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const unsigned char isRGB = state.range(0) ? 1 : 0;
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state) fx.Woodcut(src.data(), dst.data(), kWidth, kHeight, 12.7f, isRGB);
}
BENCHMARK(BM_Woodcut)
    ->ArgNames({"rgb", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
