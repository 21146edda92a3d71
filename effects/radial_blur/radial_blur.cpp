/*
 * Averages samples along per-tap tables: the image and the three tables are read into streams, one
 * kernel launch fills the output stream, and that is written to dst.
 */
#include "effects/radial_blur/radial_blur_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "streams/streams.h"

namespace corvel {

int Corvel::RadialBlur(const unsigned int* src, unsigned int* dst, int width, int height, const int* xFactors,
                       const int* yFactors, const int* yOffsets, int tableLength, int taps) {
    if (!can_run(width, height, src, dst, xFactors, yFactors, yOffsets)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace effects;
        Stream s1 = create_image_stream(width, height);
        Stream s2 = create_image_stream(width, height);
        Stream s3 = create_int_stream(1, tableLength);
        Stream s4 = create_int_stream(1, tableLength);
        Stream s5 = create_int_stream(1, tableLength);

        s1.read(src);
        s3.read(xFactors);
        s4.read(yFactors);
        s5.read(yOffsets);

        // The kernel multiplies each channel sum by this truncated 16.16 reciprocal instead of
        // dividing: 3 taps give 21845, so three samples of 255 average to 254.
        const Int tapReciprocal = Int(65536) / Int(taps);
        s2.deliver_to(dst);
        RadialBlur_Kernel(s1, s2, s3, s4, s5, width, taps, tapReciprocal);

        s2.write(dst);
    });
}

}  // namespace corvel
