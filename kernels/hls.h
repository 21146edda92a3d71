// The integer hue-lightness-saturation model of the painting and pencil
// effects. Hue, lightness and saturation run over 0..65532 (one sixth of the
// hue circle is 10922); channels over 0..255. Going back to RGB takes the
// three components reduced to 8 bits each.
#pragma once

#include <cstdint>

#include "kernels/arithmetic.h"
#include "kernels/color_conversion.h"

namespace corvel::kernels {

inline constexpr Int kHlsRange = 65532;
inline constexpr Int kHlsSixth = 10922;
inline constexpr Int kHlsTwelfth = 5461;
inline constexpr Int kHlsThird = 21844;
inline constexpr Int kHlsHalf = 32766;
inline constexpr Int kHlsTwoThirds = 43688;

struct Hls {
    Int hue, lightness, saturation;  // each 0..65532
};

namespace detail {

// (a x b + bias) / divisor with the product formed in 64 bits: the products
// of the lightness with the saturation run past 32 bits for bright saturated
// colours, while the quotient fits again. It is taken back with wrap-around.
constexpr Int wide_quotient(Int a, Int b, Int bias, Int divisor) {
    const std::int64_t q = (std::int64_t{a.value()} * b.value() + bias.value()) / divisor.value();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(q)));
}

// A hue or level brought back into 0..65532 by one turn.
constexpr Int wrap_hls(Int v) {
    if (v < 0) return v + kHlsRange;
    if (v > kHlsRange) return v - kHlsRange;
    return v;
}

// The level of one channel whose hue lies h past the channel's own hue.
constexpr Int hls_channel(Int m1, Int m2, Int h) {
    Int value = m1;
    if (h < kHlsSixth) {
        value = m1 + ((m2 - m1) * h + kHlsTwelfth) / kHlsSixth;
    } else if (h < kHlsHalf) {
        value = m2;
    } else if (h < kHlsTwoThirds) {
        value = m1 + ((m2 - m1) * (kHlsTwoThirds - h) + kHlsTwelfth) / kHlsSixth;
    }
    return min((value * 255 + kHlsHalf) / kHlsRange, 255);
}

}  // namespace detail

// The hue, lightness and saturation of the RGB packed pixel (red in bits
// 16-23, green 8-15, blue 0-7; bits 24-31 are ignored). A gray has hue 43688
// and saturation 0.
constexpr Hls rgb_to_hls(Int packed) {
    const Channels c = channels_of(packed);
    const Int b = c.c0, g = c.c1, r = c.c2;
    const Int mx = max(max(r, g), b), mn = min(min(r, g), b);
    const Int d = mx - mn, s2 = mx + mn;
    const Int l = (s2 * kHlsRange + 255) / 510;
    if (mx == mn) return {kHlsTwoThirds, l, 0};

    const Int s = l <= kHlsHalf ? (d * kHlsRange + (s2 >> 1)) / s2
                                : (d * kHlsRange + ((510 - s2) >> 1)) / (510 - s2);
    Int h = 0;
    if (r == mx) {
        h = ((g - b) * kHlsSixth + (d >> 1)) / d;
    } else if (g == mx) {
        h = kHlsThird + ((b - r) * kHlsSixth + (d >> 1)) / d;
    } else {
        h = kHlsTwoThirds + ((r - g) * kHlsSixth + (d >> 1)) / d;
    }
    return {detail::wrap_hls(h), l, s};
}

// The RGB channels (B, G, R) of the 8-bit hue, saturation and lightness
// (each 0..255: a component of rgb_to_hls shifted right by 8).
constexpr Channels hls_to_rgb(Int hue8, Int saturation8, Int lightness8) {
    const Int h = hue8 << 8, s = saturation8 << 8, l = lightness8 << 8;
    if (s == 0) {
        const Int gray = min(l * 255 / kHlsRange, 255);
        return {gray, gray, gray};
    }
    const Int m2 = l <= kHlsHalf ? detail::wide_quotient(l, kHlsRange + s, kHlsHalf, kHlsRange)
                                 : l + s - detail::wide_quotient(l, s, kHlsHalf, kHlsRange);
    const Int m1 = l * 2 - m2;
    const Int w1 = detail::wrap_hls(m1), w2 = detail::wrap_hls(m2);
    const Int blue = detail::hls_channel(w1, w2, detail::wrap_hls(h - kHlsThird));
    const Int green = detail::hls_channel(w1, w2, detail::wrap_hls(h));
    const Int red = detail::hls_channel(w1, w2, detail::wrap_hls(h + kHlsThird));
    return {blue, green, red};
}

}  // namespace corvel::kernels
