// Abstractionism's own kernels: every colour channel quantised to a multiple
// of a step, the luma of the quantised frame embossed along the diagonal,
// and the relief added to the three channels alike.
//
// The rules are the reference. The row bodies run them over packed pixels in
// plain loops compiled for each instruction set; the emboss reads the luma's
// rows directly inside the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/frame_interior.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"
#include "kernels/row_loops.h"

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

using kernels::int_of;
using kernels::word_channel;
using kernels::word_of;

// For steps of 1 to 255: a channel value v over the step, both at most 255,
// lies at least 1 / 255 from the next integer unless it is one, far more
// than the float quotient's rounding error, so the quotient truncates to
// v / step.
[[gnu::always_inline]] inline void quantize_impl(const std::uint32_t* in, std::uint32_t* colour, std::uint32_t* luma,
                                                 std::size_t n, Int step) {
    const float divisor = to_float(step);
    for (std::size_t i = 0; i < n; ++i) {
        Int level[3];
        std::uint32_t word = 0;
        for (int c = 0; c < 3; ++c) {
            level[c] = to_int(to_float(word_channel(in[i], c)) / divisor) * step;
            word |= std::uint32_t(to_u8(level[c])) << (8 * c);
        }
        colour[i] = word;
        luma[i] = word_of(kernels::studio_luma(level[2], level[1], level[0]));
    }
}
CORVEL_SIMD_CLONES(quantize_loop, quantize_impl,
                   (const std::uint32_t* in, std::uint32_t* colour, std::uint32_t* luma, std::size_t n, Int step),
                   (in, colour, luma, n, step))

// Steps outside 1 to 255 (no host uses them) take the rule.
inline void quantize_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    const Int step = kernels::constant_argument<Int>(context, 5);
    if (step < 1 || step > 255) {
        kernels::cpu_body<&quantize<kernels::Compute>,
                          kernels::codes_of(kernels::KernelId::Abstractionism_Kernel_Quantization_And_Blur)>(
            context, first, end);
    } else if (first < end) {
        quantize_loop(kernels::input_run<std::uint32_t>(context, 0, first), kernels::output_run<std::uint32_t>(context, 1, first),
                      kernels::output_run<std::uint32_t>(context, 2, first), end - first, step);
    }
}

// The interior emboss of n pixels from the lumas down-left and up-right of each.
[[gnu::always_inline]] inline void emboss_impl(const std::uint32_t* downLeft, const std::uint32_t* upRight,
                                               std::uint32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = word_of(clamp((int_of(downLeft[i]) & 255) - (int_of(upRight[i]) & 255) + 128, 0, 255));
}
CORVEL_SIMD_CLONES(emboss_loop, emboss_impl,
                   (const std::uint32_t* downLeft, const std::uint32_t* upRight, std::uint32_t* out, std::size_t n),
                   (downLeft, upRight, out, n))

inline void emboss_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Gather<Int> luma = kernels::gather_argument<Int>(context, 0);
    const std::size_t rowLength = context.rowLength();
    kernels::for_each_interior_run(
        context, first, end, kernels::constant_argument<Int>(context, 2), kernels::constant_argument<Int>(context, 3),
        luma.columns(), luma.rows(),
        kernels::cpu_body<&emboss<kernels::Compute>,
                          kernels::codes_of(kernels::KernelId::Abstractionism_Kernel_EmBoss)>,
        [&](std::size_t row, std::size_t begin, std::size_t stop) {
            emboss_loop(kernels::gather_row<std::uint32_t>(luma, row + 1) + begin - 1, kernels::gather_row<std::uint32_t>(luma, row - 1) + begin + 1,
                        kernels::output_run<std::uint32_t>(context, 1, row * rowLength + begin), stop - begin);
        });
}

[[gnu::always_inline]] inline void relief_blend_impl(const std::uint32_t* emboss, const std::uint32_t* in,
                                                     std::uint32_t* out, std::size_t n, float reliefStrength) {
    for (std::size_t i = 0; i < n; ++i) {
        const Int offset = relief_offset(int_of(emboss[i]), reliefStrength);
        std::uint32_t word = 0;
        for (int c = 0; c < 3; ++c) word |= word_of(clamp(word_channel(in[i], c) + offset, 0, 255)) << (8 * c);
        out[i] = word;
    }
}
CORVEL_SIMD_CLONES(relief_blend_loop, relief_blend_impl,
                   (const std::uint32_t* emboss, const std::uint32_t* in, std::uint32_t* out, std::size_t n,
                    float reliefStrength),
                   (emboss, in, out, n, reliefStrength))

inline void relief_blend_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first < end)
        relief_blend_loop(kernels::input_run<std::uint32_t>(context, 0, first), kernels::input_run<std::uint32_t>(context, 1, first),
                          kernels::output_run<std::uint32_t>(context, 2, first), end - first,
                          kernels::constant_argument<float>(context, 5));
}

}  // namespace detail

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::Abstractionism_Kernel_Quantization_And_Blur, Quantize{}, &detail::quantize_rows>
    Abstractionism_Kernel_Quantization_And_Blur{};
inline constexpr Kernel<KernelId::Abstractionism_Kernel_EmBoss, Emboss{}, &detail::emboss_rows>
    Abstractionism_Kernel_EmBoss{};
inline constexpr Kernel<KernelId::Abstractionism_Kernel_Blend, ReliefBlend{}, &detail::relief_blend_rows>
    Abstractionism_Kernel_Blend{};

}  // namespace corvel::effects
