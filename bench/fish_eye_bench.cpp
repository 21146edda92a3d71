#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// A circle of 0.95 of half the frame height, around the centre: most pixels
// take the mapping. noInverse 1: the bulge; 0: the pinch.
void BM_FishEye(benchmark::State& state) {
    const bool noInverse = state.range(0) != 0;
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state)
        fx.FishEye(src.data(), dst.data(), kWidth, kHeight, 0.05f, 0.95f, kWidth / 2, kHeight / 2, true, noInverse);
}
BENCHMARK(BM_FishEye)
    ->ArgNames({"noInverse", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
