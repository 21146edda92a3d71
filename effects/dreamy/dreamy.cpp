/*
 * Gives a frame a glow by screening its blurred copy over it, then passes the frame, the glow and
 * the region settings to the region blend, whose result is written out. An unknown shape is
 * refused before any stream is created.
 */
#include "effects/dreamy/dreamy_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "kernels/color_conversion.h"
#include "kernels/region_blend.h"
#include "streams/rgb_frames.h"

namespace corvel {

int Corvel::Dreamy(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius, int top,
                   int bottom, int right, int left, bool isRGB, int shape, float feather, bool inverse) {
    if (!can_run(width, height, src, dst) || !kernels::is_region_shape(shape)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        Stream s1 = create_image_stream(width, height);
        Stream s2 = create_image_stream(width, height);
        Stream s3 = create_image_stream(width, height);

        read_rgb_frame(src, isRGB, s1, s2, Dreamy_YUVtoRGB);
        Dreamy_Kernel_Blur_X(s1, s2, width, height, blurRadius);
        Dreamy_Kernel_Blur_Y(s2, s3, width, height, blurRadius);
        // Channels of 128 in both inputs give 255 - (127 x 127 >> 8) = 192.
        Dreamy_Kernel_Blend(s1, s3, s2, width, height);
        deliver_rgb_frame(s3, isRGB, dst);
        // s1 must still hold the unblurred frame here; s3's blur has been used and can be
        // replaced.
        DreamyRegionBlends(s1, s2, s3, width, height, Region{left, right, top, bottom}, shape, feather, inverse);
        write_rgb_frame(s3, isRGB, s1, dst, Dreamy_RGBtoYUV);
    });
}

}  // namespace corvel
