#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// A zoom towards the top-left corner: tap i scales the position by 1 - i / 64.
void BM_RadialBlur(benchmark::State& state) {
    constexpr int kTaps = 16;
    std::vector<int> factors, offsets(kTaps, 0);
    for (int i = 0; i < kTaps; ++i) factors.push_back(65536 - 1024 * i);
    Corvel fx;
    time_frames(state, state.range(0), [&](const unsigned int* src, unsigned int* dst) {
        fx.RadialBlur(src, dst, kWidth, kHeight, factors.data(), factors.data(), offsets.data(), kTaps, kTaps);
    });
}
CORVEL_FRAME_BENCHMARK(BM_RadialBlur);

}  // namespace
}  // namespace corvel::bench
