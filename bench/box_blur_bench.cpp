// Both passes of the four-channel and the packed gray box blur on a full-HD
// frame, on one thread and on all of them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kernels/box_blur.h"
#include "runtime/runtime_control.h"
#include "streams/streams.h"

namespace {

using namespace corvel;
using namespace corvel::kernels;

constexpr int kWidth = 1920, kHeight = 1080;

template <class BlurX, class BlurY>
void box_blur_pair(benchmark::State& state, const BlurX& blurX, const BlurY& blurY, bool packed) {
    const int radius = static_cast<int>(state.range(0));
    brt::setThreadLimit(static_cast<unsigned>(state.range(1)));
    auto create = [&] {
        return packed ? streams::create_int_stream(2, kWidth, kHeight) : streams::create_image_stream(kWidth, kHeight);
    };
    streams::Stream a = create();
    streams::Stream b = create();
    std::vector<std::uint32_t> frame(std::size_t(kWidth) * kHeight);
    std::mt19937 rng(1);
    for (auto& p : frame) p = rng();
    a.read(frame.data());
    for (auto _ : state) {
        blurX(a, b, kWidth, kHeight, radius);
        blurY(b, a, kWidth, kHeight, radius);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    brt::setThreadLimit(0);
}

void BM_FourChannelBoxBlur(benchmark::State& state) {
    box_blur_pair(state, Glow_Kernel_Blur_X, Glow_Kernel_Blur_Y, false);
}
void BM_PackedGrayBoxBlur(benchmark::State& state) {
    box_blur_pair(state, PencilSketch_Kernel_GrayBlur_X, PencilSketch_Kernel_GrayBlur_Y, true);
}

// (radius, threads; 0 = all)
#define CORVEL_RADII ->ArgsProduct({{1, 5, 20, 60}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_FourChannelBoxBlur) CORVEL_RADII;
BENCHMARK(BM_PackedGrayBoxBlur) CORVEL_RADII;
#undef CORVEL_RADII

}  // namespace
