/*
 * Turns a frame into a warm-tinted gray image with stretched contrast. The gray is box-blurred
 * twice, then summed for the mean luma that a 256-entry table stretches around. Streams a and b
 * swap roles as input and output, so the calls must keep their order.
 */
#include "effects/chinese_painting/chinese_painting_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "kernels/color_conversion.h"
#include "streams/rgb_frames.h"

namespace corvel {

int Corvel::ChinesePainting(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius,
                            unsigned char isRGB) {
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        Stream a = create_image_stream(width, height);
        Stream b = create_image_stream(width, height);
        Stream sum = create_int_stream(2, 1, 1);
        Stream table = create_int_stream(1, 256);

        read_rgb_frame(src, isRGB == 1, a, b, ChinesePainting_YUVtoRGB);
        ChinesePainting_Kernel_Gray(a, b);
        ChinesePainting_Kernel_Blur_Gray_X(b, a, width, height, blurRadius);
        ChinesePainting_Kernel_Blur_Gray_Y(a, b, width, height, blurRadius);
        ChinesePainting_Kernel_Blur_Gray_X(b, a, width, height, blurRadius);
        ChinesePainting_Kernel_Blur_Gray_Y(a, b, width, height, blurRadius);
        ChinesePainting_Kernel_Sum(b, sum);
        // With a mean of 100, gray 90 maps to 100 - 10 * 1.3763819, stored as 86; the tint then
        // gives channel 0 (86 * 204) >> 8 = 68, scaled to (68 * 510) >> 8 = 135.
        ChinesePainting_Kernel_LookUpTable(width, height, sum, table);
        deliver_rgb_frame(a, isRGB == 1, dst);
        ChinesePainting_Kernel_AdjustContrast(b, table, a);
        write_rgb_frame(a, isRGB == 1, b, dst, ChinesePainting_RGBtoYUV);
    });
}

}  // namespace corvel
