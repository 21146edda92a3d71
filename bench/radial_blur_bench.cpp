#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// A zoom towards the top-left corner: tap i scales the position by 1 - i / 64.
void BM_RadialBlur(benchmark::State& state) {
    constexpr int kTaps = 16;
    std::vector<int> factors, offsets(kTaps, 0);
    for (int i = 0; i < kTaps; ++i) factors.push_back(65536 - 1024 * i);
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    Corvel fx;
    const FrameTimer timer(state, state.range(0));
    for (auto _ : state)
        fx.RadialBlur(src.data(), dst.data(), kWidth, kHeight, factors.data(), factors.data(), offsets.data(), kTaps,
                      kTaps);
}
BENCHMARK(BM_RadialBlur)->ArgNames({"threads"})->ArgsProduct({kThreadSettings})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvel::bench
