/*
 * Blurs a frame along X, then Y, and derives the output from the blurred image. Two streams
 * alternate as source and target. Arguments that can_run refuses return 1 before any stream is
 * created.
 */
#include "effects/color_edge/color_edge_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "kernels/color_conversion.h"
#include "streams/rgb_frames.h"

namespace corvel {

int Corvel::ColorEdge(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius,
                      unsigned char isRGB) {
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        // Only the value 1 selects RGB; 2 or 255 counts as not RGB.
        const bool rgb = isRGB == 1;
        Stream a = create_image_stream(width, height);
        Stream b = create_image_stream(width, height);

        read_rgb_frame(src, rgb, a, b, ColorEdge_YUVtoRGB);
        ColorEdge_Kernel_Blur_X(a, b, width, height, blurRadius);
        ColorEdge_Kernel_Blur_Y(b, a, width, height, blurRadius);
        deliver_rgb_frame(b, rgb, dst);
        // The Y pass has overwritten the frame held in a, so this kernel receives the blurred
        // image alone.
        ColorEdge_Kernel_Sub(a, b, width, height);
        write_rgb_frame(b, rgb, a, dst, ColorEdge_RGBtoYUV);
    });
}

}  // namespace corvel
