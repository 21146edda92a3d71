/*
 * Distorts a circle of the frame through a logarithmic lens, as a bulge or a pinch. The constants
 * are worked out once, then the chosen kernel maps the converted frame into a second stream for
 * output.
 */
#include "effects/fish_eye/fish_eye_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/color_conversion.h"
#include "streams/rgb_frames.h"

namespace corvel {

int Corvel::FishEye(const unsigned int* src, unsigned int* dst, int width, int height, float strength,
                    float radiusFraction, int centerX, int centerY, bool isRGB, bool noInverse) {
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        // Must get the same `noInverse` as the kernel choice below, since scale and factor differ
        // between the lenses. With a radius of 50 and strength 0.06, a pixel 25 from the centre
        // samples at about 16.7 in the bulge and 33 in the pinch.
        const LensConstants lens = lens_constants(width, height, strength, radiusFraction, noInverse);
        Stream s1 = create_image_stream(width, height);
        Stream s2 = create_image_stream(width, height);
        const auto distort = [&](Stream& in, Stream& out) {
            if (noInverse) {
                FishEye_Kernel_NoInverse(in, out, width, height, lens.radialScale, lens.radiusWhole, centerX,
                                         centerY, lens.radiusSquared, lens.logFactor);
            } else {
                FishEye_Kernel_Inverse(in, out, width, height, lens.radialScale, lens.radiusWhole, centerX,
                                       centerY, lens.radiusSquared, lens.logFactor);
            }
        };
        read_rgb_frame(src, isRGB, s1, s2, FishEye_YUVtoRGB);
        deliver_rgb_frame(s2, isRGB, dst);
        distort(s1, s2);
        write_rgb_frame(s2, isRGB, s1, dst, FishEye_RGBtoYUV);
    });
}

}  // namespace corvel
