// ColorPainting's own kernels. Frame-sized data are packed integers: RGB
// packed pixels (blue in bits 0-7, green 8-15, red 16-23) or gray values.
// The contrast and level steps map values through 256-entry tables that
// small kernels build from the image's mean, so each per-pixel step is one
// table read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/color_conversion.h"
#include "kernels/row_loops.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"

namespace corvel::effects {

using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPosition;
using kernels::KernelId;

// The luminance of a packed RGB pixel, 16 to 235.
template <class D = kernels::Compute>
inline void painting_gray(const DInt<D>& pixel, DInt<D>& gray) {
    const kernels::ChannelsOf<D> bgr = kernels::channels_of<D>(pixel);
    gray = kernels::studio_luma(bgr.c2, bgr.c1, bgr.c0);
}

// The difference of two blurs as dark lines on white: where the inner blur
// is darker than the outer one the result is white.
template <class D = kernels::Compute>
inline void sub_and_invert(const DInt<D>& a, const DInt<D>& b, DInt<D>& out) {
    const DInt<D> d = a - b;
    out = select(d < 0, DInt<D>(255), DInt<D>(255) - d);
}

template <class D = kernels::Compute>
inline void sum_values(const DInt<D>& value, DInt<D>& total) {
    total += value;
}

// The image's mean gray value, from the sum the reduction left at (0, 0).
// The values are 0..255, so the sum is never negative: it is read as
// unsigned, which keeps it exact for frames of up to 2^32 / 255 pixels.
template <class D = kernels::Compute>
inline DFloat<D> image_mean(const DGather<D, Int>& total, DInt<D> width, DInt<D> height) {
    return to_float_unsigned(total(DInt<D>(0), DInt<D>(0))) / to_float(width * height);
}

// Threshold table: white above the mean, black at and below it.
template <class D = kernels::Compute>
inline void threshold_table(DPosition<D> at, DGather<D, Int> total, DInt<D> width, DInt<D> height, DInt<D>& entry) {
    using I = DInt<D>;
    const DFloat<D> mean = image_mean<D>(total, width, height);
    entry = select(mean > 255.0f, I(0), select(mean <= 0.0f, I(255), select(at.x > to_int(mean), I(255), I(0))));
}

// Contrast table: values stretched about the mean by tan of an angle that
// runs from 0 (contrast -100: every entry the mean) towards pi / 2.
template <class D = kernels::Compute>
inline void contrast_table(DPosition<D> at, DGather<D, Int> total, DInt<D> width, DInt<D> height, DInt<D>& entry,
                    DInt<D> contrast) {
    using F = DFloat<D>;
    const F mean = image_mean<D>(total, width, height);
    const F angle = to_float(contrast + 100) * 1.5707964f / 200.0f;
    const F slope = sin_f(angle) / cos_f(angle);
    F v = mean + (to_float(at.x) - mean) * slope;
    v = select(v < 0.0f, F(0.0f), v);
    v = select(v > 255.0f, F(255.0f), v);
    entry = to_int(v);
}

template <class D = kernels::Compute>
inline void adjust_contrast(DGather<D, Int> table, const DInt<D>& gray, DInt<D>& out) {
    out = table(gray);
}

// Level table: 0..255 mapped linearly onto level..255.
template <class D = kernels::Compute>
inline void level_table(DPosition<D> at, DInt<D> level, DInt<D>& entry) {
    entry = level + (DInt<D>(255) - level) * at.x / 255;
}

// Each colour channel through the level table; the entries are combined as
// they stand, so levels outside 0..255 spill into the neighbouring channel.
template <class D = kernels::Compute>
inline void adjust_level(DGather<D, Int> table, const DInt<D>& pixel, DInt<D>& out) {
    const kernels::ChannelsOf<D> bgr = kernels::channels_of<D>(pixel);
    out = table(bgr.c0) | table(bgr.c1) << 8 | table(bgr.c2) << 16;
}

// Overlay of a gray value g on a colour channel c, 0..255 each.
template <class D = kernels::Compute>
inline DInt<D> overlay(DInt<D> g, DInt<D> c) {
    using I = DInt<D>;
    return select(c <= 128, (c * g) >> 7, I(255) - (((I(255) - g) * (I(255) - c)) >> 7));
}

template <class D = kernels::Compute>
inline void blend_layer_overlay(const DInt<D>& gray, const DInt<D>& pixel, DInt<D>& out) {
    const kernels::ChannelsOf<D> bgr = kernels::channels_of<D>(pixel);
    out = overlay<D>(gray, bgr.c0) | overlay<D>(gray, bgr.c1) << 8 | overlay<D>(gray, bgr.c2) << 16;
}

namespace detail {

// Row loops of the per-pixel steps, vectorised: the rules' values, the
// tables read from a copy made once per range.

[[gnu::always_inline]] inline void painting_gray_run(const std::int32_t* pixels, std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        Int gray;
        painting_gray(Int(pixels[i]), gray);
        out[i] = gray.value();
    }
}
CORVEL_SIMD_CLONES(painting_gray_simd, painting_gray_run, (const std::int32_t* pixels, std::int32_t* out, std::size_t n),
                   (pixels, out, n))

[[gnu::always_inline]] inline void sub_and_invert_run(const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                                                      std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        Int value;
        sub_and_invert(Int(a[i]), Int(b[i]), value);
        out[i] = value.value();
    }
}
CORVEL_SIMD_CLONES(sub_and_invert_simd, sub_and_invert_run,
                   (const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::size_t n), (a, b, out, n))

// The sum wraps as Int adds, so its order does not matter.
[[gnu::always_inline]] inline std::uint32_t sum_run(const std::int32_t* values, std::size_t n) {
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < n; ++i) total += static_cast<std::uint32_t>(values[i]);
    return total;
}
[[gnu::always_inline]] inline void add_sum_run(const std::int32_t* values, std::size_t n, std::uint32_t* total) {
    *total += sum_run(values, n);
}
CORVEL_SIMD_CLONES(add_sum_simd, add_sum_run, (const std::int32_t* values, std::size_t n, std::uint32_t* total),
                   (values, n, total))

// `table` holds the entries of the gather's first row, `last` the index of its last one.
[[gnu::always_inline]] inline void contrast_lookup_run(const std::int32_t* __restrict table, Int last,
                                                       const std::int32_t* gray, std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = table[clamp(Int(gray[i]), 0, last).value()];
}
CORVEL_SIMD_CLONES(contrast_lookup_simd, contrast_lookup_run,
                   (const std::int32_t* __restrict table, Int last, const std::int32_t* gray, std::int32_t* out,
                    std::size_t n),
                   (table, last, gray, out, n))

[[gnu::always_inline]] inline void adjust_level_run(const std::int32_t* __restrict table, const std::int32_t* pixels,
                                                    std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const kernels::Channels bgr = kernels::channels_of(Int(pixels[i]));
        const Int b = table[bgr.c0.value()], g = table[bgr.c1.value()], r = table[bgr.c2.value()];
        out[i] = (b | g << 8 | r << 16).value();
    }
}
CORVEL_SIMD_CLONES(adjust_level_simd, adjust_level_run,
                   (const std::int32_t* __restrict table, const std::int32_t* pixels, std::int32_t* out, std::size_t n),
                   (table, pixels, out, n))

[[gnu::always_inline]] inline void overlay_run(const std::int32_t* gray, const std::int32_t* pixels, std::int32_t* out,
                                               std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        Int value;
        blend_layer_overlay(Int(gray[i]), Int(pixels[i]), value);
        out[i] = value.value();
    }
}
CORVEL_SIMD_CLONES(overlay_simd, overlay_run,
                   (const std::int32_t* gray, const std::int32_t* pixels, std::int32_t* out, std::size_t n),
                   (gray, pixels, out, n))

inline void sum_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using namespace kernels;
    auto* accumulator = static_cast<std::byte*>(context.accumulator(first));
    std::uint32_t total = kernels::detail::load_element<std::uint32_t>(accumulator, 0);
    add_sum_simd(input_run<std::int32_t>(context, 0, first), run_length(context, first, end), &total);
    kernels::detail::store_element(accumulator, 0, total);
}

// A table without elements reads 0 everywhere: the rule.
inline void contrast_lookup_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using namespace kernels;
    const Gather<Int> table = gather_argument<Int>(context, 0);
    if (table.columns() == 0 || table.rows() == 0) {
        cpu_body<&adjust_contrast<Compute>, codes_of(KernelId::ColorPainting_Kernel_AdjustContrast)>(context, first,
                                                                                                    end);
        return;
    }
    contrast_lookup_simd(reinterpret_cast<const std::int32_t*>(table.row_data(0)), coordinate(table.columns() - 1),
                         input_run<std::int32_t>(context, 1, first), output_run<std::int32_t>(context, 2, first),
                         run_length(context, first, end));
}

inline void adjust_level_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using namespace kernels;
    const ByteTable table(gather_argument<Int>(context, 0));
    adjust_level_simd(table.entries(), input_run<std::int32_t>(context, 1, first), output_run<std::int32_t>(context, 2, first),
                      run_length(context, first, end));
}

}  // namespace detail

CORVEL_RULE_FAMILY(PaintingGray, painting_gray);
CORVEL_RULE_FAMILY(SubAndInvert, sub_and_invert);
CORVEL_RULE_FAMILY(SumValues, sum_values);
CORVEL_RULE_FAMILY(ThresholdTable, threshold_table);
CORVEL_RULE_FAMILY(ContrastTable, contrast_table);
CORVEL_RULE_FAMILY(AdjustContrast, adjust_contrast);
CORVEL_RULE_FAMILY(LevelTable, level_table);
CORVEL_RULE_FAMILY(AdjustLevel, adjust_level);
CORVEL_RULE_FAMILY(BlendLayerOverlay, blend_layer_overlay);

inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_Gray, PaintingGray{},
                                             &kernels::streamed_rows<&detail::painting_gray_simd>> ColorPainting_Kernel_Gray{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SubAndInvert, SubAndInvert{},
                                             &kernels::streamed_rows<&detail::sub_and_invert_simd>>
    ColorPainting_Kernel_SubAndInvert{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_Sum, SumValues{}, &detail::sum_rows> ColorPainting_Kernel_Sum{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SetLookUpTable_1, ThresholdTable{}>
    ColorPainting_Kernel_SetLookUpTable_1{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SetLookUpTable_2, ContrastTable{}>
    ColorPainting_Kernel_SetLookUpTable_2{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_AdjustContrast, AdjustContrast{},
                                             &detail::contrast_lookup_rows>
    ColorPainting_Kernel_AdjustContrast{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SetLookUpTable_3, LevelTable{}>
    ColorPainting_Kernel_SetLookUpTable_3{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_AdjustLevel, AdjustLevel{},
                                             &detail::adjust_level_rows>
    ColorPainting_Kernel_AdjustLevel{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_BlendLayerOverlay, BlendLayerOverlay{},
                                             &kernels::streamed_rows<&detail::overlay_simd>>
    ColorPainting_Kernel_BlendLayerOverlay{};

}  // namespace corvel::effects
