/*
 * Reads the source frame into s1, has the kernel fold it into s2 and writes s2 to dst; rejected
 * arguments return 1 before any stream is created.
 */
#include "effects/kaleidoscope/kaleidoscope_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/color_conversion.h"
#include "streams/rgb_frames.h"

namespace corvel {

int Corvel::Kaleidoscope(const unsigned int* src, unsigned int* dst, int width, int height, float angleOffset,
                         int segments, int centerX, int centerY, bool isRGB) {
    if (!can_run(width, height, src, dst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using effects::Kaleidoscope_Kernel;
        Stream s1 = create_image_stream(width, height);
        Stream s2 = create_image_stream(width, height);
        // A wedge spans pi / wedgeCount: 6 segments give 30 degrees, so 40 degrees lies in odd
        // wedge 1 and mirrors to 2 * 30 - 40 = 20.
        const float wedgeCount = to_float(segments);
        read_rgb_frame(src, isRGB, s1, s2, Kaleidoscope_YUVtoRGB);
        deliver_rgb_frame(s2, isRGB, dst);
        Kaleidoscope_Kernel(s1, s2, width, height, angleOffset, wedgeCount, centerX, centerY);
        write_rgb_frame(s2, isRGB, s1, dst, Kaleidoscope_RGBtoYUV);
    });
}

}  // namespace corvel
