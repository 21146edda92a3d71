#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Dodge radius 8, edge threshold 20, strength 40, strokes 0 to 24: the
// tool's defaults. Colour and gray sketches.
void BM_PencilSketch(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    std::vector<int> strokes(2 * (kWidth + kHeight) - 2);
    std::mt19937 random(2);
    for (int& s : strokes) s = int(random() % 25);
    const bool isColor = state.range(0) != 0;
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state) fx.PencilSketch(src.data(), dst.data(), kWidth, kHeight, 8, 20, 40, strokes.data(), isColor);
}
BENCHMARK(BM_PencilSketch)
    ->ArgNames({"colour", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
