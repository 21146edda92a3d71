// The radial blur: every output pixel averages `taps` samples at positions
// the host's 16.16 tables describe, one entry per tap (taps beyond a table
// reuse its last entry).
#pragma once

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// Tap i samples the linear position width x (((y + C) x B) >> 16) + (((x + i) x A) >> 16),
// so a column term outside the row folds into the neighbouring row before
// the gather clamps.
inline void radial_blur(Position at, Gather<Pixel> image, Pixel& out, Gather<Int> xFactors, Gather<Int> yFactors,
                        Gather<Int> yOffsets, Int width, Int taps, Int tapReciprocal) {
    Int sums[4] = {0, 0, 0, 0};
    // A reciprocal of 0 (more than 65536 taps, or none) zeroes every average,
    // whatever the samples: they are not taken.
    if (tapReciprocal != 0) {
        for (Int i = 0; i < taps; ++i) {
            const Int p = width * (((at.y + yOffsets(i)) * yFactors(i)) >> 16) + (((at.x + i) * xFactors(i)) >> 16);
            const Pixel sample = image(p % width, p / width);
            for (int k = 0; k < 4; ++k) sums[k] += Int(sample[k]);
        }
    }
    for (int k = 0; k < 4; ++k) out[k] = to_u8((sums[k] * tapReciprocal) >> 16);
}

inline constexpr kernels::Kernel<kernels::KernelId::RadialBlur_Kernel, &radial_blur> RadialBlur_Kernel{};

}  // namespace corvel::effects
