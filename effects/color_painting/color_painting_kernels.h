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

using kernels::Gather;
using kernels::KernelId;
using kernels::Position;

// The luminance of a packed RGB pixel, 16 to 235.
inline void painting_gray(const Int& pixel, Int& gray) {
    const kernels::Channels bgr = kernels::channels_of(pixel);
    gray = kernels::studio_luma(bgr.c2, bgr.c1, bgr.c0);
}

// The difference of two blurs as dark lines on white: where the inner blur
// is darker than the outer one the result is white.
inline void sub_and_invert(const Int& a, const Int& b, Int& out) {
    const Int d = a - b;
    out = d < 0 ? Int(255) : Int(255) - d;
}

inline void sum_values(const Int& value, Int& total) { total += value; }

// The image's mean gray value, from the sum the reduction left at (0, 0).
// The values are 0..255, so the sum is never negative: it is read as
// unsigned, which keeps it exact for frames of up to 2^32 / 255 pixels.
inline float image_mean(const Gather<Int>& total, Int width, Int height) {
    return to_float_unsigned(total(Int(0), Int(0))) / to_float(width * height);
}

// Threshold table: white above the mean, black at and below it.
inline void threshold_table(Position at, Gather<Int> total, Int width, Int height, Int& entry) {
    const float mean = image_mean(total, width, height);
    if (mean > 255.0f) {
        entry = 0;
    } else if (mean <= 0.0f) {
        entry = 255;
    } else {
        entry = at.x > to_int(mean) ? Int(255) : Int(0);
    }
}

// Contrast table: values stretched about the mean by tan of an angle that
// runs from 0 (contrast -100: every entry the mean) towards pi / 2.
inline void contrast_table(Position at, Gather<Int> total, Int width, Int height, Int& entry, Int contrast) {
    const float mean = image_mean(total, width, height);
    const float angle = to_float(contrast + 100) * 1.5707964f / 200.0f;
    const float slope = sin_f(angle) / cos_f(angle);
    float v = mean + (to_float(at.x) - mean) * slope;
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    entry = to_int(v);
}

inline void adjust_contrast(Gather<Int> table, const Int& gray, Int& out) { out = table(gray); }

// Level table: 0..255 mapped linearly onto level..255.
inline void level_table(Position at, Int level, Int& entry) { entry = level + (Int(255) - level) * at.x / 255; }

// Each colour channel through the level table; the entries are combined as
// they stand, so levels outside 0..255 spill into the neighbouring channel.
inline void adjust_level(Gather<Int> table, const Int& pixel, Int& out) {
    const kernels::Channels bgr = kernels::channels_of(pixel);
    out = table(bgr.c0) | table(bgr.c1) << 8 | table(bgr.c2) << 16;
}

// Overlay of a gray value g on a colour channel c, 0..255 each.
inline Int overlay(Int g, Int c) {
    if (c <= 128) return (c * g) >> 7;
    return Int(255) - (((Int(255) - g) * (Int(255) - c)) >> 7);
}

inline void blend_layer_overlay(const Int& gray, const Int& pixel, Int& out) {
    const kernels::Channels bgr = kernels::channels_of(pixel);
    out = overlay(gray, bgr.c0) | overlay(gray, bgr.c1) << 8 | overlay(gray, bgr.c2) << 16;
}

inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_Gray, &painting_gray> ColorPainting_Kernel_Gray{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SubAndInvert, &sub_and_invert>
    ColorPainting_Kernel_SubAndInvert{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_Sum, &sum_values> ColorPainting_Kernel_Sum{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SetLookUpTable_1, &threshold_table>
    ColorPainting_Kernel_SetLookUpTable_1{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SetLookUpTable_2, &contrast_table>
    ColorPainting_Kernel_SetLookUpTable_2{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_AdjustContrast, &adjust_contrast>
    ColorPainting_Kernel_AdjustContrast{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_SetLookUpTable_3, &level_table>
    ColorPainting_Kernel_SetLookUpTable_3{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_AdjustLevel, &adjust_level>
    ColorPainting_Kernel_AdjustLevel{};
inline constexpr kernels::Kernel<KernelId::ColorPainting_Kernel_BlendLayerOverlay, &blend_layer_overlay>
    ColorPainting_Kernel_BlendLayerOverlay{};

}  // namespace corvel::effects
