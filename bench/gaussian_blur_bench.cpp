#include <algorithm>

#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// The work does not depend on the weights' values: unit taps, and divisors
// that keep a uniform interior unchanged.
void BM_GaussianBlur(benchmark::State& state) {
    const int radius = int(state.range(0));
    const int paddedWidth = kWidth + 2 * radius, paddedHeight = kHeight + 2 * radius;
    std::vector<unsigned int> buffer(std::size_t(paddedWidth) * std::size_t(paddedHeight), 0);
    const std::vector<unsigned int> frame = noise_frame(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(frame.begin() + std::ptrdiff_t(y) * kWidth, kWidth,
                    buffer.begin() + std::ptrdiff_t(y + radius) * paddedWidth + radius);
    const std::vector<int> weights(std::size_t(2 * radius + 1), 1);
    const std::vector<int> columnNorms(kWidth, 2 * radius + 1), rowNorms(kHeight, 2 * radius + 1);

    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    // In place: each run blurs the last result again, the same work each time.
    for (auto _ : state)
        fx.GaussianBlur(buffer.data(), kWidth, kHeight, radius, weights.data(), columnNorms.data(), rowNorms.data());
}
CORVEL_FRAME_CASES_BENCHMARK(BM_GaussianBlur, "radius", {2, 8, 30});

}  // namespace
}  // namespace corvel::bench
