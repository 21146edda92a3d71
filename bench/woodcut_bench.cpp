#include "bench/bench_frames.h"
#include "effects/woodcut/woodcut_kernels.h"
#include "interface/corvel_object.h"
#include "kernels/box_blur.h"
#include "streams/streams.h"

namespace corvel::bench {
namespace {

// A coarse radius of 12.7: coarse blur radius 12, fine blur radius 2.
void BM_Woodcut(benchmark::State& state) {
    const unsigned char isRGB = state.range(0) ? 1 : 0;
    Corvel fx;
    time_frames(state, state.range(1), [&](const unsigned int* src, unsigned int* dst) {
        fx.Woodcut(src, dst, kWidth, kHeight, 12.7f, isRGB);
    });
}
CORVEL_FRAME_CASES_BENCHMARK(BM_Woodcut, "rgb", {1, 0});

// One launch of the RGB chain on streams that stay allocated, chosen by
// `stage`: 0 the gray image, 1 and 2 the coarse blur's passes, 3 and 4 the
// fine blur's, 5 the threshold; on a frame of 1920 x 1080 or, with `uhd`,
// 3840 x 2160 (where the streams no longer fit the last-level cache).
void BM_WoodcutStage(benchmark::State& state) {
    using namespace streams;
    using namespace kernels;
    using namespace effects;
    const int stage = static_cast<int>(state.range(0));
    const int scale = state.range(1) ? 2 : 1;
    const int width = kWidth * scale, height = kHeight * scale;
    const auto frame = noise_frame(width, height);
    Stream a = create_image_stream(width, height);
    Stream b = create_image_stream(width, height);
    Stream c = create_image_stream(width, height);
    a.read(frame.data());
    Woodcut_Kernel_Gray_RGB(a, c, width, height);
    Woodcut_Kernel_GrayBlur_X(c, b, width, height, 12);
    Woodcut_Kernel_GrayBlur_Y(b, a, width, height, 12);
    const FrameTimer timer(state, state.range(2));
    for (auto _ : state) {
        switch (stage) {
            case 0: Woodcut_Kernel_Gray_RGB(a, c, width, height); break;
            case 1: Woodcut_Kernel_GrayBlur_X(c, b, width, height, 12); break;
            case 2: Woodcut_Kernel_GrayBlur_Y(b, a, width, height, 12); break;
            case 3: Woodcut_Kernel_GrayBlur_X(c, b, width, height, 2); break;
            case 4: Woodcut_Kernel_GrayBlur_Y(b, c, width, height, 2); break;
            default: Woorcut_Kernel_Minus_RGB(a, c, b); break;
        }
    }
}
BENCHMARK(BM_WoodcutStage)
    ->ArgNames({"stage", "uhd", "threads"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}, kThreadSettings})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvel::bench
