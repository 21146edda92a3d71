// ColorEdge's edge map: per colour channel, the length of the central
// differences across the pixel, capped at 255. The differences are not
// halved, so a step of s in one direction gives s.
#pragma once

#include <cstdint>

#include "kernels/element_types.h"
#include "kernels/frame_interior.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// sqrt(gx^2 + gy^2) in single precision, truncated; above 255 it is 255.
inline std::uint8_t gradient_length(Int gx, Int gy) {
    const float m = sqrt_f(to_float(gx) * to_float(gx) + to_float(gy) * to_float(gy));
    if (m > 255.0f) return 255;
    return to_u8(to_int(m));
}

// The outermost rows and columns are (1, 1, 1, 0); inside, channel 3 is 0.
inline void color_edge(Position at, Gather<Pixel> in, Pixel& out, Int width, Int height) {
    if (kernels::is_interior(at, width, height)) {
        const Pixel right = in(at.x + 1, at.y), left = in(at.x - 1, at.y);
        const Pixel down = in(at.x, at.y + 1), up = in(at.x, at.y - 1);
        for (int c = 0; c < 3; ++c)
            out[c] = gradient_length(Int(right[c]) - Int(left[c]), Int(down[c]) - Int(up[c]));
        out[3] = 0;
    } else {
        out = {{1, 1, 1, 0}};
    }
}

inline constexpr kernels::Kernel<kernels::KernelId::ColorEdge_Kernel_Sub, &color_edge> ColorEdge_Kernel_Sub{};

}  // namespace corvel::effects
