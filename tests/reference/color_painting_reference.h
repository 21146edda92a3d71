// A plain form of ColorPainting written from its definition without the
// effect's kernels: every image a vector of 32-bit values, every step one
// loop over it, windows summed directly, integers wrapping as Int does.
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/arithmetic.h"
#include "tests/reference/effect_reference.h"

namespace corvel::reference {

// The two edge radii give the blurs whose difference marks edges; lineRadius smooths that edge
// image and colorRadius the colours. A contrast of 0 or outside -100..100 changes nothing.
// colorLevel is the value black is lifted to and belongs in 0..255, so that the mapped levels fit
// in a byte.
struct PaintingParams {
    int edgeRadius1, edgeRadius2, lineRadius, colorRadius, edgeContrast, lineContrast, colorLevel;
};

using Plane = std::vector<Int>;

// One box-blur pass over `channels` bytes of every value (1: a gray value,
// 3: blue, green, red); the window is [pos - radius, pos + radius + 1) cut
// to the frame, computed with wrapping integers, and an empty one gives 0.
inline Plane painting_box_pass(const Plane& in, int width, int height, Int radius, bool horizontal,
                               int channels) {
    Plane out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Int pos = horizontal ? x : y, extent = horizontal ? width : height;
            const Int start = pos - radius < 0 ? Int(0) : pos - radius;
            const Int end = pos + radius + 1 < extent ? pos + radius + 1 : extent;
            Int value = 0;
            for (int k = 0; k < channels; ++k) {
                Int sum = 0;
                for (Int c = start; c < end; ++c) {
                    const int column = horizontal ? c.value() : x, row = horizontal ? y : c.value();
                    sum += (in[std::size_t(row) * width + column] >> (8 * k)) & 255;
                }
                const Int n = end - start;
                // The end can fall below the start, so n may be negative as well as 0, and neither
                // may reach the division. At position 0 of a 5-wide row with radius 2 the window
                // holds 0..2 and n is 3, not 5.
                const Int mean = n > 0 ? sum / n : Int(0);
                value += mean << (8 * k);
            }
            out[std::size_t(y) * width + x] = value;
        }
    }
    return out;
}

// Both passes truncate their means, so swapping them can change the result.
inline Plane painting_blur(const Plane& in, int width, int height, int radius, int channels) {
    return painting_box_pass(painting_box_pass(in, width, height, radius, true, channels), width, height, radius,
                             false, channels);
}

// Entry i of the table a contrast step maps through, from the image's sum.
inline Int painting_contrast_entry(Int total, int width, int height, int contrast, int i) {
    // A sum of 0..255 values, so an unsigned one.
    const float mean = static_cast<float>(static_cast<std::uint32_t>(total.value())) /
                       static_cast<float>((Int(width) * Int(height)).value());
    // At 100 the angle below would be a quarter turn, whose cosine is about 0, so this case is a
    // threshold instead: with a mean of 100, entry 100 gives 0 and entry 101 gives 255.
    if (contrast == 100) {
        if (mean > 255.0f) return 0;
        // An all-zero image turns wholly to 255; the comparison below would leave its entry 0 at
        // 0.
        if (mean <= 0.0f) return 255;
        return i > to_int(mean) ? 255 : 0;
    }
    // Contrast 0 would be an eighth of a turn with slope 1, and -100 has slope 0. At 50 the slope
    // is about 2.414, so with a mean of 100 entry 120 becomes 148 and entry 50 clamps to 0.
    const float angle = static_cast<float>(contrast + 100) * 1.5707964f / 200.0f;
    const float slope = sin_f(angle) / cos_f(angle);
    const float v = mean + (static_cast<float>(i) - mean) * slope;
    return to_int(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v);
}

inline Plane painting_contrast(const Plane& image, int width, int height, int contrast) {
    if (contrast == 0 || contrast < -100 || contrast > 100) return image;
    Int total = 0;
    for (Int v : image) total += v;
    Int table[256];
    for (int i = 0; i < 256; ++i) table[i] = painting_contrast_entry(total, width, height, contrast, i);
    Plane out(image.size());
    for (std::size_t n = 0; n < image.size(); ++n) out[n] = table[clamp(image[n], 0, 255).value()];
    return out;
}

// ColorPainting of an RGB frame.
inline Frame color_painting_rgb(const Frame& src, int width, int height, const PaintingParams& p) {
    Plane colour(src.size()), gray(src.size());
    for (std::size_t n = 0; n < src.size(); ++n) {
        colour[n] = static_cast<std::int32_t>(src[n]);
        const Int r = channel_of(src[n], 2), g = channel_of(src[n], 1), b = channel_of(src[n], 0);
        gray[n] = (Int(1053) * r + Int(2064) * g + Int(401) * b + 67584) >> 12;
    }
    const Plane inner = painting_blur(gray, width, height, p.edgeRadius1, 1);
    const Plane outer = painting_blur(gray, width, height, p.edgeRadius2, 1);
    Plane edges(src.size());
    for (std::size_t n = 0; n < src.size(); ++n) {
        const Int d = inner[n] - outer[n];
        // A pixel darkens only where the first blur is brighter than the second: 120 against 90
        // gives 225, 90 against 120 gives 255.
        edges[n] = d < 0 ? Int(255) : Int(255) - d;
    }
    edges = painting_contrast(edges, width, height, p.edgeContrast);
    const Plane lines =
        painting_contrast(painting_blur(edges, width, height, p.lineRadius, 1), width, height, p.lineContrast);

    Int levels[256];
    // The product comes before the division so that little is lost: level 51 maps 0 to 51, 100 to
    // 131 and 255 to 255.
    for (int i = 0; i < 256; ++i) levels[i] = Int(p.colorLevel) + (Int(255) - Int(p.colorLevel)) * Int(i) / Int(255);
    const Plane blurred = painting_blur(colour, width, height, p.colorRadius, 3);
    Frame out(src.size());
    for (std::size_t n = 0; n < src.size(); ++n) {
        const Int c = blurred[n];
        const Int layer = levels[(c & 255).value()] | levels[((c >> 8) & 255).value()] << 8 |
                          levels[((c >> 16) & 255).value()] << 16;
        const Int g = lines[n];
        Int result = 0;
        for (int k = 0; k < 3; ++k) {
            const Int v = (layer >> (8 * k)) & 255;
            // Dark layer values multiply with the line value and bright ones screen with it: for g
            // = 200, v = 64 gives 100 and v = 192 gives 228. Both branches stay in 0..255, so the
            // bytes can be joined with an or.
            const Int o = v <= 128 ? (v * g) >> 7 : Int(255) - (((Int(255) - g) * (Int(255) - v)) >> 7);
            result = result | o << (8 * k);
        }
        out[n] = static_cast<std::uint32_t>(result.value());
    }
    return out;
}

inline Frame color_painting(const Frame& src, int width, int height, const PaintingParams& p, bool isRGB) {
    if (isRGB) return color_painting_rgb(src, width, height, p);
    return through_rgb(src, [&](const Frame& rgb) { return color_painting_rgb(rgb, width, height, p); });
}

}  // namespace corvel::reference
