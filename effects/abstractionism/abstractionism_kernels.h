// Abstractionism's own kernels: every colour channel quantised to a multiple
// of a step, the luma of the quantised frame embossed along the diagonal,
// and the relief added to the three channels alike.
#pragma once

#include <cstdint>

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/frame_interior.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// The multiple of `step` at or below a channel value, by truncating
// division: a negative step acts like its magnitude, and a step of 0 (x / 0 =
// 0) or beyond 255 gives 0.
inline Int quantized(Int value, Int step) { return (value / step) * step; }

// The quantised colour, with channel 3 0, and its studio-range luma.
// `width` and `height` are not used.
inline void quantize(const Pixel& in, Pixel& colour, Int& luma, Int /*width*/, Int /*height*/, Int step) {
    const Int b = quantized(in[0], step), g = quantized(in[1], step), r = quantized(in[2], step);
    colour = {{to_u8(b), to_u8(g), to_u8(r), 0}};
    luma = kernels::studio_luma(r, g, b);
}

// 128 plus the low byte of the luma down-left minus that of the luma
// up-right, clamped to a byte; 128 (flat) on the outermost rows and columns.
// The last two constants are passed but not used.
inline void emboss(Position at, Gather<Int> luma, Int& out, Int width, Int height, Int, Int) {
    if (kernels::is_interior(at, width, height)) {
        const Int downLeft = luma(at.x - 1, at.y + 1) & 255, upRight = luma(at.x + 1, at.y - 1) & 255;
        out = clamp(downLeft - upRight + 128, 0, 255);
    } else {
        out = 128;
    }
}

// The offset an emboss value adds to each channel. A product outside the int
// range, or NaN, converts to INT_MIN.
inline Int relief_offset(Int emboss, float reliefStrength) {
    return to_int(to_float((emboss & 255) - 128) * reliefStrength);
}

// Channels 0 to 2 moved by the relief and clamped to a byte; channel 3 is 0.
inline void relief_blend(const Int& emboss, const Pixel& in, Pixel& out, Int /*width*/, Int /*height*/,
                         float reliefStrength) {
    const Int offset = relief_offset(emboss, reliefStrength);
    for (int c = 0; c < 3; ++c) out[c] = to_u8(clamp(Int(in[c]) + offset, 0, 255));
    out[3] = 0;
}

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::Abstractionism_Kernel_Quantization_And_Blur, &quantize>
    Abstractionism_Kernel_Quantization_And_Blur{};
inline constexpr Kernel<KernelId::Abstractionism_Kernel_EmBoss, &emboss> Abstractionism_Kernel_EmBoss{};
inline constexpr Kernel<KernelId::Abstractionism_Kernel_Blend, &relief_blend> Abstractionism_Kernel_Blend{};

}  // namespace corvel::effects
