#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Relief 1.5, blur radius 3, step 48, RGB (1) and packed YUV (0) frames.
void BM_Abstractionism(benchmark::State& state) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const auto isRGB = static_cast<unsigned char>(state.range(0));
    Corvel fx;
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state) fx.Abstractionism(src.data(), dst.data(), kWidth, kHeight, 1.5f, 3, 48, isRGB);
}
BENCHMARK(BM_Abstractionism)
    ->ArgNames({"rgb", "threads"})
    ->ArgsProduct({{1, 0}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
