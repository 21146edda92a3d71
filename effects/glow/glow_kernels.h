// The last pass of Glow: the vertical box blur of the twice-blurred frame,
// brightened by a linear dodge (v + v x gain, capped at 255) with a 16.16
// gain. RGB frames are brightened per channel; YUV frames are brightened in
// 12-bit fixed-point RGB and only the change is carried back into YUV.
#pragma once

#include "kernels/box_blur.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Lanes;
using kernels::Pixel;
using kernels::Position;

inline Int linear_dodge(Int v, Int gain) { return min(v + ((v * gain) >> 16), 255); }

// Averages (B, G, R, channel 3) brightened channel by channel.
inline Pixel dodge_rgb(const Lanes& a, Int gain) {
    return {{to_u8(linear_dodge(a[0], gain)), to_u8(linear_dodge(a[1], gain)), to_u8(linear_dodge(a[2], gain)),
             to_u8(a[3])}};
}

// Averages (V, U, Y, channel 3): brightened in RGB, the change added in YUV.
inline Pixel dodge_yuv(const Lanes& a, Int gain) {
    const Int y = Int(4768) * (a[2] - 16);
    const Int u = a[1] - 128;
    const Int v = a[0] - 128;
    const Int r = (y + Int(6537) * v + 2048) >> 12;
    const Int g = (y - Int(1602) * u - Int(3330) * v + 2048) >> 12;
    const Int b = (y + Int(8266) * u + 2048) >> 12;
    const Int dr = linear_dodge(r, gain) - r;
    const Int dg = linear_dodge(g, gain) - g;
    const Int db = linear_dodge(b, gain) - b;
    const Int dY = (Int(1053) * dr + Int(2064) * dg + Int(401) * db + 2048) >> 12;
    const Int dU = (Int(-606) * dr - Int(1192) * dg + Int(1798) * db + 2048) >> 12;
    const Int dV = (Int(1798) * dr - Int(1507) * dg - Int(291) * db + 2048) >> 12;
    return {{to_u8(clamp(a[0] + dV, 0, 255)), to_u8(clamp(a[1] + dU, 0, 255)), to_u8(clamp(a[2] + dY, 0, 255)), 0}};
}

template <Pixel (*Dodge)(const Lanes&, Int)>
void glow_dodge(Position at, Gather<Pixel> image, Pixel& out, Int width, Int height, Int radius, Int gain) {
    using kernels::Axis;
    using kernels::FourChannelBox;
    out = Dodge(kernels::box_average<FourChannelBox, Axis::Vertical>(at, image, width, height, radius), gain);
}

// The row body's finish: the gain is the sixth parameter.
template <Pixel (*Dodge)(const Lanes&, Int)>
struct DodgeOutput {
    Int gain;
    static DodgeOutput from(const brt::KernelContext& context) { return {kernels::constant_argument<Int>(context, 5)}; }
    Pixel operator()(const Lanes& a) const { return Dodge(a, gain); }
};

template <kernels::KernelId Id, Pixel (*Dodge)(const Lanes&, Int)>
using GlowDodgeKernel = kernels::Kernel<Id, &glow_dodge<Dodge>,
                                        kernels::box_blur_rows<kernels::FourChannelBox, kernels::Axis::Vertical,
                                                               DodgeOutput<Dodge>>>;

inline constexpr GlowDodgeKernel<kernels::KernelId::Glow_Kernel_Blur_Y_LinearDodge_RGB, &dodge_rgb>
    Glow_Kernel_Blur_Y_LinearDodge_RGB{};
inline constexpr GlowDodgeKernel<kernels::KernelId::Glow_Kernel_Blur_Y_LinearDodge_YUV, &dodge_yuv>
    Glow_Kernel_Blur_Y_LinearDodge_YUV{};

}  // namespace corvel::effects
