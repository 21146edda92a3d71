// Recolouring of the pixels close to a key colour. Matching and recolouring
// happen in YUV (12-bit fixed point for RGB frames); a pixel's luma never
// changes. Three matching rules exist, chosen once per call on the host:
//   gray key:                     a box test on Y, U, V with a per-channel
//                                 blend towards the target chroma;
//   chromatic key, gray target:   a hue test, chroma set to the target's;
//   chromatic key and target:     a hue test, chroma turned to the target's
//                                 hue and scaled by the ratio of the radii.
#pragma once

#include <type_traits>

#include "kernels/angles.h"
#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::DBool;
using kernels::DFloat;
using kernels::DInt;
using kernels::DPixel;
using kernels::Pixel;

template <class D>
struct YuvOf {
    DInt<D> y, u, v;
};
template <class D>
struct ChromaOf {
    DInt<D> u, v;
};

template <class I>
inline I distance(const I& a, const std::type_identity_t<I>& b) {
    const I d = a - b;
    return select(d < 0, -d, d);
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

// ---- Matching rules: each calls recolour(new chroma) for a matching pixel ----

template <class D, class Recolour>
inline void gray_key_match(const YuvOf<D>& p, DInt<D> tolerance, DInt<D> fromY, DInt<D> fromU, DInt<D> fromV, DInt<D> toU,
                    DInt<D> toV, Recolour&& recolour) {
    const DInt<D> du = distance(p.u, fromU), dv = distance(p.v, fromV);
    when(tolerance > 0 && distance(p.y, fromY) <= tolerance && du <= tolerance && dv <= tolerance, [&] {
        recolour(ChromaOf<D>{toU + ((p.u - toU) * du) / tolerance, toV + ((p.v - toV) * dv) / tolerance});
    });
}

// A pixel without chroma has no hue (0 / 0) and never matches. The
// difference is folded by subtracting pi, not by taking 2 pi - d.
template <class D>
inline DBool<D> hue_matches(const YuvOf<D>& p, DFloat<D> fromAngle, DFloat<D> toleranceRad) {
    using F = DFloat<D>;
    const F u = to_float(p.u - 128), v = to_float(p.v - 128);
    const F r = sqrt_f(u * u + v * v);
    F theta = acos_f(v / r);
    theta = select(u < 0.0f, -theta, theta);
    F d = fabs_f(theta - fromAngle);
    d = select(d > kernels::kPi, d - kernels::kPi, d);
    return toleranceRad >= d;
}

template <class D>
inline ChromaOf<D> turned_chroma(const YuvOf<D>& p, DFloat<D> fromRadius, DFloat<D> toAngle, DFloat<D> toRadius) {
    using F = DFloat<D>;
    const DInt<D> du = p.u - 128, dv = p.v - 128;
    const F rho = sqrt_f(to_float(du * du) + to_float(dv * dv));
    const F scaled = toRadius * rho / fromRadius;
    return {to_int(128.0f + scaled * sin_f(toAngle)), to_int(128.0f + scaled * cos_f(toAngle))};
}

// ---- Frame kinds ----

struct RgbFrame {
    template <class D>
    static YuvOf<D> read(const DPixel<D>& p) {
        using I = DInt<D>;
        const I b = p[0], g = p[1], r = p[2];
        return {kernels::studio_luma(r, g, b), (r * -606 - g * 1192 + b * 1798 + 526336) >> 12,
                (r * 1798 - g * 1507 - b * 291 + 526336) >> 12};
    }
    // Only the final R, G, B are clamped.
    template <class D>
    static void write(DPixel<D>& out, const DInt<D>& y, const ChromaOf<D>& c) {
        using I = DInt<D>;
        const I luma = (y - 16) * 4768;
        const I u = c.u - 128, v = c.v - 128;
        out[0] = to_u8(clamp((luma + u * 8266 + 2048) >> 12, 0, 255));
        out[1] = to_u8(clamp((luma - u * 1602 - v * 3330 + 2048) >> 12, 0, 255));
        out[2] = to_u8(clamp((luma + v * 6537 + 2048) >> 12, 0, 255));
    }
};

struct YuvFrame {
    template <class D>
    static YuvOf<D> read(const DPixel<D>& p) {
        return {p[2], p[1], p[0]};
    }
    template <class D>
    static void write(DPixel<D>& out, const DInt<D>& /*y*/, const ChromaOf<D>& c) {
        out[0] = to_u8(clamp(c.v, 0, 255));
        out[1] = to_u8(clamp(c.u, 0, 255));
    }
};

// A pixel that does not match is copied, channel 3 included; a matching one
// keeps its luma and channel 3. match(p, recolour) calls recolour with the
// new chroma of a matching pixel.
template <class D, class Frame, class Match>
inline void recolor(const DPixel<D>& in, DPixel<D>& out, Match&& match) {
    out = in;
    const YuvOf<D> p = Frame::template read<D>(in);
    match(p, [&](const ChromaOf<D>& c) { Frame::template write<D>(out, p.y, c); });
}

// ---- Kernel rules; width, height and toY are passed but not needed ----

template <class D, class Frame>
inline void replace_gray_key(const DPixel<D>& in, DPixel<D>& out, DInt<D>, DInt<D>, DInt<D> tolerance, DInt<D> fromY,
                      DInt<D> fromU, DInt<D> fromV, DInt<D>, DInt<D> toU, DInt<D> toV) {
    recolor<D, Frame>(in, out, [&](const YuvOf<D>& p, const auto& recolour) {
        gray_key_match<D>(p, tolerance, fromY, fromU, fromV, toU, toV, recolour);
    });
}

template <class D, class Frame>
inline void replace_with_gray(const DPixel<D>& in, DPixel<D>& out, DInt<D>, DInt<D>, DFloat<D> fromAngle,
                       DFloat<D> /*fromRadius*/, DFloat<D> toleranceRad, DInt<D>, DInt<D>, DInt<D>, DInt<D>,
                       DInt<D> toU, DInt<D> toV) {
    recolor<D, Frame>(in, out, [&](const YuvOf<D>& p, const auto& recolour) {
        when(hue_matches<D>(p, fromAngle, toleranceRad), [&] { recolour(ChromaOf<D>{toU, toV}); });
    });
}

template <class D, class Frame>
inline void replace_hue(const DPixel<D>& in, DPixel<D>& out, DInt<D>, DInt<D>, DFloat<D> fromAngle, DFloat<D> fromRadius,
                 DFloat<D> toleranceRad, DFloat<D> toAngle, DFloat<D> toRadius, DInt<D>, DInt<D>, DInt<D>, DInt<D>,
                 DInt<D>, DInt<D>) {
    recolor<D, Frame>(in, out, [&](const YuvOf<D>& p, const auto& recolour) {
        when(hue_matches<D>(p, fromAngle, toleranceRad),
             [&] { recolour(turned_chroma<D>(p, fromRadius, toAngle, toRadius)); });
    });
}

template <class Frame>
struct ReplaceGrayKey {
    template <class D>
    static constexpr auto of = &replace_gray_key<D, Frame>;
};
template <class Frame>
struct ReplaceWithGray {
    template <class D>
    static constexpr auto of = &replace_with_gray<D, Frame>;
};
template <class Frame>
struct ReplaceHue {
    template <class D>
    static constexpr auto of = &replace_hue<D, Frame>;
};

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case1, ReplaceGrayKey<RgbFrame>{}>
    ReplaceColor_Kernel_RGB_Case1{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case2, ReplaceWithGray<RgbFrame>{}>
    ReplaceColor_Kernel_RGB_Case2{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case3, ReplaceHue<RgbFrame>{}>
    ReplaceColor_Kernel_RGB_Case3{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case1, ReplaceGrayKey<YuvFrame>{}>
    ReplaceColor_Kernel_YUV_Case1{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case2, ReplaceWithGray<YuvFrame>{}>
    ReplaceColor_Kernel_YUV_Case2{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case3, ReplaceHue<YuvFrame>{}>
    ReplaceColor_Kernel_YUV_Case3{};

}  // namespace corvel::effects
