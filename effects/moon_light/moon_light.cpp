/*
 * Streaks the whole frame from s1 into s2, then blends the two by region into s3, the stream
 * written to dst.
 */
#include "effects/moon_light/moon_light_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/color_conversion.h"
#include "kernels/region_blend.h"
#include "streams/rgb_frames.h"

namespace corvel {

int Corvel::MoonLight(const unsigned int* src, unsigned int* dst, int width, int height, int streakLength, int top,
                      int bottom, int right, int left, bool isRGB, int shape, float feather, bool inverse) {
    if (!can_run(width, height, src, dst) || !kernels::is_region_shape(shape)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        Stream s1 = create_image_stream(width, height);
        Stream s2 = create_image_stream(width, height);
        Stream s3 = create_image_stream(width, height);

        read_rgb_frame(src, isRGB, s1, s2, MoonLight_YUVtoRGB);
        // The quotient is truncated: length 10 gives 6553, so a streak sum of 1000 yields a mean
        // of 99, not 100.
        const Int lengthReciprocal = streak_reciprocal(streakLength);
        MoonLight_Kernel(s1, s2, width, height, 0, width, 0, height, streakLength, lengthReciprocal);
        deliver_rgb_frame(s3, isRGB, dst);
        // Region is filled as left, right, top, bottom, unlike the parameter order. The streak
        // kernel ignores its bounds, so the region takes effect only here.
        MoonLightRegionBlends(s1, s2, s3, width, height, Region{left, right, top, bottom}, shape, feather, inverse);
        write_rgb_frame(s3, isRGB, s1, dst, MoonLight_RGBtoYUV);
    });
}

}  // namespace corvel
