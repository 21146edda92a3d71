/*
 * Blurs a frame, quantises its colours and adds a relief embossed from the quantised luma. Two
 * image streams swap roles as source and target of the colour passes, so the order of the calls
 * decides which one holds the current picture.
 */
#include "effects/abstractionism/abstractionism_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "kernels/color_conversion.h"
#include "streams/rgb_frames.h"

namespace corvel {

int Corvel::Abstractionism(const unsigned int* src, unsigned int* dst, int width, int height, float reliefStrength,
                           int blurRadius, int step, unsigned char isRGB) {
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        // Only the value 1 selects RGB; 2 or 255 counts as not RGB.
        const bool rgb = isRGB == 1;
        Stream a = create_image_stream(width, height);
        Stream b = create_image_stream(width, height);
        Stream luma = create_int_stream(2, width, height);
        Stream relief = create_int_stream(2, width, height);

        read_rgb_frame(src, rgb, a, b, Abstractionism_YUVtoRGB);
        Abstractionism_Kernel_Blur_X(a, b, width, height, blurRadius);
        Abstractionism_Kernel_Blur_Y(b, a, width, height, blurRadius);
        Abstractionism_Kernel_Quantization_And_Blur(a, b, luma, width, height, step);
        Abstractionism_Kernel_EmBoss(luma, relief, width, height, Int(width) - 1, Int(1) - Int(width));
        deliver_rgb_frame(a, rgb, dst);
        // The quantised colour is in b and the blurred frame in a has had its last reader, so a
        // can take the result.
        Abstractionism_Kernel_Blend(relief, b, a, width, height, reliefStrength);
        write_rgb_frame(a, rgb, b, dst, Abstractionism_RGBtoYUV);
    });
}

}  // namespace corvel
