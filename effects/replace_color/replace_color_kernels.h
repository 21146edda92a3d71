// Recolouring of the pixels close to a key colour. Matching and recolouring
// happen in YUV (12-bit fixed point for RGB frames); a pixel's luma never
// changes. Three matching rules exist, chosen once per call on the host:
//   gray key:                     a box test on Y, U, V with a per-channel
//                                 blend towards the target chroma;
//   chromatic key, gray target:   a hue test, chroma set to the target's;
//   chromatic key and target:     a hue test, chroma turned to the target's
//                                 hue and scaled by the ratio of the radii.
#pragma once

#include <cmath>
#include <optional>

#include "kernels/angles.h"
#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Pixel;

struct Yuv {
    Int y, u, v;
};
struct Chroma {
    Int u, v;
};

inline Int distance(Int a, Int b) {
    const Int d = a - b;
    return d < 0 ? -d : d;
}

// ---- Host side: the rule and its constants ----

enum class KeyCase { GrayKey, GrayTarget, ChromaticTarget };

inline bool is_gray(Int u, Int v) { return distance(u, 128) <= 5 && distance(v, 128) <= 5; }

inline KeyCase key_case(Int fromU, Int fromV, Int toU, Int toV) {
    if (is_gray(fromU, fromV)) return KeyCase::GrayKey;
    return is_gray(toU, toV) ? KeyCase::GrayTarget : KeyCase::ChromaticTarget;
}

// The hue angle of a chroma, atan2(U - 128, V - 128).
inline float hue_angle(Int u, Int v) { return atan2_f(to_float(u - 128), to_float(v - 128)); }

inline float chroma_radius(Int u, Int v) {
    const Int du = u - 128, dv = v - 128;
    return sqrt_f(to_float(dv * dv + du * du));
}

inline float degrees_to_radians(Int degrees) {
    return static_cast<float>(static_cast<double>(degrees.value()) * 3.141592653589793 / 180.0);
}

// ---- Matching rules: the new chroma of a matching pixel ----

inline std::optional<Chroma> gray_key_match(Yuv p, Int tolerance, Int fromY, Int fromU, Int fromV, Int toU,
                                            Int toV) {
    const Int du = distance(p.u, fromU), dv = distance(p.v, fromV);
    if (!(tolerance > 0 && distance(p.y, fromY) <= tolerance && du <= tolerance && dv <= tolerance))
        return std::nullopt;
    return Chroma{toU + ((p.u - toU) * du) / tolerance, toV + ((p.v - toV) * dv) / tolerance};
}

// A pixel without chroma has no hue (0 / 0) and never matches. The
// difference is folded by subtracting pi, not by taking 2 pi - d.
inline bool hue_matches(Yuv p, float fromAngle, float toleranceRad) {
    const float u = to_float(p.u - 128), v = to_float(p.v - 128);
    const float r = sqrt_f(u * u + v * v);
    float theta = acos_f(v / r);
    if (u < 0.0f) theta = -theta;
    float d = std::fabs(theta - fromAngle);
    if (d > kernels::kPi) d = d - kernels::kPi;
    return toleranceRad >= d;
}

inline Chroma turned_chroma(Yuv p, float fromRadius, float toAngle, float toRadius) {
    const Int du = p.u - 128, dv = p.v - 128;
    const float rho = sqrt_f(to_float(du * du) + to_float(dv * dv));
    const float scaled = toRadius * rho / fromRadius;
    return {to_int(128.0f + scaled * sin_f(toAngle)), to_int(128.0f + scaled * cos_f(toAngle))};
}

// ---- Frame kinds ----

struct RgbFrame {
    static Yuv read(const Pixel& p) {
        const Int b = p[0], g = p[1], r = p[2];
        return {kernels::studio_luma(r, g, b), (r * -606 - g * 1192 + b * 1798 + 526336) >> 12,
                (r * 1798 - g * 1507 - b * 291 + 526336) >> 12};
    }
    // Only the final R, G, B are clamped.
    static void write(Pixel& out, Int y, Chroma c) {
        const Int luma = (y - 16) * 4768;
        const Int u = c.u - 128, v = c.v - 128;
        out[0] = to_u8(clamp((luma + u * 8266 + 2048) >> 12, 0, 255));
        out[1] = to_u8(clamp((luma - u * 1602 - v * 3330 + 2048) >> 12, 0, 255));
        out[2] = to_u8(clamp((luma + v * 6537 + 2048) >> 12, 0, 255));
    }
};

struct YuvFrame {
    static Yuv read(const Pixel& p) { return {p[2], p[1], p[0]}; }
    static void write(Pixel& out, Int /*y*/, Chroma c) {
        out[0] = to_u8(clamp(c.v, 0, 255));
        out[1] = to_u8(clamp(c.u, 0, 255));
    }
};

// A pixel that does not match is copied, channel 3 included; a matching one
// keeps its luma and channel 3.
template <class Frame, class Match>
void recolor(const Pixel& in, Pixel& out, Match match) {
    out = in;
    const Yuv p = Frame::read(in);
    if (const std::optional<Chroma> c = match(p)) Frame::write(out, p.y, *c);
}

// ---- Kernel rules; width, height and toY are passed but not needed ----

template <class Frame>
void replace_gray_key(const Pixel& in, Pixel& out, Int, Int, Int tolerance, Int fromY, Int fromU, Int fromV, Int,
                      Int toU, Int toV) {
    recolor<Frame>(in, out, [&](Yuv p) { return gray_key_match(p, tolerance, fromY, fromU, fromV, toU, toV); });
}

template <class Frame>
void replace_with_gray(const Pixel& in, Pixel& out, Int, Int, float fromAngle, float /*fromRadius*/,
                       float toleranceRad, Int, Int, Int, Int, Int toU, Int toV) {
    recolor<Frame>(in, out, [&](Yuv p) -> std::optional<Chroma> {
        if (!hue_matches(p, fromAngle, toleranceRad)) return std::nullopt;
        return Chroma{toU, toV};
    });
}

template <class Frame>
void replace_hue(const Pixel& in, Pixel& out, Int, Int, float fromAngle, float fromRadius, float toleranceRad,
                 float toAngle, float toRadius, Int, Int, Int, Int, Int, Int) {
    recolor<Frame>(in, out, [&](Yuv p) -> std::optional<Chroma> {
        if (!hue_matches(p, fromAngle, toleranceRad)) return std::nullopt;
        return turned_chroma(p, fromRadius, toAngle, toRadius);
    });
}

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case1, &replace_gray_key<RgbFrame>>
    ReplaceColor_Kernel_RGB_Case1{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case2, &replace_with_gray<RgbFrame>>
    ReplaceColor_Kernel_RGB_Case2{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case3, &replace_hue<RgbFrame>>
    ReplaceColor_Kernel_RGB_Case3{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case1, &replace_gray_key<YuvFrame>>
    ReplaceColor_Kernel_YUV_Case1{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case2, &replace_with_gray<YuvFrame>>
    ReplaceColor_Kernel_YUV_Case2{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case3, &replace_hue<YuvFrame>>
    ReplaceColor_Kernel_YUV_Case3{};

}  // namespace corvel::effects
