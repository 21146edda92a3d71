/*
 * Recolours the pixels near a key colour with one kernel launch per call. The key's and target's
 * chroma pick one of three matching rules, and isRGB picks the frame variant. Hue angles and radii
 * are worked out once here, only for the rules that take them.
 */
#include "effects/replace_color/replace_color_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "streams/streams.h"

namespace corvel {

int Corvel::ReplaceColor(const unsigned int* src, unsigned int* dst, int width, int height, int fromY, int fromU,
                         int fromV, int toY, int toU, int toV, int tolerance, unsigned char isRGB) {
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace effects;
        // Gray means U and V both within 5 of 128, so a key of (130, 125) takes GrayKey whatever
        // the target.
        const KeyCase rule = key_case(fromU, fromV, toU, toV);
        float fromAngle = 0.0f, fromRadius = 0.0f, toAngle = 0.0f, toRadius = 0.0f, toleranceRad = 0.0f;
        // A gray key compares tolerance with channel distances; the hue rules take it as degrees,
        // 180 becoming about 3.14.
        if (rule != KeyCase::GrayKey) {
            fromAngle = hue_angle(fromU, fromV);
            fromRadius = chroma_radius(fromU, fromV);
            toleranceRad = degrees_to_radians(tolerance);
        }
        if (rule == KeyCase::ChromaticTarget) {
            toAngle = hue_angle(toU, toV);
            toRadius = chroma_radius(toU, toV);
        }
        Stream in = create_image_stream(width, height);
        Stream out = create_image_stream(width, height);
        in.read(src);
        const auto launch = [&](const auto& rgbKernel, const auto& yuvKernel, auto... constants) {
            if (isRGB == 1) {
                rgbKernel(in, out, width, height, constants...);
            } else {
                yuvKernel(in, out, width, height, constants...);
            }
        };
        out.deliver_to(dst);
        switch (rule) {
            case KeyCase::GrayKey:
                launch(ReplaceColor_Kernel_RGB_Case1, ReplaceColor_Kernel_YUV_Case1, tolerance, fromY, fromU, fromV,
                       toY, toU, toV);
                break;
            case KeyCase::GrayTarget:
                launch(ReplaceColor_Kernel_RGB_Case2, ReplaceColor_Kernel_YUV_Case2, fromAngle, fromRadius,
                       toleranceRad, fromY, fromU, fromV, toY, toU, toV);
                break;
            case KeyCase::ChromaticTarget:
                // The row bodies fetch constants by position, with in and out as 0 and 1, so
                // fromAngle must stay argument 4 and toRadius 8.
                launch(ReplaceColor_Kernel_RGB_Case3, ReplaceColor_Kernel_YUV_Case3, fromAngle, fromRadius,
                       toleranceRad, toAngle, toRadius, fromY, fromU, fromV, toY, toU, toV);
                break;
        }
        out.write(dst);
    });
}

}  // namespace corvel
