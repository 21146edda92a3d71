/*
 * Lays soft dark lines over a frame's blurred colours. The lines come from its gray image: two
 * blurs are subtracted and inverted, then stretched in contrast, blurred and stretched again. The
 * colours are blurred and mapped through a level table before the overlay joins both. Streams are
 * reused, so the order of steps decides what each holds.
 */
#include "effects/color_painting/color_painting_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "kernels/color_conversion.h"
#include "streams/rgb_frames.h"

namespace corvel {
namespace {

using streams::Stream;

// A contrast of 0 or one outside -100..100 leaves the image as it is.
bool contrast_enabled(int contrast) { return contrast != 0 && contrast >= -100 && contrast <= 100; }

// Stretches the gray `image` about its mean into `adjusted` when the
// contrast asks for it (100: black and white about the mean); returns the
// stream that holds the image afterwards.
Stream& contrast_step(Stream& image, Stream& adjusted, Stream& total, Stream& table, int width, int height,
                      int contrast) {
    using namespace effects;
    if (!contrast_enabled(contrast)) return image;
    ColorPainting_Kernel_Sum(image, total);
    // The slope's angle reaches pi / 2 at 100, where the tangent is unusable, so a threshold
    // replaces it. With a mean of 100.6, gray 100 becomes 0 and 101 becomes 255.
    if (contrast == 100) {
        ColorPainting_Kernel_SetLookUpTable_1(total, width, height, table);
    } else {
        ColorPainting_Kernel_SetLookUpTable_2(total, width, height, table, contrast);
    }
    ColorPainting_Kernel_AdjustContrast(table, image, adjusted);
    return adjusted;
}

}  // namespace

int Corvel::ColorPainting(const unsigned int* src, unsigned int* dst, int width, int height, int edgeRadius1,
                          int edgeRadius2, int lineRadius, int colorRadius, int edgeContrast, int lineContrast,
                          int colorLevel, bool isRGB) {
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        Stream s1 = create_int_stream(2, width, height);
        Stream s2 = create_int_stream(2, width, height);
        Stream s3 = create_int_stream(2, width, height);
        Stream s4 = create_int_stream(2, width, height);
        Stream s5 = create_int_stream(2, width, height);
        Stream total = create_int_stream(2, 1, 1);
        Stream table = create_int_stream(1, 256);

        read_rgb_frame(src, isRGB, s1, s2, ColorPainting_YUVtoRGB);
        ColorPainting_Kernel_Gray(s1, s2);
        ColorPainting_Kernel_GrayBlur_X(s2, s3, width, height, edgeRadius1);
        ColorPainting_Kernel_GrayBlur_Y(s3, s4, width, height, edgeRadius1);
        ColorPainting_Kernel_GrayBlur_X(s2, s3, width, height, edgeRadius2);
        ColorPainting_Kernel_GrayBlur_Y(s3, s5, width, height, edgeRadius2);
        // Grays of 120 in s4 and 90 in s5 give 225; swapped, they give 255.
        ColorPainting_Kernel_SubAndInvert(s4, s5, s2);
        Stream& edges = contrast_step(s2, s3, total, table, width, height, edgeContrast);
        // `edges` is s3 after a stretch and s2 otherwise, so neither may be overwritten before
        // this pass.
        ColorPainting_Kernel_GrayBlur_X(edges, s4, width, height, lineRadius);
        ColorPainting_Kernel_GrayBlur_Y(s4, s5, width, height, lineRadius);
        // `lines` refers to s4 or s5 until the overlay, so the colour steps keep to s1, s2 and s3.
        Stream& lines = contrast_step(s5, s4, total, table, width, height, lineContrast);
        ColorPainting_Kernel_Blur_X(s1, s2, width, height, colorRadius);
        ColorPainting_Kernel_Blur_Y(s2, s3, width, height, colorRadius);
        // Overwrites the contrast table, which is no longer needed. At level 55, a channel of 51
        // becomes 55 + 200 x 51 / 255 = 95.
        ColorPainting_Kernel_SetLookUpTable_3(colorLevel, table);
        ColorPainting_Kernel_AdjustLevel(table, s3, s1);
        deliver_rgb_frame(s2, isRGB, dst);
        ColorPainting_Kernel_BlendLayerOverlay(lines, s1, s2);
        write_rgb_frame(s2, isRGB, s3, dst, ColorPainting_RGBtoYUV);
    });
}

}  // namespace corvel
