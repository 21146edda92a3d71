// Plain per-pixel computations of the sampling and colour effects, written
// independently of the library's kernels and chains: one loop over the
// frame, every float operation in the documented order, 32-bit wrapping
// integers. The effect tests compare the library with these bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernels/arithmetic.h"
#include "kernels/color_conversion.h"

namespace corvel::reference {

using Frame = std::vector<std::uint32_t>;
using Table = std::vector<int>;

// Here c runs from 0, the low byte, to 3.
inline Int channel_of(std::uint32_t pixel, int c) { return static_cast<int>((pixel >> (8 * c)) & 255); }

inline std::uint32_t pixel_from(Int c0, Int c1, Int c2, Int c3) {
    return std::uint32_t{to_u8(c0)} | std::uint32_t{to_u8(c1)} << 8 | std::uint32_t{to_u8(c2)} << 16 |
           std::uint32_t{to_u8(c3)} << 24;
}

// A frame read with clamped coordinates, as the stream gathers read it.
struct Image {
    // Held by reference, so the frame must outlive the Image, and it must hold width x height
    // pixels.
    const Frame& pixels;
    int width, height;

    // Callers may pass coordinates outside the frame and get the nearest edge pixel. The frame
    // needs at least one pixel, or the upper clamp bound would be -1.
    std::uint32_t at(Int x, Int y) const {
        const int column = clamp(x, 0, width - 1).value(), row = clamp(y, 0, height - 1).value();
        return pixels[static_cast<std::size_t>(row) * width + column];
    }
};

// A table entry read through a 1-D gather: the index clamps to the table and
// an empty table reads 0.
inline Int entry(const Table& table, Int i) {
    // Without this test the upper bound below would be -1 and the lookup would read outside the
    // table.
    if (table.empty()) return 0;
    return table[clamp(i, 0, static_cast<int>(table.size()) - 1).value()];
}

// The rule gets the coordinates of one pixel and returns its packed value. The effects below pass
// lambdas that read the source through an Image, so the output never feeds back into the input.
template <class Rule>
Frame per_pixel(int width, int height, Rule rule) {
    Frame out(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out[static_cast<std::size_t>(y) * width + x] = rule(Int(x), Int(y));
    return out;
}

// Every pixel through a colour conversion; channel 3 becomes 0.
inline Frame converted(const Frame& frame, kernels::Channels (*conversion)(kernels::Channels)) {
    Frame out(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const auto c = conversion({channel_of(frame[i], 0), channel_of(frame[i], 1), channel_of(frame[i], 2)});
        out[i] = pixel_from(c.c0, c.c1, c.c2, 0);
    }
    return out;
}

// An RGB computation applied to a packed YUV frame: converted in, computed,
// converted out.
template <class RgbEffect>
Frame through_rgb(const Frame& yuv, RgbEffect effect) {
    // The inner conversion runs first and clears channel 3, so the effect never sees the source's
    // fourth channel.
    return converted(effect(converted(yuv, kernels::yuv_to_rgb)), kernels::rgb_to_yuv);
}

// Averages `taps` samples for a pixel. The factor tables hold 16.16 scales for x and y, and
// yOffsets shifts the row before it is scaled; tap i also moves x by i.
inline Frame radial_blur(const Frame& src, int width, int height, const Table& xFactors, const Table& yFactors,
                         const Table& yOffsets, int taps) {
    const Image image{src, width, height};
    // The truncated reciprocal replaces a division, so a flat area can lose a level: 3 taps give
    // 21845, and three samples of 255 average to 765 x 21845 >> 16 = 254. The tap count must not
    // be 0.
    const Int tapReciprocal = Int(65536) / Int(taps);
    return per_pixel(width, height, [&](Int x, Int y) {
        Int sum[4] = {0, 0, 0, 0};
        for (Int i = 0; i < taps; ++i) {
            const Int a = entry(xFactors, i), b = entry(yFactors, i), c = entry(yOffsets, i);
            // Row and column are joined into one linear index and split again below, so a column
            // past the right edge carries into the next row: at width 100, row 2 and column 105
            // give 305, which reads (5, 3). Clamping the column first would give other pixels.
            const Int p = Int(width) * (((y + c) * b) >> 16) + (((x + i) * a) >> 16);
            const std::uint32_t sample = image.at(p % width, p / width);
            for (int k = 0; k < 4; ++k) sum[k] += channel_of(sample, k);
        }
        return pixel_from((sum[0] * tapReciprocal) >> 16, (sum[1] * tapReciprocal) >> 16,
                          (sum[2] * tapReciprocal) >> 16, (sum[3] * tapReciprocal) >> 16);
    });
}

// LightRay on an RGB frame.
inline Frame light_ray_rgb(const Frame& src, int width, int height, int taps, Int centerX, Int centerY,
                           const Table& xFactors, const Table& yFactors) {
    const Image image{src, width, height};
    return per_pixel(width, height, [&](Int x, Int y) {
        const Int recip = Int(65536) / Int(taps);
        Int s[3] = {0, 0, 0};
        for (Int i = 0; i < taps; ++i) {
            const Int a = entry(xFactors, i), b = entry(yFactors, i);
            // The factor scales the distance from the centre, 65536 meaning unchanged: with centre
            // 40 and factor 32768, x = 100 samples at 70. Positions outside the frame are left to
            // the clamp in Image::at.
            const Int sx = (((x - centerX) * a) >> 16) + centerX;
            const Int sy = (((y - centerY) * b) >> 16) + centerY;
            const std::uint32_t sample = image.at(sx, sy);
            for (int k = 0; k < 3; ++k) s[k] += channel_of(sample, k);
        }
        const std::uint32_t p = image.at(x, y);
        Int out[3];
        for (int k = 0; k < 3; ++k) {
            const Int average = (s[k] * recip) >> 16;
            // A screen blend of the average over the pixel. The shift divides by 256, not 255, so
            // two zeros give 255 - (65025 >> 8) = 1 rather than 0.
            out[k] = Int(255) - (((Int(255) - average) * (Int(255) - channel_of(p, k))) >> 8);
        }
        return pixel_from(out[0], out[1], out[2], channel_of(p, 3));
    });
}

// 16.16 bilinear sample at (X, Y), both inside the frame; the right and lower
// neighbours fall back to the sample's own column or row at the last one.
// Channel 3 is the top-left pixel's.
inline std::uint32_t bilinear(const Image& image, Int X, Int Y) {
    // The high bits pick the pixel and the low 16 bits are the fraction towards the next one,
    // 0..65535.
    const Int ix = X >> 16, iy = Y >> 16, fx = X & 0xFFFF, fy = Y & 0xFFFF;
    const Int ix1 = ix + 1 == image.width ? ix : ix + 1;
    const Int iy1 = iy + 1 == image.height ? iy : iy + 1;
    const std::uint32_t p00 = image.at(ix, iy), p10 = image.at(ix1, iy), p01 = image.at(ix, iy1),
                        p11 = image.at(ix1, iy1);
    Int out[3];
    for (int c = 0; c < 3; ++c) {
        const Int a = channel_of(p00, c), b = channel_of(p10, c), d = channel_of(p01, c), e = channel_of(p11, c);
        // With a = 100, b = 200 and fx = 32768 this is 9830400 >> 16 = 150. Each blend drops its
        // fraction, so doing the rows first and the column second is part of the exact result.
        const Int top = ((a << 16) + (b - a) * fx) >> 16;
        const Int bot = ((d << 16) + (e - d) * fx) >> 16;
        out[c] = ((top << 16) + (bot - top) * fy) >> 16;
    }
    return pixel_from(out[0], out[1], out[2], channel_of(p00, 3));
}

// Kaleidoscope on an RGB frame.
inline Frame kaleidoscope_rgb(const Frame& src, int width, int height, float angleOffset, int segments,
                              Int centerX, Int centerY) {
    constexpr float kPi = 3.14159274f, kTwoPi = 6.28318548f;
    const Image image{src, width, height};
    const float segmentsF = static_cast<float>(segments);
    return per_pixel(width, height, [&](Int x, Int y) {
        // One wedge is half of a segment's 2 pi / segments, because each second wedge is a mirror
        // image of its neighbour.
        const float alpha = kPi / segmentsF;
        // Angles and distances are taken about the middle of the frame, while the folded point is
        // placed about (centerX, centerY) further down.
        const float dx = to_float(x) - to_float(width) / 2.0f;
        const float dy = to_float(y) - to_float(height) / 2.0f;
        float sx = to_float(centerX), sy = to_float(centerY);
        // At the exact middle rho is 0 and dx / rho has no value, so that pixel samples the centre
        // directly.
        if (!(dx == 0.0f && dy == 0.0f)) {
            const float rho = sqrt_f(dx * dx + dy * dy);
            float theta = acos_f(dx / rho);
            // The arc cosine covers just the upper half turn, so the sign of dy chooses the side.
            if (dy < 0.0f) theta = -theta;
            theta = theta - angleOffset;
            while (theta <= 0.0f) theta = theta + kTwoPi;
            const Int k = to_int(theta / alpha);
            const float kF = to_float(k);
            // Odd wedges run backwards, which makes the pattern meet at the wedge borders. With 4
            // segments a wedge is 45 degrees: 100 degrees is in wedge 2 and folds to 10, 60
            // degrees is in wedge 1 and folds to 30.
            const float wedge = (k & 1) == 1 ? (kF + 1.0f) * alpha - theta : theta - kF * alpha;
            sx = rho * cos_f(wedge) + to_float(centerX);
            sy = rho * sin_f(wedge) + to_float(centerY);
        }
        Int X = to_int(sx * 65536.0f), Y = to_int(sy * 65536.0f);
        // Points outside the frame wrap round as if it were tiled, where the fish eye clamps: x =
        // -10 at width 100 becomes 90. This gives bilinear the inside position it needs. Sides
        // below 32768 keep the spans within 32 bits.
        const Int spanX = Int(width) * 65536, spanY = Int(height) * 65536;
        while (X < 0) X += spanX;
        while (X >= spanX) X -= spanX;
        while (Y < 0) Y += spanY;
        while (Y >= spanY) Y -= spanY;
        return bilinear(image, X, Y);
    });
}

// FishEye's host-side constants.
struct FishEyeConstants {
    // The first and last factors depend on noInverse, so fish_eye_rgb must get the same flag that
    // the constants were made with.
    float radialScale, radiusSquared, logFactor;
};

inline FishEyeConstants fish_eye_constants(int width, int height, float strength, float radiusFraction,
                                           bool noInverse) {
    // A fraction of 1 gives the largest circle that fits the shorter side: radius 240 in a 640 x
    // 480 frame.
    const float r = 0.5f * radiusFraction * static_cast<float>(std::min(width, height));
    const float logArgument = 1.0f + strength * r;
    // Strength and radius must be nonzero with a product above -1; otherwise the logarithm or the
    // divisions below have no usable value.
    const float l = log_f(logArgument);
    if (noInverse) return {1.0f / strength, r * r, l / r};
    return {strength, r * r, r / l};
}

// FishEye on an RGB frame.
inline Frame fish_eye_rgb(const Frame& src, int width, int height, const FishEyeConstants& k, Int centerX,
                          Int centerY, bool noInverse) {
    const Image image{src, width, height};
    return per_pixel(width, height, [&](Int x, Int y) {
        const Int d2 = (x - centerX) * (x - centerX) + (y - centerY) * (y - centerY);
        // Pixels beyond the circle are copied whole; one exactly on it still goes through the
        // mapping.
        if (k.radiusSquared < to_float(d2)) return image.at(x, y);
        Int X = centerX * 65536, Y = centerY * 65536;
        // The centre maps to itself and skips the division by a rho of 0.
        if (!(x == centerX && y == centerY)) {
            const float dx = to_float(x - centerX), dy = to_float(y - centerY);
            const float rho = sqrt_f(to_float(d2));
            float theta = acos_f(dx / rho);
            if (dy < 0.0f) theta = -theta;
            // Both curves keep distance 0 and the circle's radius in place and are inverses of
            // each other. With strength 0.01 and radius 100, distance 50 samples at about 41.4
            // with noInverse and at about 58.5 without it.
            const float moved = noInverse ? (exp_f(rho * k.logFactor) - 1.0f) * k.radialScale
                                          : log_f(1.0f + k.radialScale * rho) * k.logFactor;
            float sx = moved * cos_f(theta) + to_float(centerX);
            float sy = moved * sin_f(theta) + to_float(centerY);
            if (sx < 0.0f) sx = 0.0f;
            // Only positions at or past the width are pulled back, so one between width - 1 and
            // width keeps its fraction; bilinear then uses the last column twice.
            if (sx >= to_float(width)) sx = to_float(width - 1);
            if (sy < 0.0f) sy = 0.0f;
            if (sy >= to_float(height)) sy = to_float(height - 1);
            X = to_int(sx * 65536.0f);
            Y = to_int(sy * 65536.0f);
        }
        return bilinear(image, X, Y);
    });
}

// ReplaceColor: the key (fromY, fromU, fromV), the target chroma (toU, toV).
struct ColorKey {
    // The tolerance is a distance in component levels for a gray key and an angle in degrees for a
    // coloured one. There is no target luma because the rule changes chroma alone.
    int fromY, fromU, fromV, toU, toV, tolerance;
};

inline bool is_gray(int u, int v) { return std::abs(u - 128) <= 5 && std::abs(v - 128) <= 5; }

// The new chroma of a pixel (Y, U, V), or false when it does not match.
struct ChromaRule {
    ColorKey key;
    // 1 is a gray key, 2 a coloured key with a gray target, 3 a coloured key with a coloured
    // target. The key is tested first, so gray to gray is case 1.
    int caseNumber;
    float fromAngle = 0, fromRadius = 0, toleranceRad = 0, toAngle = 0, toRadius = 0;

    explicit ChromaRule(const ColorKey& k) : key(k) {
        caseNumber = is_gray(k.fromU, k.fromV) ? 1 : is_gray(k.toU, k.toV) ? 2 : 3;
        const auto angle = [](int u, int v) {
            // U is the first argument, so the angle is measured from the V axis. The arc cosine of
            // V / r in apply and its sine for U and cosine for V follow the same convention.
            return static_cast<float>(std::atan2(static_cast<double>(u - 128), static_cast<double>(v - 128)));
        };
        const auto radius = [](int u, int v) {
            return sqrt_f(static_cast<float>((v - 128) * (v - 128) + (u - 128) * (u - 128)));
        };
        fromAngle = angle(k.fromU, k.fromV);
        fromRadius = radius(k.fromU, k.fromV);
        toAngle = angle(k.toU, k.toV);
        toRadius = radius(k.toU, k.toV);
        toleranceRad = static_cast<float>(k.tolerance * 3.141592653589793 / 180.0);
    }

    // The outputs are written only when the result is true, and they may lie outside 0..255, so
    // the caller clamps them.
    bool apply(Int y, Int u, Int v, Int& newU, Int& newV) const {
        if (caseNumber == 1) {
            const Int t = key.tolerance;
            const Int du = abs(u - key.fromU), dv = abs(v - key.fromV);
            // The test t > 0 also protects the divisions by t below.
            if (!(t > 0 && abs(y - key.fromY) <= t && du <= t && dv <= t)) return false;
            // An exact match takes the target and a pixel at the tolerance keeps its own value,
            // with a linear fade between. For key 128, target 180 and tolerance 10, u = 130 gives
            // 180 + (-50 x 2) / 10 = 170.
            newU = Int(key.toU) + ((u - key.toU) * du) / t;
            newV = Int(key.toV) + ((v - key.toV) * dv) / t;
            return true;
        }
        const float uf = to_float(u - 128), vf = to_float(v - 128);
        const float r = sqrt_f(uf * uf + vf * vf);
        float theta = acos_f(vf / r);
        if (uf < 0.0f) theta = -theta;
        float d = std::fabs(theta - fromAngle);
        if (d > 3.1415927f) d = d - 3.1415927f;
        // Written as a negated >= so that a NaN difference counts as no match.
        if (!(toleranceRad >= d)) return false;
        if (caseNumber == 2) {
            newU = key.toU;
            newV = key.toV;
            return true;
        }
        const float rho = sqrt_f(to_float((u - 128) * (u - 128)) + to_float((v - 128) * (v - 128)));
        // Saturation is scaled by the ratio of target to key: radii 50 to 25 turn a pixel's 40
        // into 20. In this case the key is not gray, so fromRadius is not 0.
        const float moved = toRadius * rho / fromRadius;
        newU = to_int(128.0f + moved * sin_f(toAngle));
        newV = to_int(128.0f + moved * cos_f(toAngle));
        return true;
    }

    // Calls to abs inside apply find this member first; the standard functions are named with
    // std:: where they are wanted.
    static Int abs(Int a) { return a < 0 ? -a : a; }
};

inline Frame replace_color(const Frame& src, const ColorKey& key, bool isRGB) {
    const ChromaRule rule(key);
    Frame out(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
        const std::uint32_t p = src[i];
        const Int c0 = channel_of(p, 0), c1 = channel_of(p, 1), c2 = channel_of(p, 2), c3 = channel_of(p, 3);
        Int newU, newV;
        if (isRGB) {
            const Int b = c0, g = c1, r = c2;
            const Int y = (Int(1053) * r + Int(2064) * g + Int(401) * b + 67584) >> 12;
            const Int u = (Int(-606) * r - Int(1192) * g + Int(1798) * b + 526336) >> 12;
            const Int v = (Int(1798) * r - Int(1507) * g - Int(291) * b + 526336) >> 12;
            // A pixel that does not match keeps its exact bits and avoids the rounding of a trip
            // through YUV.
            if (!rule.apply(y, u, v, newU, newV)) {
                out[i] = p;
                continue;
            }
            // The pixel's own luma goes back in with the new chroma, so a match changes colour but
            // keeps brightness, apart from rounding and clamping.
            const Int luma = Int(4768) * (y - 16);
            const Int rOut = (luma + Int(6537) * (newV - 128) + 2048) >> 12;
            const Int gOut = (luma - Int(1602) * (newU - 128) - Int(3330) * (newV - 128) + 2048) >> 12;
            const Int bOut = (luma + Int(8266) * (newU - 128) + 2048) >> 12;
            out[i] = pixel_from(clamp(bOut, 0, 255), clamp(gOut, 0, 255), clamp(rOut, 0, 255), c3);
        } else {
            // Packed YUV holds V in channel 0, U in 1 and Y in 2, hence the reversed arguments
            // here and newV ahead of newU below.
            if (!rule.apply(c2, c1, c0, newU, newV)) {
                out[i] = p;
                continue;
            }
            out[i] = pixel_from(clamp(newV, 0, 255), clamp(newU, 0, 255), c2, c3);
        }
    }
    return out;
}

}  // namespace corvel::reference
