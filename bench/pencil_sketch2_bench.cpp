#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Edges where the squared luma gradient exceeds 2000, marked 255.
void BM_PencilSketch2(benchmark::State& state) {
    std::vector<unsigned int> edges(std::size_t(kWidth) * kHeight), gray(edges.size());
    Corvel fx;
    time_frames(state, state.range(0), [&](const unsigned int* src, unsigned int* dst) {
        fx.PencilSketch2(src, dst, kWidth, kHeight, 0, 20, 255, edges.data(), gray.data());
    });
}
CORVEL_FRAME_BENCHMARK(BM_PencilSketch2);

}  // namespace
}  // namespace corvel::bench
