// The two passes of the weighted blur on a padded image. Each output pixel of
// the frame proper is the weighted sum of 2r + 1 pixels along one axis divided
// by that column's (or row's) divisor; every border pixel becomes 0.
#pragma once

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// Weighted sum of the 2r + 1 pixels from `start` along one axis: step (1, 0)
// for the horizontal pass, (0, 1) for the vertical one.
inline void weighted_pass(Position at, const Gather<Pixel>& image, Pixel& out, const Gather<Int>& weights,
                          const Gather<Int>& divisors, float r, float width, float height, bool horizontal) {
    const float x = to_float(at.x);
    const float y = to_float(at.y);
    if (!(x >= r && y >= r && x < width + r && y < height + r)) {
        out = Pixel{};
        return;
    }
    Int sum[4] = {0, 0, 0, 0};
    Int c = to_int((horizontal ? x : y) - r);
    for (Int i = 0; to_float(i) < r * 2.0f + 1.0f; ++i) {
        const Pixel p = horizontal ? image(c, at.y) : image(at.x, c);
        const Int w = weights(i);
        for (int n = 0; n < 4; ++n) sum[n] += w * Int(p[n]);
        ++c;
    }
    const Int d = divisors((horizontal ? x : y) - r);
    for (int n = 0; n < 4; ++n) out[n] = to_u8(sum[n] / d);
}

inline void gaussian_blur_x(Position at, Gather<Pixel> image, Pixel& out, Gather<Int> weights,
                            Gather<Int> columnDivisors, float r, float width, float height) {
    weighted_pass(at, image, out, weights, columnDivisors, r, width, height, true);
}

inline void gaussian_blur_y(Position at, Gather<Pixel> image, Pixel& out, Gather<Int> weights,
                            Gather<Int> rowDivisors, float r, float width, float height) {
    weighted_pass(at, image, out, weights, rowDivisors, r, width, height, false);
}

inline constexpr kernels::Kernel<kernels::KernelId::GaussianBlur_Kernel_X, &gaussian_blur_x> GaussianBlur_Kernel_X{};
inline constexpr kernels::Kernel<kernels::KernelId::GaussianBlur_Kernel_Y, &gaussian_blur_y> GaussianBlur_Kernel_Y{};

}  // namespace corvel::effects
