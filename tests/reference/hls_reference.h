// The integer hue-lightness-saturation model written plainly, apart from the
// library's kernels: 64-bit integers, in which none of its products wraps.
// Inputs are 8-bit channels or components.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace corvel::reference {

struct RefHls {
    // A full turn of hue is 65532, six sectors of 10922: red sits at 0, green at 21844 and blue at
    // 43688.
    std::int64_t h, l, s;  // each 0..65532
};

inline RefHls reference_rgb_to_hls(std::int64_t r, std::int64_t g, std::int64_t b) {
    const std::int64_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const std::int64_t d = mx - mn, sum = mx + mn;
    const std::int64_t l = (sum * 65532 + 255) / 510;
    // A gray has no hue, so a fixed one is returned; this also keeps the divisions by d, sum and
    // 510 - sum away from 0.
    if (d == 0) return {43688, l, 0};
    const std::int64_t s =
        l <= 32766 ? (d * 65532 + sum / 2) / sum : (d * 65532 + (510 - sum) / 2) / (510 - sum);
    std::int64_t h;
    if (r == mx)
        h = ((g - b) * 10922 + d / 2) / d;
    else if (g == mx)
        h = 21844 + ((b - r) * 10922 + d / 2) / d;
    else
        h = 43688 + ((r - g) * 10922 + d / 2) / d;
    // Red as the maximum with more blue than green gives a negative hue: (255, 0, 128) yields
    // -5481, which becomes 60051.
    if (h < 0) h += 65532;
    if (h > 65532) h -= 65532;
    return {h, l, s};
}

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(R " << c.r << ", G " << c.g << ", B " << c.b << ")";
}

// Saturation comes before lightness here, the other way round from RefHls.
inline Rgb reference_hls_to_rgb(std::int64_t h8, std::int64_t s8, std::int64_t l8) {
    const std::int64_t h = h8 * 256, s = s8 * 256, l = l8 * 256;
    if (s == 0) {
        // Scaling by 256 stops at 65280 and this division truncates, so l8 = 255 gives 254.
        const int gray = static_cast<int>(std::min<std::int64_t>(l * 255 / 65532, 255));
        return {gray, gray, gray};
    }
    std::int64_t m2 = l <= 32766 ? (l * (65532 + s) + 32766) / 65532 : l + s - (l * s + 32766) / 65532;
    std::int64_t m1 = 2 * l - m2;
    for (std::int64_t* m : {&m1, &m2}) {
        if (*m < 0)
            *m += 65532;
        else if (*m > 65532)
            *m -= 65532;
    }
    // A channel climbs from m1 to m2 over the first sector, holds for two, falls over the fourth
    // and rests at m1.
    const auto level = [&](std::int64_t hue) {
        if (hue < 0) hue += 65532;
        if (hue > 65532) hue -= 65532;
        std::int64_t v;
        if (hue < 10922)
            v = m1 + ((m2 - m1) * hue + 5461) / 10922;
        else if (hue < 32766)
            v = m2;
        else if (hue < 43688)
            v = m1 + ((m2 - m1) * (43688 - hue) + 5461) / 10922;
        else
            v = m1;
        return static_cast<int>(std::min<std::int64_t>((v * 255 + 32766) / 65532, 255));
    };
    // Red and blue read the curve a third of a turn to either side of green. Hue 0 gives red m2
    // and the other two m1.
    return {level(h + 21844), level(h), level(h - 21844)};
}

}  // namespace corvel::reference
