// A plain computation of PenInk on an RGB frame, written independently of
// the library's kernels and chain: one loop per step over whole frames,
// every float operation in the documented order, integer steps in plain
// int where they cannot overflow and in 64 bits where they can (the tone
// table's bound, the hue-lightness-saturation products).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernels/arithmetic.h"
#include "tests/reference/box_reference.h"

namespace corvel::reference::pen_ink {

using Frame = std::vector<std::uint32_t>;

constexpr int kTaps = 13, kHalf = 6;

// The fields run blue, green, red, so brace lists must keep that order.
struct Rgb {
    int b, g, r;
};
inline Rgb rgb_of(std::uint32_t p) { return {int(p & 255), int((p >> 8) & 255), int((p >> 16) & 255)}; }
// The arguments must already be in 0..255, since a larger or negative value would spill into other
// channels. Channel 3 is 0.
inline std::uint32_t packed(int b, int g, int r) { return std::uint32_t(b) | std::uint32_t(g) << 8 | std::uint32_t(r) << 16; }

// One kernel in several forms: tap_blur uses products away from the borders and fixedPoint near
// them. Their roundings differ, so one cannot stand in for the other.
struct Weights {
    std::array<float, kTaps> raw{}, normalised{};
    std::array<int, kTaps> fixedPoint{};
    float sum = 0.0f;
    // Row k holds weight k times each channel value 0..255, in 16.16.
    std::vector<int> products = std::vector<int>(kTaps * 256);
};

inline float curve(float x) { return exp_f(-sqrt_f(x) / (2.0f * sqrt_f(3.0f))); }

inline Weights weights() {
    Weights w;
    for (int i = 0; i < kTaps; ++i) {
        const int k = std::abs(i - kHalf);
        float s = 0.0f;
        if (k == 0) {
            // The centre weight is the mean of 51 samples from 0.5 to 1.5; the other taps use 50
            // and leave out the start of their interval.
            for (int j = 0; j <= 50; ++j) s += curve(0.5f + 0.02f * float(j));
            w.raw[i] = s / 51.0f;
        } else {
            for (int j = 1; j <= 50; ++j) {
                const float x = (float(k) - 0.5f) + 0.02f * float(j);
                // Samples past 6 add nothing but still count in the division by 50, so the
                // outermost taps get roughly half their interval.
                if (x <= 6.0f) s += curve(x);
            }
            w.raw[i] = s / 50.0f;
        }
    }
    for (int i = 0; i < kTaps; ++i) w.sum += w.raw[i];
    for (int i = 0; i < kTaps; ++i) {
        w.normalised[i] = w.raw[i] / w.sum;
        // This scales before dividing, while products goes through the normalised weight; the
        // order of the float operations can change the last bit.
        w.fixedPoint[i] = to_int((w.raw[i] * 65536.0f) / w.sum).value();
    }
    for (int k = 0; k < kTaps; ++k)
        for (int v = 0; v < 256; ++v) w.products[k * 256 + v] = to_int((w.normalised[k] * float(v)) * 65536.0f).value();
    return w;
}

// The tone table of lower bound trunc(threshold x 128) (a NaN threshold
// counts as 0), in exact arithmetic: every bound from -57121 down gives the
// same table, so bounds below -2^40 are taken as -2^40.
inline std::array<int, 256> tone_table(double threshold) {
    double scaled = std::trunc(threshold * 128.0);
    if (std::isnan(scaled)) scaled = 0.0;
    const auto low = std::int64_t(std::clamp(scaled, -1099511627776.0, 1099511627776.0));
    std::array<int, 256> table{};
    for (int x = 0; x < 256; ++x) {
        // Taking this case first also leaves 255 - low positive for the division below.
        if (low >= x) {
            table[x] = 0;
        } else if (x >= 255) {
            table[x] = 225;
        } else {
            // Output tops out at 225. With bound 0, x = 128 gives 28800 / 255 = 112; with bound 64
            // it gives 14400 / 191 = 75.
            table[x] = int(225 * (x - low) / (255 - low));
        }
    }
    return table;
}

// The 13-tap blur of the pixels get(0 .. extent - 1) around p.
template <class Get>
Rgb tap_blur(const Weights& w, int p, int extent, Get get) {
    // The clamp matters when a side is short: with extent 8 and p = 2 the last tap asks for
    // position 8 and reads 7.
    const auto at = [&](int c) { return rgb_of(get(std::clamp(c, 0, extent - 1))); };
    if (p >= kHalf && p < extent - kHalf) {
        int b = 0, g = 0, r = 0;
        for (int k = 0; k < kTaps; ++k) {
            const Rgb v = at(p - kHalf + k);
            b += w.products[k * 256 + v.b];
            g += w.products[k * 256 + v.g];
            r += w.products[k * 256 + v.r];
        }
        return {b >> 16, g >> 16, r >> 16};
    }
    int first = 0, last = kTaps - 1;
    // Taps before the start are skipped: p = 2 begins at tap 4, which reads position 0. At the far
    // end p = extent - 1 stops at tap 6, its own pixel.
    if (p < kHalf) {
        first = kHalf - p;
    } else {
        last = extent + kHalf - p - 1;
    }
    int b = 0, g = 0, r = 0, total = 0;
    for (int k = first; k <= last; ++k) {
        const Rgb v = at(p - kHalf + k);
        b += w.fixedPoint[k] * v.b;
        g += w.fixedPoint[k] * v.g;
        r += w.fixedPoint[k] * v.r;
        total += w.fixedPoint[k];
    }
    // Dividing by the weights actually used keeps the brightness level where taps were skipped.
    return {b / total, g / total, r / total};
}

// The horizontal pass of the unsharp mask's blur.
inline Frame across_blur(const Frame& rgb, int width, int height, const Weights& w) {
    // The result is packed back to 8 bits, so the vertical pass starts from truncated values.
    Frame across(rgb.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb v = tap_blur(w, x, width, [&](int c) { return rgb[std::size_t(y) * width + c]; });
            across[std::size_t(y) * width + x] = packed(v.b, v.g, v.r);
        }
    return across;
}

// The vertical pass over the horizontal one (frames at least 13 wide; the
// others count as blurred to 0), then o + 4 (o - blur), clamped and toned.
inline Frame sharpened(const Frame& rgb, const Frame& across, int width, int height, const Weights& w,
                       const std::array<int, 256>& tone) {
    Frame out(rgb.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb blur{0, 0, 0};
            if (width >= 13) blur = tap_blur(w, y, height, [&](int c) { return across[std::size_t(c) * width + x]; });
            const Rgb o = rgb_of(rgb[std::size_t(y) * width + x]);
            // The clamp keeps the index inside the tone table: 100 against a blur of 90 gives 140,
            // and 20 against 90 gives -260, taken as 0.
            const auto sharpen = [&](int o, int b) { return tone[std::clamp(o + 4 * (o - b), 0, 255)]; };
            out[std::size_t(y) * width + x] = packed(sharpen(o.b, blur.b), sharpen(o.g, blur.g), sharpen(o.r, blur.r));
        }
    return out;
}

// Brightens base by the toned blend: with the bound-0 table, blend 128 tones to 112, so base 100
// becomes 25600 / 143 = 179 and base 200 clamps to 255. Entries from tone_table reach at most 225,
// which keeps the divisor at 30 or more.
inline int dodge(int blend, int base, const std::array<int, 256>& tone) {
    const int a = tone[blend];
    if (a == 255) return base;
    return std::clamp(base * 256 / (255 - a), 0, 255);
}

// Hue, lightness and saturation over 0..65532.
struct Hls {
    int h, l, s;
};

inline Hls hls_of(Rgb c) {
    const int mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    const int d = mx - mn, s2 = mx + mn;
    const int l = (s2 * 65532 + 255) / 510;
    if (d == 0) return {43688, l, 0};
    // The lower half divides by the sum and the upper half by its distance from 510; neither is 0
    // once d is nonzero.
    const int s = l <= 32766 ? (d * 65532 + s2 / 2) / s2 : (d * 65532 + (510 - s2) / 2) / (510 - s2);
    int h;
    if (c.r == mx) {
        h = ((c.g - c.b) * 10922 + d / 2) / d;
    } else if (c.g == mx) {
        h = 21844 + ((c.b - c.r) * 10922 + d / 2) / d;
    } else {
        h = 43688 + ((c.r - c.g) * 10922 + d / 2) / d;
    }
    if (h < 0) h += 65532;
    if (h > 65532) h -= 65532;
    return {h, l, s};
}

inline Rgb rgb_of_hls(int h8, int s8, int l8) {
    const std::int64_t H = h8 * 256, S = s8 * 256, L = l8 * 256;
    if (S == 0) {
        const int gray = int(std::min<std::int64_t>(L * 255 / 65532, 255));
        return {gray, gray, gray};
    }
    std::int64_t m2 = L <= 32766 ? (L * (65532 + S) + 32766) / 65532 : L + S - (L * S + 32766) / 65532;
    std::int64_t m1 = 2 * L - m2;
    // Brings a value back by one turn at most, which is enough for a hue shifted by a third of a
    // turn.
    const auto turn = [](std::int64_t v) { return v < 0 ? v + 65532 : v > 65532 ? v - 65532 : v; };
    m1 = turn(m1);
    m2 = turn(m2);
    const auto level = [&](std::int64_t h) {
        h = turn(h);
        std::int64_t v = m1;
        if (h < 10922) {
            v = m1 + ((m2 - m1) * h + 5461) / 10922;
        } else if (h < 32766) {
            v = m2;
        } else if (h < 43688) {
            v = m1 + ((m2 - m1) * (43688 - h) + 5461) / 10922;
        }
        return int(std::min<std::int64_t>((v * 255 + 32766) / 65532, 255));
    };
    // Blue comes first because of the field order of Rgb, so the shifts are blue minus, red plus.
    return {level(H - 21844), level(H), level(H + 21844)};
}

// PenInk of an RGB frame.
inline Frame pen_ink_rgb(const Frame& rgb, int width, int height, float inkThreshold) {
    // The weights depend on no pixel, so one set serves both passes.
    const Weights w = weights();
    const std::array<int, 256> plainTone = tone_table(0.0);
    const Frame sharp = sharpened(rgb, across_blur(rgb, width, height, w), width, height, w, plainTone);
    Frame negative(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // The negative comes from the input frame, not the sharpened one, so the dodge lightens by
        // the surroundings as they were before sharpening.
        const Rgb v = rgb_of(rgb[i]);
        negative[i] = packed(255 - v.b, 255 - v.g, 255 - v.r);
    }
    const Frame blurred = channels_box_blur(negative, width, height, 60);  // channel 3 stays 0
    const std::array<int, 256> inkTone = tone_table(inkThreshold);
    Frame out(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const Rgb a = rgb_of(blurred[i]), c = rgb_of(sharp[i]);
        // The blurred negative is the blend and the sharpened frame the base. Dark surroundings
        // have a bright negative and therefore lighten a pixel more.
        const Rgb dodged{dodge(a.b, c.b, plainTone), dodge(a.g, c.g, plainTone), dodge(a.r, c.r, plainTone)};
        const int luma = (1053 * dodged.r + 2064 * dodged.g + 401 * dodged.b + 67584) >> 12;
        const Hls colour = hls_of(c);
        // Hue and saturation come from the sharpened pixel, but its lightness is dropped for the
        // ink-toned luma of the dodged one. The shift takes 0..65532 to 0..255, and the luma lies
        // in 16..235, inside the table.
        const Rgb v = rgb_of_hls(std::min(colour.h >> 8, 255), std::min(colour.s >> 8, 255), inkTone[luma]);
        out[i] = packed(v.b, v.g, v.r);
    }
    return out;
}

}  // namespace corvel::reference::pen_ink
