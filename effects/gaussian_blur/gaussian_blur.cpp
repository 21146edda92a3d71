/*
 * Blurs a padded image in place with two one-dimensional passes: the horizontal one fills s2 from
 * s1, the vertical one fills s1 from s2, and s1 is written back to the caller's buffer.
 */
#include "effects/gaussian_blur/gaussian_blur_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "streams/streams.h"

namespace corvel {

int Corvel::GaussianBlur(unsigned int* buffer, int width, int height, int radius, const int* weights,
                         const int* columnNorms, const int* rowNorms) {
    if (!can_run(width, height, buffer, weights, columnNorms, rowNorms)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace effects;
        // The buffer carries a border of `radius` pixels on every side.
        const Int r = radius;
        // Width 100 and radius 3 give 106 columns, of which the kernels blur 3 to 102.
        const Int paddedWidth = Int(width) + r * 2;
        const Int paddedHeight = Int(height) + r * 2;
        Stream s1 = create_image_stream(paddedWidth.value(), paddedHeight.value());
        Stream s2 = create_image_stream(paddedWidth.value(), paddedHeight.value());
        Stream s3 = create_int_stream(1, (r * 2 + 1).value());
        // Holds no entries for the border, as the kernel looks divisors up at x - r.
        Stream s4 = create_int_stream(1, width);
        Stream s5 = create_int_stream(1, height);

        s1.read(buffer);
        s3.read(weights);
        s4.read(columnNorms);
        s5.read(rowNorms);

        GaussianBlur_Kernel_X(s1, s2, s3, s4, to_float(r), to_float(width), to_float(height));
        s1.deliver_to(buffer);
        // The first pass set the border rows of s2 to 0, so taps above or below the frame add
        // nothing here.
        GaussianBlur_Kernel_Y(s2, s1, s3, s5, to_float(r), to_float(width), to_float(height));

        s1.write(buffer);
    });
}

}  // namespace corvel
