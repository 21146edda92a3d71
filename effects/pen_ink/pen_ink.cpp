/*
 * Sharpens a frame, dodges it with its blurred negative and rebuilds its lightness through a
 * threshold table. Streams a and b are overwritten as soon as their content is spent, so the
 * kernel order is fixed. The tone stream serves twice: with bound 0 for sharpening and dodge, then
 * rebuilt from inkThreshold.
 */
#include "effects/pen_ink/pen_ink_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "kernels/color_conversion.h"
#include "streams/rgb_frames.h"

namespace corvel {

int Corvel::PenInk(const unsigned int* src, unsigned int* dst, int width, int height, float inkThreshold,
                   bool isRGB) {
    // A refused frame returns 1 before any stream is created.
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        const int taps = kPenInkTaps.value();
        Stream a = create_int_stream(2, width, height);
        Stream b = create_int_stream(2, width, height);
        Stream c = create_int_stream(2, width, height);
        Stream tone = create_int_stream(1, 256);
        Stream rawWeights = create_float_stream(taps);
        Stream weights = create_float_stream(taps);
        Stream fixedWeights = create_int_stream(1, taps);
        Stream weightSum = create_float_stream(1);
        // One row of 13 x 256 = 3328 entries; tap 2 with value 10 sits at 522.
        Stream products = create_int_stream(1, taps * kPenInkProductRow.value());

        read_rgb_frame(src, isRGB, a, b, PenInk_YUVtoRGB);
        PenInk_Kernel_CalculateMatrix(rawWeights, kPenInkTaps, kPenInkCutOff, kPenInkShape);
        PenInk_Kernel_MatrixSum(rawWeights, weightSum);
        PenInk_Kernel_NormalizeMatrix(rawWeights, weights, fixedWeights, weightSum);
        PenInk_Kernel_CalculateLookUpTable(weights, products);
        // The top of 225 keeps the dodge's divisor, 255 - tone, at 30 or more.
        PenInk_Kernel_MakeTable(0, kPenInkToneInHigh, kPenInkToneOutLow, kPenInkToneOutHigh, tone);
        PenInk_Kernel_UnsharpMask_1(width, height, a, b, kPenInkTaps, products, fixedWeights);
        PenInk_Kernel_UnsharpMask_2(width, height, a, b, c, kPenInkTaps, products, fixedWeights, kPenInkAmount,
                                    kPenInkThreshold, tone);
        // The negative is that of the unsharpened frame, taken before Blur_X overwrites a.
        PenInk_Kernel_ColorDodge_1(a, b);
        PenInk_Kernel_Blur_X(b, a, width, height, kPenInkNegativeRadius);
        PenInk_Kernel_Blur_Y(a, b, width, height, kPenInkNegativeRadius);
        PenInk_Kernel_ColorDodge_2(b, c, tone, a, width, height);
        // Must follow the dodge, which reads the old table. Threshold 0.5 gives bound 64: luma 64
        // becomes 0, 160 becomes 225 x 96 / 191 = 113.
        PenInk_Kernel_MakeTable(tone_low_bound(inkThreshold), kPenInkToneInHigh, kPenInkToneOutLow,
                                kPenInkToneOutHigh, tone);
        deliver_rgb_frame(b, isRGB, dst);
        PenInk_Kernel_Desaturation(a, c, tone, b, width, height);
        write_rgb_frame(b, isRGB, a, dst, PenInk_RGBtoYUV);
    });
}

}  // namespace corvel
