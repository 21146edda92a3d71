// Abstractionism's own kernels: every colour channel quantised to a multiple
// of a step, the luma of the quantised frame embossed along the diagonal,
// and the relief added to the three channels alike.
//
// The rules are the reference. The row bodies of the quantisation and the
// blend look up what depends on a single byte (a channel's level, an emboss
// value's offset) in a table of 256 entries built by the rule's own
// function once per range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/frame_interior.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// The multiple of `step` at or below a channel value, by truncating
// division: a negative step acts like its magnitude, and a step of 0 (x / 0 =
// 0) or beyond 255 gives 0.
template <class D = kernels::Compute>
inline DInt<D> quantized(DInt<D> value, DInt<D> step) {
    return (value / step) * step;
}

// The quantised colour, with channel 3 0, and its studio-range luma.
template <class D = kernels::Compute>
inline void quantised_colour(DInt<D> b, DInt<D> g, DInt<D> r, DPixel<D>& colour, DInt<D>& luma) {
    colour = DPixel<D>{{to_u8(b), to_u8(g), to_u8(r), 0}};
    luma = kernels::studio_luma(r, g, b);
}

// `width` and `height` are not used.
template <class D = kernels::Compute>
inline void quantize(const DPixel<D>& in, DPixel<D>& colour, DInt<D>& luma, DInt<D> /*width*/, DInt<D> /*height*/,
              DInt<D> step) {
    quantised_colour<D>(quantized<D>(in[0], step), quantized<D>(in[1], step), quantized<D>(in[2], step), colour,
                        luma);
}

// 128 plus the low byte of the luma down-left minus that of the luma
// up-right, clamped to a byte; 128 (flat) on the outermost rows and columns.
// The last two constants are passed but not used.
template <class D = kernels::Compute>
inline void emboss(DPosition<D> at, DGather<D, Int> luma, DInt<D>& out, DInt<D> width, DInt<D> height, DInt<D>, DInt<D>) {
    when(
        kernels::is_interior<D>(at, width, height),
        [&] {
            const DInt<D> downLeft = luma(at.x - 1, at.y + 1) & 255, upRight = luma(at.x + 1, at.y - 1) & 255;
            out = clamp(downLeft - upRight + 128, 0, 255);
        },
        [&] { out = 128; });
}

// The offset an emboss value adds to each channel. A product outside the int
// range, or NaN, converts to INT_MIN.
template <class D = kernels::Compute>
inline DInt<D> relief_offset(DInt<D> emboss, DFloat<D> reliefStrength) {
    return to_int(to_float((emboss & 255) - 128) * reliefStrength);
}

// Channels 0 to 2 moved by the offset and clamped to a byte; channel 3 is 0.
template <class D = kernels::Compute>
inline DPixel<D> relieved(const DPixel<D>& in, DInt<D> offset) {
    DPixel<D> out{};
    for (int c = 0; c < 3; ++c) out[c] = to_u8(clamp(DInt<D>(in[c]) + offset, 0, 255));
    return out;
}

// `width` and `height` are not used.
template <class D = kernels::Compute>
inline void relief_blend(const DInt<D>& emboss, const DPixel<D>& in, DPixel<D>& out, DInt<D> /*width*/, DInt<D> /*height*/,
                  DFloat<D> reliefStrength) {
    out = relieved<D>(in, relief_offset<D>(emboss, reliefStrength));
}

CORVEL_RULE_FAMILY(Quantize, quantize);
CORVEL_RULE_FAMILY(Emboss, emboss);
CORVEL_RULE_FAMILY(ReliefBlend, relief_blend);

namespace detail {

inline void quantize_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    const Int step = kernels::constant_argument<Int>(context, 5);
    std::array<Int, 256> level;
    for (int v = 0; v < 256; ++v) level[v] = quantized(v, step);
    for (std::size_t i = first; i < end; ++i) {
        const Pixel in = kernels::streamed_element<Pixel>(context, 0, i);
        Pixel colour;
        Int luma;
        quantised_colour(level[in[0]], level[in[1]], level[in[2]], colour, luma);
        kernels::store_output(context, 1, i, colour);
        kernels::store_output(context, 2, i, luma);
    }
}

inline void relief_blend_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    const float reliefStrength = kernels::constant_argument<float>(context, 5);
    std::array<Int, 256> offset;
    for (int e = 0; e < 256; ++e) offset[e] = relief_offset(e, reliefStrength);
    for (std::size_t i = first; i < end; ++i) {
        const Int emboss = kernels::streamed_element<Int>(context, 0, i) & 255;
        kernels::store_output(context, 2, i, relieved(kernels::streamed_element<Pixel>(context, 1, i), offset[emboss.value()]));
    }
}

}  // namespace detail

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::Abstractionism_Kernel_Quantization_And_Blur, Quantize{}, &detail::quantize_rows>
    Abstractionism_Kernel_Quantization_And_Blur{};
inline constexpr Kernel<KernelId::Abstractionism_Kernel_EmBoss, Emboss{}> Abstractionism_Kernel_EmBoss{};
inline constexpr Kernel<KernelId::Abstractionism_Kernel_Blend, ReliefBlend{}, &detail::relief_blend_rows>
    Abstractionism_Kernel_Blend{};

}  // namespace corvel::effects
