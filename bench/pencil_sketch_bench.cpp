#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Dodge radius 8, edge threshold 20, strength 40, strokes 0 to 24: the
// tool's defaults. Colour and gray sketches.
void BM_PencilSketch(benchmark::State& state) {
    std::vector<int> strokes(2 * (kWidth + kHeight) - 2);
    std::mt19937 random(2);
    for (int& s : strokes) s = int(random() % 25);
    const bool isColor = state.range(0) != 0;
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.PencilSketch(src, dst, kWidth, kHeight, 8, 20, 40, strokes.data(), isColor);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_PencilSketch, "colour", {1, 0});

}  // namespace
}  // namespace corvel::bench
