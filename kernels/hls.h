// The integer hue-lightness-saturation model of the painting and pencil
// effects. Hue, lightness and saturation run over 0..65532 (one sixth of the
// hue circle is 10922); channels over 0..255. Going back to RGB takes the
// three components reduced to 8 bits each.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kernels/arithmetic.h"
#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/small_quotient.h"

namespace corvel::kernels {

inline constexpr Int kHlsRange = 65532;
inline constexpr Int kHlsSixth = 10922;
inline constexpr Int kHlsTwelfth = 5461;
inline constexpr Int kHlsThird = 21844;
inline constexpr Int kHlsHalf = 32766;
inline constexpr Int kHlsTwoThirds = 43688;

template <class D>
struct HlsOf {
    DInt<D> hue, lightness, saturation;  // each 0..65532
};
using Hls = HlsOf<Compute>;

namespace detail {

// (a x b + bias) / divisor with the product formed in 64 bits: the products
// of the lightness with the saturation run past 32 bits for bright saturated
// colours, while the quotient fits again. It is taken back with wrap-around.
// The divisor is one of the model's constants, never 0.
template <class D>
inline DInt<D> wide_quotient(DInt<D> a, DInt<D> b, DInt<D> bias, DInt<D> divisor) {
    return low_32((to_int64(a) * to_int64(b) + to_int64(bias)) / to_int64(divisor));
}

// A hue or level brought back into 0..65532 by one turn.
template <class D>
inline DInt<D> wrap_hls(DInt<D> v) {
    return select(v < 0, v + kHlsRange, select(v > kHlsRange, v - kHlsRange, v));
}

// The level of one channel whose hue lies h past the channel's own hue.
template <class D>
inline DInt<D> hls_channel(DInt<D> m1, DInt<D> m2, DInt<D> h) {
    DInt<D> value = m1;
    when(
        h < kHlsSixth, [&] { value = m1 + ((m2 - m1) * h + kHlsTwelfth) / kHlsSixth; },
        [&] {
            when(
                h < kHlsHalf, [&] { value = m2; },
                [&] {
                    when(h < kHlsTwoThirds,
                         [&] { value = m1 + ((m2 - m1) * (kHlsTwoThirds - h) + kHlsTwelfth) / kHlsSixth; });
                });
        });
    return min((value * 255 + kHlsHalf) / kHlsRange, 255);
}

}  // namespace detail

// The hue, lightness and saturation of the RGB packed pixel (red in bits
// 16-23, green 8-15, blue 0-7; bits 24-31 are ignored). A gray has hue 43688
// and saturation 0.
template <class D = Compute>
inline HlsOf<D> rgb_to_hls(DInt<D> packed) {
    using I = DInt<D>;
    const ChannelsOf<D> c = channels_of<D>(packed);
    const I b = c.c0, g = c.c1, r = c.c2;
    const I mx = max(max(r, g), b), mn = min(min(r, g), b);
    const I d = mx - mn, s2 = mx + mn;
    const I l = (s2 * kHlsRange + 255) / 510;
    HlsOf<D> hls{kHlsTwoThirds, l, 0};
    when(!(mx == mn), [&] {
        I s = 0;
        when(
            l <= kHlsHalf, [&] { s = (d * kHlsRange + (s2 >> 1)) / s2; },
            [&] { s = (d * kHlsRange + ((510 - s2) >> 1)) / (510 - s2); });
        I h = 0;
        when(
            r == mx, [&] { h = ((g - b) * kHlsSixth + (d >> 1)) / d; },
            [&] {
                when(
                    g == mx, [&] { h = kHlsThird + ((b - r) * kHlsSixth + (d >> 1)) / d; },
                    [&] { h = kHlsTwoThirds + ((r - g) * kHlsSixth + (d >> 1)) / d; });
            });
        hls = HlsOf<D>{detail::wrap_hls<D>(h), l, s};
    });
    return hls;
}

// The RGB channels (B, G, R) of the 8-bit hue, saturation and lightness
// (each 0..255: a component of rgb_to_hls shifted right by 8).
template <class D = Compute>
inline ChannelsOf<D> hls_to_rgb(DInt<D> hue8, DInt<D> saturation8, DInt<D> lightness8) {
    using I = DInt<D>;
    const I h = hue8 << 8, s = saturation8 << 8, l = lightness8 << 8;
    const I gray = min(l * 255 / kHlsRange, 255);
    ChannelsOf<D> rgb{gray, gray, gray};
    when(!(s == 0), [&] {
        I m2 = 0;
        when(
            l <= kHlsHalf, [&] { m2 = detail::wide_quotient<D>(l, kHlsRange + s, kHlsHalf, kHlsRange); },
            [&] { m2 = l + s - detail::wide_quotient<D>(l, s, kHlsHalf, kHlsRange); });
        const I m1 = l * 2 - m2;
        const I w1 = detail::wrap_hls<D>(m1), w2 = detail::wrap_hls<D>(m2);
        rgb.c0 = detail::hls_channel<D>(w1, w2, detail::wrap_hls<D>(h - kHlsThird));
        rgb.c1 = detail::hls_channel<D>(w1, w2, detail::wrap_hls<D>(h));
        rgb.c2 = detail::hls_channel<D>(w1, w2, detail::wrap_hls<D>(h + kHlsThird));
    });
    return rgb;
}

// The same two conversions for row loops over CPU values: selects instead of
// branches, and the divisions by a channel difference or sum made by
// small_quotient, so that loops over pixels vectorise.

namespace detail {

// A level of 0..65532 in 8 bits, as hls_channel scales it (at most 255):
// (level x 255 + half) / range as one product and a shift, which vector
// units do in a few instructions where they have no integer division. The
// product stays below 2^32 for these levels; the check below compiles only
// if the quotient is the same for every one of them.
[[gnu::always_inline]] constexpr std::uint32_t level8_flat(std::uint32_t level) {
    return (level * 16321 + 2097120) >> 22;
}

// (l x s + half) / range for l = 256 x lightness8 and s = 256 x
// saturation8: with p = lightness8 x saturation8, l x s = range x p + 4p,
// so the quotient is p plus (4p + half) / range, at most 4, again as a
// product and a shift for every p up to 255 x 255.
[[gnu::always_inline]] constexpr std::uint32_t scaled_product_flat(std::uint32_t lightness8, std::uint32_t saturation8) {
    const std::uint32_t p = lightness8 * saturation8;
    return p + ((p * 16385 + (1u << 27)) >> 28);
}

consteval bool flat_quotients_are_exact() {
    const std::uint32_t range = std::uint32_t{kHlsRange.value()}, half = std::uint32_t{kHlsHalf.value()};
    for (std::uint32_t level = 0; level <= range; ++level)
        if (level8_flat(level) != (level * 255 + half) / range) return false;
    for (std::uint32_t p = 0; p <= 255 * 255; ++p)
        if (scaled_product_flat(p, 1) != (std::uint64_t{p} * 65536 + half) / range) return false;
    return true;
}
static_assert(flat_quotients_are_exact());

// hls_channel's level is the rising ramp m1 + ((m2 - m1) u + twelfth) /
// sixth at u = min(h, two thirds less h) clamped to [0, sixth]: u = sixth
// gives m2 and u = 0 gives m1, the levels of the flat parts.
[[gnu::always_inline]] inline std::int32_t ramp_position(Int h) {
    return std::clamp(std::min(h.value(), (kHlsTwoThirds - h).value()), 0, kHlsSixth.value());
}

}  // namespace detail

// rgb_to_hls's values. The numerators of both divisions stay below 2^24;
// a gray's divisors of 0 become 1, which gives its saturation of 0. The
// lightness is at most half exactly where mx + mn is at most 255, so a
// caller that takes hue and saturation alone does not divide for it.
[[gnu::always_inline]] inline Hls rgb_to_hls_flat(Int packed) {
    const Channels c = channels_of(packed);
    const Int b = c.c0, g = c.c1, r = c.c2;
    const Int mx = max(max(r, g), b), mn = min(min(r, g), b);
    const Int d = mx - mn, s2 = mx + mn;
    const Int l = (s2 * kHlsRange + 255) / 510;
    const Int span = select(s2 <= 255, s2, 510 - s2);
    const Int s = small_quotient(d * kHlsRange + (span >> 1), at_least_1(span));
    const bool redMax = r == mx, greenMax = g == mx;
    const Int offset = select(redMax, Int(0), select(greenMax, kHlsThird, kHlsTwoThirds));
    const Int difference = select(redMax, g - b, select(greenMax, b - r, r - g));
    // Only a red maximum with green below blue gives a hue below 0, and none
    // lies past the range: one turn up where the sign bit is set.
    const Int turn = offset + small_quotient(difference * kHlsSixth + (d >> 1), at_least_1(d));
    const Int h = select(turn < 0, turn + kHlsRange, turn);
    return {select(mx == mn, kHlsTwoThirds, h), l, s};
}

// hls_to_rgb's values for components in 0..255. The lightness-saturation
// product l x s stays below 2^32, so the 64-bit quotients become
// l + (l s + half) / range and l + s - (l s + half) / range in unsigned 32
// bits; the levels then lie in 0..65532 with m1 <= m2, and no wrap changes
// them. The channels' hues lie a third apart, so of their ramp positions one
// is 0, one is sixth and one is anywhere in [0, sixth]: only that one's
// ramp is worked out, at the positions' sum less sixth.
[[gnu::always_inline]] inline Channels hls_to_rgb_flat(Int hue8, Int saturation8, Int lightness8) {
    const Int h = hue8 << 8, s = saturation8 << 8, l = lightness8 << 8;
    // l x 255 / range: l x 255 falls short of lightness8 x range by
    // lightness8 x 252, which is below range, so the quotient is one less.
    const Int gray = max(lightness8 - 1, 0);
    const auto ul = static_cast<std::uint32_t>(l.value()), us = static_cast<std::uint32_t>(s.value());
    const std::uint32_t q = detail::scaled_product_flat(static_cast<std::uint32_t>(lightness8.value()),
                                                        static_cast<std::uint32_t>(saturation8.value()));
    // A gray takes both levels at 257 x gray, whose 8-bit level is gray
    // itself ((257 g x 255 + half) / range = g + (3g + half) / range): every
    // channel then comes out gray without a choice of its own.
    // (A mask again, as for the channels' choices below.)
    const std::uint32_t grayLevel = static_cast<std::uint32_t>(gray.value()) * 257;
    const std::uint32_t grayMask = 0u - static_cast<std::uint32_t>(s == 0);
    const std::uint32_t high = l <= kHlsHalf ? ul + q : ul + us - q;
    const std::uint32_t m2 = (grayLevel & grayMask) | (high & ~grayMask),
                        m1 = (grayLevel & grayMask) | ((ul * 2 - high) & ~grayMask);
    // h is below the range: h less a third wraps from below, h plus a third from above.
    const Int below = h - kHlsThird, above = h + kHlsThird;
    const std::int32_t u0 = detail::ramp_position(below + (kHlsRange & (below >> 31))),
                       u1 = detail::ramp_position(h),
                       u2 = detail::ramp_position(above - (kHlsRange & ((kHlsRange - above) >> 31)));
    const auto ramp = static_cast<std::uint32_t>(u0 + u1 + u2 - kHlsSixth.value());
    const std::uint32_t ramp8 = detail::level8_flat(m1 + ((m2 - m1) * ramp + std::uint32_t{kHlsTwelfth.value()}) /
                                                             std::uint32_t{kHlsSixth.value()});
    const std::uint32_t high8 = detail::level8_flat(m2), low8 = detail::level8_flat(m1);
    // Choices by bit masks: the compiler follows the positions' relations
    // through branches, which would keep the loop from vectorising.
    const auto channel = [&](std::int32_t u) {
        const std::uint32_t lowMask = 0u - static_cast<std::uint32_t>(u == 0),
                            highMask = 0u - static_cast<std::uint32_t>(u == kHlsSixth.value());
        return Int(static_cast<std::int32_t>((low8 & lowMask) | (high8 & highMask) | (ramp8 & ~(lowMask | highMask))));
    };
    return {channel(u0), channel(u1), channel(u2)};
}

}  // namespace corvel::kernels
