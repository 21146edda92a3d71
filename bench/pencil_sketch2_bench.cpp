#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Edges where the squared luma gradient exceeds 2000, marked 255.
void BM_PencilSketch2(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size()), edges(src.size()), gray(src.size());
    Corvel fx;
    const FrameTimer timer(state, state.range(0));
    for (auto _ : state)
        fx.PencilSketch2(src.data(), dst.data(), kWidth, kHeight, 0, 20, 255, edges.data(), gray.data());
}
BENCHMARK(BM_PencilSketch2)
    ->ArgNames({"threads"})
    ->ArgsProduct({kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
