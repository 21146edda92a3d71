// Both passes of each box blur variant on a full-HD frame, on one thread and
// on all of them.
#include <benchmark/benchmark.h>

#include "bench/bench_frames.h"
#include "kernels/box_blur.h"
#include "streams/streams.h"

namespace corvel::bench {
namespace {

using namespace corvel::kernels;

// The X pass goes from a to b and the Y pass from b back to a, so every iteration blurs the
// previous result again, with streams of fixed size. Both passes must be of one kind, as `packed`
// picks one stream type for the two streams.
template <class BlurX, class BlurY>
void box_blur_pair(benchmark::State& state, const BlurX& blurX, const BlurY& blurY, bool packed) {
    const int radius = static_cast<int>(state.range(0));
    auto create = [&] {
        return packed ? streams::create_int_stream(2, kWidth, kHeight) : streams::create_image_stream(kWidth, kHeight);
    };
    // What a stream reads must live as long as the stream.
    const auto frame = noise_frame(kWidth, kHeight);
    streams::Stream a = create();
    streams::Stream b = create();
    a.read(frame.data());
    // The timer starts after the streams are created and filled, which keeps that setup out of the
    // measured loop.
    const FrameTimer timer(state, state.range(1));
    for (auto _ : state) {
        blurX(a, b, kWidth, kHeight, radius);
        blurY(b, a, kWidth, kHeight, radius);
    }
}

void BM_FourChannelBoxBlur(benchmark::State& state) {
    box_blur_pair(state, Glow_Kernel_Blur_X, Glow_Kernel_Blur_Y, false);
}
void BM_PackedColourBoxBlur(benchmark::State& state) {
    box_blur_pair(state, PenInk_Kernel_Blur_X, PenInk_Kernel_Blur_Y, true);
}
void BM_PackedGrayBoxBlur(benchmark::State& state) {
    box_blur_pair(state, PencilSketch_Kernel_GrayBlur_X, PencilSketch_Kernel_GrayBlur_Y, true);
}
// This variant also blurs gray, but takes the four-channel image streams instead of the packed
// integer ones.
void BM_ChannelZeroGrayBoxBlur(benchmark::State& state) {
    box_blur_pair(state, Woodcut_Kernel_GrayBlur_X, Woodcut_Kernel_GrayBlur_Y, false);
}

// Four radii times the three thread settings give twelve runs.
CORVEL_FRAME_CASES_BENCHMARK(BM_FourChannelBoxBlur, "radius", {1, 5, 20, 60});
CORVEL_FRAME_CASES_BENCHMARK(BM_PackedColourBoxBlur, "radius", {1, 5, 20, 60});
CORVEL_FRAME_CASES_BENCHMARK(BM_PackedGrayBoxBlur, "radius", {1, 5, 20, 60});
CORVEL_FRAME_CASES_BENCHMARK(BM_ChannelZeroGrayBoxBlur, "radius", {1, 5, 20, 60});

}  // namespace
}  // namespace corvel::bench
