/*
 * Turns a frame into a two-tone picture: its gray image is blurred twice, widely into stream a and
 * narrowly into c, and the last kernel compares the two blurs per pixel to write black or white
 * into b, which goes to dst.
 */
#include "effects/woodcut/woodcut_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "streams/streams.h"

namespace corvel {

int Corvel::Woodcut(const unsigned int* src, unsigned int* dst, int width, int height, float coarseRadius,
                    unsigned char isRGB) {
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        Stream a = create_image_stream(width, height);
        Stream b = create_image_stream(width, height);
        Stream c = create_image_stream(width, height);
        a.read(src);

        const WoodcutRadii radii = woodcut_radii(coarseRadius);
        if (isRGB == 1) {
            Woodcut_Kernel_Gray_RGB(a, c, width, height);
        } else {
            Woodcut_Kernel_Gray_YUV(a, c, width, height);
        }
        Woodcut_Kernel_GrayBlur_X(c, b, width, height, radii.coarse);
        Woodcut_Kernel_GrayBlur_Y(b, a, width, height, radii.coarse);
        // Both blurs start from the gray image in c, so the fine one runs last: its second pass
        // overwrites c. Stream b is only scratch between the X and Y passes until the threshold
        // fills it.
        Woodcut_Kernel_GrayBlur_X(c, b, width, height, radii.fine);
        Woodcut_Kernel_GrayBlur_Y(b, c, width, height, radii.fine);
        b.deliver_to(dst);
        if (isRGB == 1) {
            Woorcut_Kernel_Minus_RGB(a, c, b);
        } else {
            Woorcut_Kernel_Minus_YUV(a, c, b);
        }

        b.write(dst);
    });
}

}  // namespace corvel
