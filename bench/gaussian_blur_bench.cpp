#include <algorithm>
#include <cmath>

#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// A host's symmetric Gaussian taps (sigma = radius / 2) in fixed point with
// `bits` fractional bits, every divisor their sum. 12-bit taps keep the sums
// narrow enough for float quotients; 16-bit ones take the 32-bit path.
std::vector<int> gaussian_weights(int radius, int bits) {
    const double sigma = std::max(0.5, radius / 2.0);
    std::vector<double> taps;
    double total = 0;
    for (int i = -radius; i <= radius; ++i) total += taps.emplace_back(std::exp(-i * i / (2 * sigma * sigma)));
    std::vector<int> weights;
    for (double t : taps) weights.push_back(std::max(1, int(std::lround(t / total * (1 << bits)))));
    return weights;
}

void BM_GaussianBlur(benchmark::State& state) {
    const int radius = int(state.range(0));
    const int paddedWidth = kWidth + 2 * radius, paddedHeight = kHeight + 2 * radius;
    std::vector<unsigned int> buffer(std::size_t(paddedWidth) * std::size_t(paddedHeight), 0);
    const std::vector<unsigned int> frame = noise_frame(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(frame.begin() + std::ptrdiff_t(y) * kWidth, kWidth,
                    buffer.begin() + std::ptrdiff_t(y + radius) * paddedWidth + radius);
    const std::vector<int> weights = gaussian_weights(radius, int(state.range(1)));
    int sum = 0;
    for (int w : weights) sum += w;
    const std::vector<int> columnNorms(kWidth, sum), rowNorms(kHeight, sum);

    Corvel fx;
    const FrameTimer timer(state, state.range(2));
    // In place: each run blurs the last result again, the same work each time.
    for (auto _ : state)
        fx.GaussianBlur(buffer.data(), kWidth, kHeight, radius, weights.data(), columnNorms.data(), rowNorms.data());
}
BENCHMARK(BM_GaussianBlur)
    ->ArgNames({"radius", "weight_bits", "threads"})
    ->ArgsProduct({{2, 8, 30}, {12, 16}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
