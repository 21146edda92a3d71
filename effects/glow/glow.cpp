/*
 * Box-blurs the frame twice in each direction, passing it back and forth between two streams, and
 * brightens it during the last vertical pass.
 */
#include "effects/glow/glow_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "streams/streams.h"

namespace corvel {

int Corvel::Glow(const unsigned int* src, unsigned int* dst, int width, int height, int radius, float amount,
                 unsigned char isRGB) {
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace effects;
        using namespace kernels;
        Stream s1 = create_image_stream(width, height);
        Stream s2 = create_image_stream(width, height);
        s1.read(src);

        // 16.16 fixed point: an amount of 0.5 gives 32768, so a blurred 100 becomes 150 and 200
        // stops at 255.
        const Int gain = to_int(amount * 65536.0f);
        Glow_Kernel_Blur_X(s1, s2, width, height, radius);
        Glow_Kernel_Blur_Y(s2, s1, width, height, radius);
        Glow_Kernel_Blur_X(s1, s2, width, height, radius);
        s1.deliver_to(dst);
        // Any value other than 1 means YUV, whose pass writes channel 3 as 0, while RGB keeps its
        // blurred average.
        if (isRGB == 1) {
            Glow_Kernel_Blur_Y_LinearDodge_RGB(s2, s1, width, height, radius, gain);
        } else {
            Glow_Kernel_Blur_Y_LinearDodge_YUV(s2, s1, width, height, radius, gain);
        }

        s1.write(dst);
    });
}

}  // namespace corvel
