#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Radius 10 through a box (shape 0) or an ellipse (shape 1) inset by 100 pixels.
void BM_Dreamy(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const int shape = int(state.range(0));
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state)
        fx.Dreamy(src.data(), dst.data(), kWidth, kHeight, 10, 100, 980, 1820, 100, true, shape, 0.3f, false);
}
BENCHMARK(BM_Dreamy)
    ->ArgNames({"shape", "threads"})
    ->ArgsProduct({{0, 1}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
