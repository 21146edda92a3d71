// Plain per-pixel forms of Glow, Dreamy, MoonLight and Bloom, written from
// their definitions without sharing code with the effects: each chain is
// replayed image by image, one loop per kernel, so a fault in a library
// kernel or in the order of its launches shows as a different frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kernels/arithmetic.h"
#include "kernels/color_conversion.h"

namespace corvel::reference {

// A frame as four channel values per pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<std::array<Int, 4>> px;

    // The cast comes before the product, so the pixel count is formed in size_t and not in int.
    Image(int w, int h) : width(w), height(h), px(static_cast<std::size_t>(w) * h) {}
    // Byte c of a packed pixel becomes channel c, so 0x04030201 unpacks to 1, 2, 3, 4. The frame
    // must hold at least w * h pixels, because the loop runs over px and not over the frame.
    Image(const std::vector<std::uint32_t>& frame, int w, int h) : Image(w, h) {
        for (std::size_t i = 0; i < px.size(); ++i)
            for (int c = 0; c < 4; ++c) px[i][c] = static_cast<std::int32_t>((frame[i] >> (8 * c)) & 255);
    }
    // Row-major access without a bounds check: coordinates that may leave the image have to be
    // clamped first, as gather does.
    std::array<Int, 4>& at(int x, int y) { return px[static_cast<std::size_t>(y) * width + x]; }
    const std::array<Int, 4>& at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    // A gather: coordinates clamped to the image.
    const std::array<Int, 4>& gather(Int x, Int y) const {
        const int cx = static_cast<int>(clamp(x, 0, width - 1).value());
        const int cy = static_cast<int>(clamp(y, 0, height - 1).value());
        return at(cx, cy);
    }
    // Stores keep the low 8 bits of every channel.
    std::vector<std::uint32_t> frame() const {
        std::vector<std::uint32_t> out(px.size());
        for (std::size_t i = 0; i < px.size(); ++i) {
            std::uint32_t v = 0;
            // Values wrap here and do not saturate: 256 is stored as 0 and -1 as 255. A step that
            // needs saturation has to clamp before its image is stored.
            for (int c = 0; c < 4; ++c) v |= static_cast<std::uint32_t>(to_u8(px[i][c])) << (8 * c);
            out[i] = v;
        }
        return out;
    }
};

// Packs and unpacks the image, so that the next pass reads the 8-bit values of a stored frame and
// not the wider intermediate ones.
inline Image stored(const Image& image) { return Image(image.frame(), image.width, image.height); }

inline Image yuv_to_rgb(const Image& in) {
    Image out(in.width, in.height);
    for (std::size_t i = 0; i < in.px.size(); ++i) {
        const auto c = kernels::yuv_to_rgb({in.px[i][0], in.px[i][1], in.px[i][2]});
        // Channel 3 is not carried through the conversion, so a YUV frame loses it at the first
        // step of its chain.
        out.px[i] = {c.c0, c.c1, c.c2, 0};
    }
    return stored(out);
}

inline Image rgb_to_yuv(const Image& in) {
    Image out(in.width, in.height);
    for (std::size_t i = 0; i < in.px.size(); ++i) {
        const auto c = kernels::rgb_to_yuv({in.px[i][0], in.px[i][1], in.px[i][2]});
        out.px[i] = {c.c0, c.c1, c.c2, 0};
    }
    return stored(out);
}

// Mean of the four channels over the window of 2 radius + 1 pixels around
// (x, y), along x or along y, cut off at the frame edge.
inline std::array<Int, 4> box_mean(const Image& in, int x, int y, Int radius, bool vertical) {
    const Int pos = vertical ? y : x;
    const Int extent = vertical ? in.height : in.width;
    // The window is the half-open range [start, end). With radius 2 and extent 10, position 0
    // reads 0 to 2 and position 9 reads 7 to 9.
    const Int start = max(0, pos - radius);
    const Int end = min(pos + radius + 1, extent);
    std::array<Int, 4> sum{};
    for (Int c = start; c < end; ++c) {
        const auto& p = vertical ? in.gather(x, c) : in.gather(c, y);
        for (int k = 0; k < 4; ++k) sum[k] += p[k];
    }
    std::array<Int, 4> mean{};
    // Dividing by the pixels really summed, not by 2 radius + 1, keeps the borders from darkening:
    // 3 pixels at position 0 with radius 2, 5 in the middle.
    for (int k = 0; k < 4; ++k) mean[k] = sum[k] / (end - start);
    return mean;
}

// The means go to a separate image, so a pixel's window never contains results of the same pass.
inline Image box_pass(const Image& in, Int radius, bool vertical) {
    Image out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) out.at(x, y) = box_mean(in, x, y, radius, vertical);
    return stored(out);
}

// ---- Glow ----

inline Int dodge(Int v, Int gain) { return min(v + ((v * gain) >> 16), 255); }

// Two rounds of a horizontal and a vertical box blur, followed by the gain. The second vertical
// blur has no image of its own: it is taken pixel by pixel in the final loop.
inline std::vector<std::uint32_t> glow(const std::vector<std::uint32_t>& src, int width, int height, int radius,
                                       float amount, unsigned char isRGB) {
    const Image s1(src, width, height);
    const Image s2 = box_pass(s1, radius, false);
    const Image s1b = box_pass(s2, radius, true);
    const Image s2b = box_pass(s1b, radius, false);
    // The gain is 16.16 fixed point: an amount of 0.5 becomes 32768, and dodge then lifts 100 to
    // 150 and stops 200 at 255.
    const Int gain = to_int(amount * 65536.0f);
    Image out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto a = box_mean(s2b, x, y, radius, true);
            auto& o = out.at(x, y);
            // Only the value 1 selects RGB; every other value is handled as YUV. The RGB branch
            // keeps the blurred channel 3, while the YUV branch writes 0.
            if (isRGB == 1) {
                for (int k = 0; k < 3; ++k) o[k] = dodge(a[k], gain);
                o[3] = a[3];
                continue;
            }
            // Channels 0, 1 and 2 hold V, U and Y. The factors have 12 fraction bits, and adding
            // 2048 rounds to the nearest integer. The results stay unclamped: Y 255 with neutral
            // chroma gives 278.
            const Int r = (4768 * (a[2] - 16) + 6537 * (a[0] - 128) + 2048) >> 12;
            const Int g = (4768 * (a[2] - 16) - 1602 * (a[1] - 128) - 3330 * (a[0] - 128) + 2048) >> 12;
            const Int b = (4768 * (a[2] - 16) + 8266 * (a[1] - 128) + 2048) >> 12;
            // Only the change made by the gain is converted back and added to the blurred YUV, so
            // the offsets 16 and 128 cancel out. The change can be negative: 278 is capped at 255,
            // a change of -23.
            const Int dr = dodge(r, gain) - r, dg = dodge(g, gain) - g, db = dodge(b, gain) - b;
            const Int dy = (1053 * dr + 2064 * dg + 401 * db + 2048) >> 12;
            const Int du = (-606 * dr - 1192 * dg + 1798 * db + 2048) >> 12;
            const Int dv = (1798 * dr - 1507 * dg - 291 * db + 2048) >> 12;
            o = {clamp(a[0] + dv, 0, 255), clamp(a[1] + du, 0, 255), clamp(a[2] + dy, 0, 255), 0};
        }
    return out.frame();
}

// ---- The soft region of Dreamy and MoonLight ----

struct Region {
    // The order of these fields matters for brace initialisation. The bottom and right bounds are
    // exclusive.
    int top, bottom, right, left;
    int shape;
    float feather;
    bool inverse;
};

// The feather constant the region kernel receives.
inline float edge_value(const Region& g) {
    if (g.shape == 1) return g.feather;
    const Int m = min(Int(g.right) - g.left, Int(g.bottom) - g.top);
    // For a rectangle, feather is a share of half the shorter side, and the result is in pixels:
    // 10 x 6 with 0.5 gives 1.5. The product is formed in double and rounded to float once.
    return static_cast<float>(static_cast<double>(m.value()) * static_cast<double>(g.feather) * 0.5);
}

inline float box_weight(int x, int y, const Region& g, float feather) {
    // Distance to the nearest border, 0 on the outermost pixels of the region; the - 1 is there
    // because right and bottom are exclusive.
    const Int d = min(min(Int(x) - g.left, Int(g.right) - 1 - x), min(Int(y) - g.top, Int(g.bottom) - 1 - y));
    const float df = to_float(d);
    // With an edge of 5, distance 2 weighs 0.4. A zero or negative edge fails the comparison for
    // inside pixels, so there is no division by zero and the weight is 1.
    return feather > df ? df / feather : 1.0f;
}

inline float ellipse_weight(int x, int y, const Region& g, float feather) {
    const Int w = Int(g.right) - g.left, h = Int(g.bottom) - g.top;
    // Squared semi-axes: a width of 10 gives 25. A width of 1 gives 0, and 0 / 0 then makes r NaN,
    // which fails both tests below and ends at weight 0.
    const float a2 = to_float((w * w) >> 2);
    const float b2 = to_float((h * h) >> 2);
    const Int cx = Int(g.left) + (w >> 1), cy = Int(g.top) + (h >> 1);
    const float dx = to_float(Int(x) - cx), dy = to_float(Int(y) - cy);
    const float r = dx * dx / a2 + dy * dy / b2;
    const float e = 1.0f - feather;
    // The weight falls from 1 at r = 1 - feather to 0 at r = 1: feather 0.4 and r 0.8 give 0.5.
    // With feather 0 no r meets both conditions, so the division is not reached.
    if (r <= 1.0f && e < r) return (1.0f - r) / feather;
    if (e >= r) return 1.0f;
    return 0.0f;
}

// base and effect mixed through the region, as the region kernels compute.
inline Image region_blend(const Image& base, const Image& effect, const Region& g) {
    const float feather = edge_value(g);
    Image out(base.width, base.height);
    for (int y = 0; y < base.height; ++y)
        for (int x = 0; x < base.width; ++x) {
            const auto& a = base.at(x, y);
            const auto& b = effect.at(x, y);
            // Inverting swaps the two images and leaves the weights alone: t still belongs to
            // second, and the area outside takes first.
            const auto& first = g.inverse ? b : a;
            const auto& second = g.inverse ? a : b;
            const bool inside = g.left <= x && g.top <= y && x < g.right && y < g.bottom;
            if (!inside) {
                // Outside pixels are copied with channel 3, whereas inside pixels get 0 there.
                out.at(x, y) = first;
                continue;
            }
            const float t = g.shape == 0 ? box_weight(x, y, g, feather) : ellipse_weight(x, y, g, feather);
            const float keep = 1.0f - t;
            auto& o = out.at(x, y);
            for (int c = 0; c < 3; ++c) o[c] = to_int(keep * to_float(first[c]) + t * to_float(second[c]));
            o[3] = 0;
        }
    return stored(out);
}

// The chain around an RGB effect image: conversions for YUV frames and the
// region blend. An unknown shape gives an empty result: nothing is written.
template <class EffectImage>
std::vector<std::uint32_t> through_region(const std::vector<std::uint32_t>& src, int width, int height, bool isRGB,
                                          const Region& g, EffectImage effect_of) {
    // This check must come first, because region_blend would treat any nonzero shape as an
    // ellipse.
    if (g.shape != 0 && g.shape != 1) return {};
    const Image input(src, width, height);
    const Image rgb = isRGB ? input : yuv_to_rgb(input);
    // The blend happens in RGB. On a YUV frame even untouched pixels therefore pass through both
    // conversions and may come back slightly changed.
    const Image mixed = region_blend(rgb, effect_of(rgb), g);
    return (isRGB ? mixed : rgb_to_yuv(mixed)).frame();
}

// ---- Dreamy ----

inline Image screen(const Image& a, const Image& b) {
    Image out(a.width, a.height);
    for (std::size_t i = 0; i < a.px.size(); ++i) {
        // The shift divides by 256 and not 255, so two black inputs give 255 - (65025 >> 8) = 1,
        // while a 255 in either input gives 255.
        for (int c = 0; c < 3; ++c) out.px[i][c] = 255 - (((255 - a.px[i][c]) * (255 - b.px[i][c])) >> 8);
        out.px[i][3] = 0;
    }
    return stored(out);
}

inline std::vector<std::uint32_t> dreamy(const std::vector<std::uint32_t>& src, int width, int height,
                                         int blurRadius, const Region& g, bool isRGB) {
    return through_region(src, width, height, isRGB, g, [&](const Image& rgb) {
        return screen(rgb, box_pass(box_pass(rgb, blurRadius, false), blurRadius, true));
    });
}

// ---- MoonLight ----

// keep_alpha: channel 3 of the streak image is the input's (otherwise 0);
// the effect may choose either.
inline Image moon_streaks(const Image& in, int streakLength, bool keep_alpha) {
    // A 16.16 reciprocal replaces the division by the sample count; length 3 gives 21845.
    const Int reciprocal = to_int(static_cast<float>(65536.0 / static_cast<double>(static_cast<float>(streakLength))));
    const Int width = in.width;
    Image out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            Int p = width * y + x;
            Int s[3] = {0, 0, 0};
            for (Int i = 0; i < streakLength; ++i) {
                // The walk goes up and left before it samples, so the pixel itself is not in the
                // sum. A coordinate that reaches 0 stays there: from (2, 1) the samples are (1,
                // 0), (0, 0), (0, 0) and so on.
                if (Int(y) - i >= 1) p -= width;
                if (Int(x) - i >= 1) p -= 1;
                const auto& sample = in.gather(p % width, p / width);
                for (int c = 0; c < 3; ++c) s[c] += sample[c];
            }
            const auto& cur = in.at(x, y);
            Int m[3];
            // The streak can only brighten. The maximum also hides the truncated reciprocal: three
            // samples of 100 average to 99, but a pixel of 100 stays 100.
            for (int c = 0; c < 3; ++c) m[c] = max((reciprocal * s[c]) >> 16, cur[c]);
            // One part pixel to three parts streak. Channel 2 is scaled by 0.18 in place of a
            // quarter, so a flat 100 becomes 72.
            out.at(x, y) = {(cur[0] + 3 * m[0]) >> 2, (cur[1] + 3 * m[1]) >> 2,
                            to_int(to_float(cur[2] + 3 * m[2]) * 0.18f), keep_alpha ? cur[3] : Int(0)};
        }
    return stored(out);
}

// The choice of keep_alpha shows only outside an inverse region on RGB frames, since the blend
// clears channel 3 inside and the YUV conversions clear it everywhere.
inline std::vector<std::uint32_t> moon_light(const std::vector<std::uint32_t>& src, int width, int height,
                                             int streakLength, const Region& g, bool isRGB, bool keep_alpha) {
    return through_region(src, width, height, isRGB, g,
                          [&](const Image& rgb) { return moon_streaks(rgb, streakLength, keep_alpha); });
}

// ---- Bloom ----

struct BloomParams {
    int scaleDivisor, samplesPerRay, rayCount;
    float peakWeight, angleOffset, sampleSpacing;
};

inline Int bright_pass(Int channel) {
    float v = to_float(channel) / 255.0f;
    v = v * (0.18f / 0.081f);
    v = v * (1.0f + (v / 0.8f) / 0.8f);
    // Subtracting 5 sets the threshold: channels up to 171 end at 0. The division below compresses
    // the rest, so 255 becomes only 84.
    v = v - 5.0f;
    if (!(v > 0.0f)) v = 0.0f;
    v = v / (10.0f + v);
    return to_int(v * 255.0f);
}

inline std::vector<std::uint32_t> bloom(const std::vector<std::uint32_t>& src, int width, int height,
                                        const BloomParams& b) {
    const Int spr = b.samplesPerRay, rays = b.rayCount;
    const Int offset_count = max(Int(2) * spr * rays, 0);
    std::vector<float> offsets(static_cast<std::size_t>(offset_count.value()));
    constexpr float pi = 3.14159274f;
    for (Int d = 0; d < offset_count; ++d) {
        // Offsets are stored as x, y pairs, ray after ray. With 4 samples per ray, d = 11 is ray
        // 1, r = 3: the y offset of sample 1. Sample 0 of each ray lies on the pixel itself.
        const Int q = d / (Int(2) * spr);
        const Int r = d - q * 2 * spr;
        const float step = (pi + pi) / to_float(rays);
        const float angle = b.angleOffset + step * to_float(q);
        const float v = (r % 2 == 0) ? cos_f(angle) : sin_f(angle);
        offsets[static_cast<std::size_t>(d.value())] = (v * b.sampleSpacing) * to_float(r / 2);
    }
    std::vector<float> weights(static_cast<std::size_t>(max(spr, 0).value()));
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = b.peakWeight - (b.peakWeight / to_float(spr)) * static_cast<float>(i);

    const Image input(src, width, height);
    Image bright(width, height);
    for (std::size_t i = 0; i < input.px.size(); ++i)
        for (int c = 0; c < 3; ++c) bright.px[i][c] = bright_pass(input.px[i][c]);
    bright = stored(bright);

    // An integer quotient of the width scales both axes, so the ray pattern keeps its proportions
    // on frames that are not square.
    const Int scale = Int(width) / b.scaleDivisor;
    // This averages over the samples of one ray only; the rays add up, so more rays give a
    // brighter bloom.
    const Int m = Int(65536) / spr;
    Image out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Int s[3] = {0, 0, 0};
            for (Int l = 0; l < rays; ++l)
                for (Int j = 0; j < spr; ++j) {
                    const Int k = l * spr + j;
                    const auto kx = static_cast<std::size_t>((Int(2) * k).value());
                    Int sx = to_int(to_float(x) + to_float(scale) * offsets[kx]);
                    Int sy = to_int(to_float(y) + to_float(scale) * offsets[kx + 1]);
                    if (sx < 0) sx = 0;
                    if (sx >= width) sx = width - 1;
                    if (sy < 0) sy = 0;
                    if (sy >= height) sy = height - 1;
                    const auto& p = bright.at(static_cast<int>(sx.value()), static_cast<int>(sy.value()));
                    const float w = weights[static_cast<std::size_t>(j.value())];
                    // Each weighted sample becomes an integer before it is added; summing in float
                    // and converting once would give other totals.
                    for (int c = 0; c < 3; ++c) s[c] += to_int(to_float(p[c]) * w);
                }
            const auto& centre = bright.at(x, y);
            const auto& in = input.at(x, y);
            auto& o = out.at(x, y);
            for (int c = 0; c < 3; ++c) o[c] = min(255, in[c] + centre[c] + ((m * s[c]) >> 16));
            o[3] = in[3];
        }
    return out.frame();
}

}  // namespace corvel::reference
