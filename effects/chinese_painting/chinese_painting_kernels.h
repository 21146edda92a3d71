// ChinesePainting's own kernels: the luma as a gray image, its sum over the
// frame, the contrast table stretched around the frame's mean luma, and the
// warm tint of the stretched luma. The blurs are the channel-0 gray box blur.
//
// The rules are the reference. The row bodies run them over packed pixels in
// plain loops compiled for each instruction set; the tint, which depends on
// a single byte, is looked up in a table of 256 entries that the rule fills
// once per range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"
#include "kernels/row_loops.h"

namespace corvel::effects {

using kernels::DByte;
using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Pixel;

// Only channel 0 of the gray image is read; the others are 0.
template <class D>
inline void chinese_painting_gray(const DPixel<D>& in, DPixel<D>& out) {
    out = DPixel<D>{{to_u8(kernels::studio_luma<DInt<D>>(in[2], in[1], in[0])), 0, 0, 0}};
}

// Each element adds its channel 0 to the frame's 32-bit sum.
template <class D>
inline void chinese_painting_sum(const DPixel<D>& in, DInt<D>& total) {
    total += DInt<D>(in[0]);
}

// Entry i: i pushed away from the frame's mean luma by a factor of
// 1.3763819, clamped to 0..255. The pixel count is a 32-bit product. A NaN
// entry (a count that wraps to 0) clamps to 0.
template <class D>
inline void chinese_painting_table(DPosition<D> at, DInt<D> width, DInt<D> height, DGather<D, Int> sum, DInt<D>& entry) {
    using F = DFloat<D>;
    // The sum of 8-bit lumas is never negative: past INT_MAX it is read unsigned.
    const F mean = to_float_unsigned(sum(0, 0)) / to_float(width * height);
    F v = mean + (to_float(at.x) - mean) * 1.3763819f;
    v = select(!(v >= 0.0f), F(0.0f), v);
    v = select(v > 255.0f, F(255.0f), v);
    entry = to_int(v);
}

// A tinted value above 128 saturates; below, 510 / 256 of it.
template <class D>
inline DByte<D> chinese_painting_channel(DInt<D> value, DInt<D> factor) {
    const DInt<D> t = (value * factor) >> 8;
    return to_u8(select(t <= 128, (t * 510) >> 8, DInt<D>(255)));
}

// The stretched luma tinted warm: red strongest, blue weakest. Channel 3 is 0.
template <class D = kernels::Compute>
inline void chinese_painting_tint(const DPixel<D>& gray, DGather<D, Int> table, DPixel<D>& out) {
    const DInt<D> a = table(DInt<D>(gray[0]));
    out = DPixel<D>{{chinese_painting_channel<D>(a, 204), chinese_painting_channel<D>(a, 210),
                     chinese_painting_channel<D>(a, 215), 0}};
}

CORVEL_RULE_FAMILY(ChinesePaintingGray, chinese_painting_gray);
CORVEL_RULE_FAMILY(ChinesePaintingSum, chinese_painting_sum);
CORVEL_RULE_FAMILY(ChinesePaintingTable, chinese_painting_table);
CORVEL_RULE_FAMILY(ChinesePaintingTint, chinese_painting_tint);

namespace detail {

[[gnu::always_inline]] inline void chinese_painting_gray_impl(const std::uint32_t* in, std::uint32_t* out,
                                                              std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const kernels::Channels c = kernels::channels_of(kernels::int_of(in[i]));
        out[i] = kernels::word_of(kernels::studio_luma(c.c2, c.c1, c.c0)) & 255;
    }
}
CORVEL_SIMD_CLONES(chinese_painting_gray_loop, chinese_painting_gray_impl,
                   (const std::uint32_t* in, std::uint32_t* out, std::size_t n), (in, out, n))

// Channel 0 of n pixels added to `total`; the 32-bit sum wraps, so any order
// of the additions gives the same sum.
[[gnu::always_inline]] inline void chinese_painting_sum_impl(const std::uint32_t* in, std::size_t n, Int& total) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += in[i] & 255;
    total += kernels::int_of(sum);
}
CORVEL_SIMD_CLONES(chinese_painting_sum_loop, chinese_painting_sum_impl,
                   (const std::uint32_t* in, std::size_t n, Int& total), (in, n, total))

[[gnu::always_inline]] inline void chinese_painting_tint_impl(const std::uint32_t* gray, std::uint32_t* out,
                                                              std::size_t n, const std::uint32_t* tint) {
    for (std::size_t i = 0; i < n; ++i) out[i] = tint[gray[i] & 255];
}
CORVEL_SIMD_CLONES(chinese_painting_tint_loop, chinese_painting_tint_impl,
                   (const std::uint32_t* gray, std::uint32_t* out, std::size_t n, const std::uint32_t* tint),
                   (gray, out, n, tint))

inline void chinese_painting_sum_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first >= end) return;
    void* accumulator = context.accumulator(first);
    Int total = kernels::detail::load_element<Int>(static_cast<const std::byte*>(accumulator), 0);
    chinese_painting_sum_loop(kernels::input_run<std::uint32_t>(context, 0, first), end - first, total);
    kernels::detail::store_element(static_cast<std::byte*>(accumulator), 0, total);
}

inline void chinese_painting_tint_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first >= end) return;
    const kernels::Gather<Int> table = kernels::gather_argument<Int>(context, 1);
    std::array<std::uint32_t, 256> tint;
    for (int v = 0; v < 256; ++v) {
        Pixel out;
        chinese_painting_tint<kernels::Compute>(Pixel{{std::uint8_t(v), 0, 0, 0}}, table, out);
        tint[v] = kernels::word_of(out);
    }
    chinese_painting_tint_loop(kernels::input_run<std::uint32_t>(context, 0, first), kernels::output_run<std::uint32_t>(context, 2, first),
                               end - first, tint.data());
}

}  // namespace detail

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::ChinesePainting_Kernel_Gray, ChinesePaintingGray{},
                        &kernels::streamed_rows<&detail::chinese_painting_gray_loop>>
    ChinesePainting_Kernel_Gray{};
inline constexpr Kernel<KernelId::ChinesePainting_Kernel_Sum, ChinesePaintingSum{}, &detail::chinese_painting_sum_rows>
    ChinesePainting_Kernel_Sum{};
inline constexpr Kernel<KernelId::ChinesePainting_Kernel_LookUpTable, ChinesePaintingTable{}>
    ChinesePainting_Kernel_LookUpTable{};
inline constexpr Kernel<KernelId::ChinesePainting_Kernel_AdjustContrast, ChinesePaintingTint{},
                        &detail::chinese_painting_tint_rows>
    ChinesePainting_Kernel_AdjustContrast{};

}  // namespace corvel::effects
