#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Rays from the frame's centre: tap i scales the distance by 1 - i / 64.
void BM_LightRay(benchmark::State& state) {
    constexpr int kTaps = 16;
    std::vector<int> factors;
    for (int i = 0; i < kTaps; ++i) factors.push_back(65536 - 1024 * i);
    const unsigned char isRGB = static_cast<unsigned char>(state.range(0));
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.LightRay(src, dst, kWidth, kHeight, kTaps, kTaps, kWidth / 2, kHeight / 2, factors.data(), factors.data(),
                    isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_LightRay, "isRGB", {1, 0});

}  // namespace
}  // namespace corvel::bench
