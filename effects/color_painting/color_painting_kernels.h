// ColorPainting's own kernels. Frame-sized data are packed integers: RGB
// packed pixels (blue in bits 0-7, green 8-15, red 16-23) or gray values.
// The contrast and level steps map values through 256-entry tables that
// small kernels build from the image's mean, so each per-pixel step is one
// table read.
#pragma once

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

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

CORVEL_RULE_FAMILY(PaintingGray, painting_gray);
CORVEL_RULE_FAMILY(SubAndInvert, sub_and_invert);
CORVEL_RULE_FAMILY(SumValues, sum_values);
CORVEL_RULE_FAMILY(ThresholdTable, threshold_table);
CORVEL_RULE_FAMILY(ContrastTable, contrast_table);
CORVEL_RULE_FAMILY(AdjustContrast, adjust_contrast);
CORVEL_RULE_FAMILY(LevelTable, level_table);
CORVEL_RULE_FAMILY(AdjustLevel, adjust_level);
CORVEL_RULE_FAMILY(BlendLayerOverlay, blend_layer_overlay);

inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_Gray, PaintingGray{}> ColorPainting_Kernel_Gray{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SubAndInvert, SubAndInvert{}>
    ColorPainting_Kernel_SubAndInvert{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_Sum, SumValues{}> ColorPainting_Kernel_Sum{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SetLookUpTable_1, ThresholdTable{}>
    ColorPainting_Kernel_SetLookUpTable_1{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SetLookUpTable_2, ContrastTable{}>
    ColorPainting_Kernel_SetLookUpTable_2{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_AdjustContrast, AdjustContrast{}>
    ColorPainting_Kernel_AdjustContrast{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SetLookUpTable_3, LevelTable{}>
    ColorPainting_Kernel_SetLookUpTable_3{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_AdjustLevel, AdjustLevel{}>
    ColorPainting_Kernel_AdjustLevel{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_BlendLayerOverlay, BlendLayerOverlay{}>
    ColorPainting_Kernel_BlendLayerOverlay{};

}  // namespace corvel::effects
