// Dreamy's glow: the blurred frame screen-blended over the frame.
#pragma once

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Pixel;

// 255 - (255 - a)(255 - b) / 256 in channels 0 to 2 (a shift, so two black
// pixels give 1); channel 3 is 0. `width` and `height` are not used.
inline void screen_blend(const Pixel& a, const Pixel& b, Pixel& out, Int /*width*/, Int /*height*/) {
    for (int c = 0; c < 3; ++c) out[c] = to_u8(255 - (((255 - Int(a[c])) * (255 - Int(b[c]))) >> 8));
    out[3] = 0;
}

inline constexpr kernels::Kernel<kernels::KernelId::Dreamy_Kernel_Blend, &screen_blend> Dreamy_Kernel_Blend{};

}  // namespace corvel::effects
