// ChinesePainting's own kernels: the luma as a gray image, its sum over the
// frame, the contrast table stretched around the frame's mean luma, and the
// warm tint of the stretched luma. The blurs are the channel-0 gray box blur.
#pragma once

#include <cstdint>

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// Only channel 0 of the gray image is read; the others are 0.
inline void chinese_painting_gray(const Pixel& in, Pixel& out) {
    out = {{to_u8(kernels::studio_luma(in[2], in[1], in[0])), 0, 0, 0}};
}

// Each element adds its channel 0 to the frame's 32-bit sum.
inline void chinese_painting_sum(const Pixel& in, Int& total) { total += Int(in[0]); }

// Entry i: i pushed away from the frame's mean luma by a factor of
// 1.3763819, clamped to 0..255. The pixel count is a 32-bit product. A NaN
// entry (a count that wraps to 0) clamps to 0.
inline void chinese_painting_table(Position at, Int width, Int height, Gather<Int> sum, Int& entry) {
    // The sum of 8-bit lumas is never negative: past INT_MAX it is read unsigned.
    const float mean = to_float_unsigned(sum(0, 0)) / to_float(width * height);
    float v = mean + (to_float(at.x) - mean) * 1.3763819f;
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    entry = to_int(v);
}

// A tinted value above 128 saturates; below, 510 / 256 of it.
inline std::uint8_t chinese_painting_channel(Int value, Int factor) {
    const Int t = (value * factor) >> 8;
    return to_u8(t <= 128 ? (t * 510) >> 8 : Int(255));
}

// The stretched luma tinted warm: red strongest, blue weakest. Channel 3 is 0.
inline void chinese_painting_tint(const Pixel& gray, Gather<Int> table, Pixel& out) {
    const Int a = table(Int(gray[0]));
    out = {{chinese_painting_channel(a, 204), chinese_painting_channel(a, 210), chinese_painting_channel(a, 215), 0}};
}

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::ChinesePainting_Kernel_Gray, &chinese_painting_gray> ChinesePainting_Kernel_Gray{};
inline constexpr Kernel<KernelId::ChinesePainting_Kernel_Sum, &chinese_painting_sum> ChinesePainting_Kernel_Sum{};
inline constexpr Kernel<KernelId::ChinesePainting_Kernel_LookUpTable, &chinese_painting_table>
    ChinesePainting_Kernel_LookUpTable{};
inline constexpr Kernel<KernelId::ChinesePainting_Kernel_AdjustContrast, &chinese_painting_tint>
    ChinesePainting_Kernel_AdjustContrast{};

}  // namespace corvel::effects
