// Light rays from a centre: every pixel averages `taps` samples along the
// line from the centre through it, scaled by the host's 16.16 factors (taps
// beyond a table reuse its last entry), and screen-blends the average over
// itself, which only brightens.
#pragma once

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

inline void light_ray(Position at, Gather<Pixel> image, Pixel& out, Gather<Int> xFactors, Gather<Int> yFactors,
                      Int taps, Int centerX, Int centerY) {
    const Int recip = Int(65536) / taps;
    Int sums[3] = {0, 0, 0};
    // A reciprocal of 0 (more than 65536 taps, or none) zeroes the average,
    // whatever the samples: they are not taken.
    if (recip != 0) {
        for (Int i = 0; i < taps; ++i) {
            const Int sx = (((at.x - centerX) * xFactors(i)) >> 16) + centerX;
            const Int sy = (((at.y - centerY) * yFactors(i)) >> 16) + centerY;
            const Pixel sample = image(sx, sy);
            for (int k = 0; k < 3; ++k) sums[k] += Int(sample[k]);
        }
    }
    const Pixel p = image(at.x, at.y);
    for (int k = 0; k < 3; ++k) {
        const Int average = (sums[k] * recip) >> 16;
        out[k] = to_u8(Int(255) - (((Int(255) - average) * (Int(255) - Int(p[k]))) >> 8));
    }
    out[3] = p[3];
}

inline constexpr kernels::Kernel<kernels::KernelId::LightRay_Kernel, &light_ray> LightRay_Kernel{};

}  // namespace corvel::effects
