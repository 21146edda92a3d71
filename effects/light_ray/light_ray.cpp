/*
 * Casts rays over one frame: s1 holds the source, s3 and s4 the factor tables, and s2 the blended
 * result written to dst.
 */
#include "effects/light_ray/light_ray_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/color_conversion.h"
#include "streams/rgb_frames.h"

namespace corvel {

int Corvel::LightRay(const unsigned int* src, unsigned int* dst, int width, int height, int taps, int tableLength,
                     int centerX, int centerY, const int* xFactors, const int* yFactors, unsigned char isRGB) {
    if (!can_run(width, height, src, dst, xFactors, yFactors)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace effects;
        using namespace kernels;
        Stream s1 = create_image_stream(width, height);
        Stream s2 = create_image_stream(width, height);
        Stream s3 = create_int_stream(1, tableLength);
        Stream s4 = create_int_stream(1, tableLength);

        // A factor of 32768 samples halfway to the centre: column 300 with centerX 100 reads
        // column 200.
        s3.read(xFactors);
        s4.read(yFactors);
        read_rgb_frame(src, isRGB == 1, s1, s2, LightRay_YUVtoRGB);
        deliver_rgb_frame(s2, isRGB == 1, dst);
        // With 4 taps the reciprocal is 16384, so a channel sum of 400 averages 100; over a pixel
        // of 100 that gives 255 - (155 * 155 >> 8) = 162.
        LightRay_Kernel(s1, s2, s3, s4, taps, centerX, centerY);
        write_rgb_frame(s2, isRGB == 1, s1, dst, LightRay_RGBtoYUV);
    });
}

}  // namespace corvel
