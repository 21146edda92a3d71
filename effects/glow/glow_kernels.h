// The last pass of Glow: the vertical box blur of the twice-blurred frame,
// brightened by a linear dodge (v + v x gain, capped at 255) with a 16.16
// gain. RGB frames are brightened per channel; YUV frames are brightened in
// 12-bit fixed-point RGB and only the change is carried back into YUV.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernels/box_blur.h"
#include "kernels/row_loops.h"

namespace corvel::effects {

using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Gather;
using kernels::Lanes;
using kernels::Pixel;
using kernels::Position;

template <class I>
inline I linear_dodge(const I& v, const I& gain) {
    return min(v + ((v * gain) >> 16), 255);
}

// Averages (B, G, R, channel 3) brightened channel by channel.
struct DodgeRgb {
    template <class L>
    static auto apply(const L& a, const typename L::value_type& gain) {
        return DPixel<kernels::DomainOf<typename L::value_type>>{{to_u8(linear_dodge(a[0], gain)),
                                                                  to_u8(linear_dodge(a[1], gain)),
                                                                  to_u8(linear_dodge(a[2], gain)), to_u8(a[3])}};
    }
};

// Averages (V, U, Y, channel 3): brightened in RGB, the change added in YUV.
struct DodgeYuv {
    template <class L>
    static auto apply(const L& a, const typename L::value_type& gain) {
        using I = typename L::value_type;
        const I y = I(4768) * (a[2] - 16);
        const I u = a[1] - 128;
        const I v = a[0] - 128;
        const I r = (y + I(6537) * v + 2048) >> 12;
        const I g = (y - I(1602) * u - I(3330) * v + 2048) >> 12;
        const I b = (y + I(8266) * u + 2048) >> 12;
        const I dr = linear_dodge(r, gain) - r;
        const I dg = linear_dodge(g, gain) - g;
        const I db = linear_dodge(b, gain) - b;
        const I dY = (I(1053) * dr + I(2064) * dg + I(401) * db + 2048) >> 12;
        const I dU = (I(-606) * dr - I(1192) * dg + I(1798) * db + 2048) >> 12;
        const I dV = (I(1798) * dr - I(1507) * dg - I(291) * db + 2048) >> 12;
        return DPixel<kernels::DomainOf<I>>{
            {to_u8(clamp(a[0] + dV, 0, 255)), to_u8(clamp(a[1] + dU, 0, 255)), to_u8(clamp(a[2] + dY, 0, 255)), 0}};
    }
};

template <class D, class Dodge>
inline void glow_dodge(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DInt<D> width, DInt<D> height,
                DInt<D> radius, DInt<D> gain) {
    using kernels::Axis;
    using kernels::FourChannelBox;
    out = Dodge::apply(kernels::box_average<FourChannelBox, Axis::Vertical, D>(at, image, width, height, radius),
                       gain);
}

template <class Dodge>
struct GlowDodge {
    template <class D>
    static constexpr auto of = &glow_dodge<D, Dodge>;
};

// The row body's finish: the gain is the sixth parameter. The dodge is a
// function of the four averages alone, so the row body stores them as an
// element's bytes and then brightens each element's word in place.
template <class Dodge>
struct DodgeOutput {
    static constexpr bool kAverageBytes = true;
    static constexpr bool kFinishesWords = true;
    Int gain;
    // The gain of each channel in 16-bit halves, for dodge_bytes.
    std::uint16_t wholes[4], parts[4];

    static DodgeOutput from(const brt::KernelContext& context) {
        const Int gain = kernels::constant_argument<Int>(context, 5);
        const auto whole = static_cast<std::uint16_t>(gain.value() >> 16);
        const auto part = static_cast<std::uint16_t>(gain.value() & 0xFFFF);
        return {gain, {whole, whole, whole, 0}, {part, part, part, 0}};
    }
    Pixel operator()(const Lanes& a) const { return Dodge::apply(a, gain); }

    // The n elements at `out`, whose bytes are the averages, brightened.
    [[gnu::always_inline]] void finish_words(std::uint8_t* out, std::size_t n) const {
        if constexpr (std::is_same_v<Dodge, DodgeRgb>) {
            if (0 <= gain && gain < (1 << 23)) return dodge_bytes(out, n);
        }
        for (std::size_t x = 0; x < n; ++x) {
            Lanes a;
            const std::uint32_t averages = kernels::load_word(out, x);
            for (int k = 0; k < 4; ++k) a[k] = Int(std::int32_t(averages >> (8 * k) & 255));
            kernels::store_pixel(out, x, Dodge::apply(a, gain));
        }
    }

    // The RGB dodge on the bytes, for 0 <= gain < 2^23: v x gain then stays
    // below 2^31, and with gain = whole x 2^16 + part, (v x gain) >> 16 is
    // v x whole + (v x part) >> 16, so v plus it, below 2^15, takes 16-bit
    // multiplies. Channel 3 takes a gain of 0, which keeps it. (The gains
    // are read from the object, not written here as constants, so that the
    // compiler treats the four channels alike and vectorises them as one.)
    [[gnu::always_inline]] void dodge_bytes(std::uint8_t* out, std::size_t n) const {
        for (std::size_t x = 0; x < n; ++x) {
            for (int k = 0; k < 4; ++k) {
                const std::uint16_t v = out[x * 4 + k];
                const auto high = static_cast<std::uint16_t>((std::uint32_t{v} * parts[k]) >> 16);
                const auto dodged = static_cast<std::uint16_t>(v + static_cast<std::uint16_t>(v * wholes[k]) + high);
                out[x * 4 + k] = static_cast<std::uint8_t>(std::min<std::uint16_t>(dodged, 255));
            }
        }
    }
};

template <kernels::KernelId Id, class Dodge>
using GlowDodgeKernel =
    kernels::Kernel<Id, GlowDodge<Dodge>{},
                    kernels::box_blur_rows<kernels::FourChannelBox, kernels::Axis::Vertical, DodgeOutput<Dodge>>>;

inline constexpr GlowDodgeKernel<kernels::KernelId::Glow_Kernel_Blur_Y_LinearDodge_RGB, DodgeRgb>
    Glow_Kernel_Blur_Y_LinearDodge_RGB{};
inline constexpr GlowDodgeKernel<kernels::KernelId::Glow_Kernel_Blur_Y_LinearDodge_YUV, DodgeYuv>
    Glow_Kernel_Blur_Y_LinearDodge_YUV{};

}  // namespace corvel::effects
