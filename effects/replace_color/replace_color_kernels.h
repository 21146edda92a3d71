// Recolouring of the pixels close to a key colour. Matching and recolouring
// happen in YUV (12-bit fixed point for RGB frames); a pixel's luma never
// changes. Three matching rules exist, chosen once per call on the host:
//   gray key:                     a box test on Y, U, V with a per-channel
//                                 blend towards the target chroma;
//   chromatic key, gray target:   a hue test, chroma set to the target's;
//   chromatic key and target:     a hue test, chroma turned to the target's
//                                 hue and scaled by the ratio of the radii.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "kernels/angles.h"
#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/pixel_words.h"
#include "kernels/simd.h"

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

// A gray key: a box test on Y, U and V, the chroma blended per channel by
// its distance. The luma test and the chroma test are a conjunction, so a
// pixel with the key's own luma meets the chroma test alone and one with the
// key's own chroma the luma test alone.
template <class D>
struct GrayKeyMatch {
    static constexpr bool kTestsLuma = true;
    DInt<D> tolerance, fromY, fromU, fromV, toU, toV;

    template <class Recolour>
    void operator()(const YuvOf<D>& p, Recolour&& recolour) const {
        const DInt<D> du = distance(p.u, fromU), dv = distance(p.v, fromV);
        when(tolerance > 0 && distance(p.y, fromY) <= tolerance && du <= tolerance && dv <= tolerance, [&] {
            recolour(ChromaOf<D>{toU + ((p.u - toU) * du) / tolerance, toV + ((p.v - toV) * dv) / tolerance});
        });
    }
    YuvOf<D> with_key_luma(DInt<D> u, DInt<D> v) const { return {fromY, u, v}; }
    YuvOf<D> with_key_chroma(DInt<D> y) const { return {y, fromU, fromV}; }
};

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

// A chromatic key tests the hue alone, which U and V decide.
template <class D>
struct HueMatch {
    static constexpr bool kTestsLuma = false;
    YuvOf<D> with_key_luma(DInt<D> u, DInt<D> v) const { return {0, u, v}; }
};

// Chromatic key, gray target: the target's chroma.
template <class D>
struct GrayTargetMatch : HueMatch<D> {
    DFloat<D> fromAngle, toleranceRad;
    DInt<D> toU, toV;

    template <class Recolour>
    void operator()(const YuvOf<D>& p, Recolour&& recolour) const {
        when(hue_matches<D>(p, fromAngle, toleranceRad), [&] { recolour(ChromaOf<D>{toU, toV}); });
    }
};

// Chromatic key and target: the chroma turned to the target's hue.
template <class D>
struct TurnedHueMatch : HueMatch<D> {
    DFloat<D> fromAngle, fromRadius, toleranceRad, toAngle, toRadius;

    template <class Recolour>
    void operator()(const YuvOf<D>& p, Recolour&& recolour) const {
        when(hue_matches<D>(p, fromAngle, toleranceRad),
             [&] { recolour(turned_chroma<D>(p, fromRadius, toAngle, toRadius)); });
    }
};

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
    recolor<D, Frame>(in, out, GrayKeyMatch<D>{tolerance, fromY, fromU, fromV, toU, toV});
}

template <class D, class Frame>
inline void replace_with_gray(const DPixel<D>& in, DPixel<D>& out, DInt<D>, DInt<D>, DFloat<D> fromAngle,
                       DFloat<D> /*fromRadius*/, DFloat<D> toleranceRad, DInt<D>, DInt<D>, DInt<D>, DInt<D>,
                       DInt<D> toU, DInt<D> toV) {
    recolor<D, Frame>(in, out, GrayTargetMatch<D>{{}, fromAngle, toleranceRad, toU, toV});
}

template <class D, class Frame>
inline void replace_hue(const DPixel<D>& in, DPixel<D>& out, DInt<D>, DInt<D>, DFloat<D> fromAngle, DFloat<D> fromRadius,
                 DFloat<D> toleranceRad, DFloat<D> toAngle, DFloat<D> toRadius, DInt<D>, DInt<D>, DInt<D>, DInt<D>,
                 DInt<D>, DInt<D>) {
    recolor<D, Frame>(in, out, TurnedHueMatch<D>{{}, fromAngle, fromRadius, toleranceRad, toAngle, toRadius});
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

// ---- Row bodies ----
//
// The match and the new chroma of a pixel depend on its U and V alone (and,
// for a gray key, on a separate luma test), so each body keeps a table over
// the 65536 chroma pairs of its run, filled the first time a pair comes by:
// the arc cosine of the hue test is taken once per pair, not per pixel.

namespace detail {

using kernels::Compute;

template <template <class> class M>
M<Compute> match_of(const brt::KernelContext& context);
template <>
inline GrayKeyMatch<Compute> match_of<GrayKeyMatch>(const brt::KernelContext& c) {
    using kernels::constant_argument;
    return {constant_argument<Int>(c, 4), constant_argument<Int>(c, 5), constant_argument<Int>(c, 6),
            constant_argument<Int>(c, 7), constant_argument<Int>(c, 9), constant_argument<Int>(c, 10)};
}
template <>
inline GrayTargetMatch<Compute> match_of<GrayTargetMatch>(const brt::KernelContext& c) {
    using kernels::constant_argument;
    return {{}, constant_argument<float>(c, 4), constant_argument<float>(c, 6), constant_argument<Int>(c, 11),
            constant_argument<Int>(c, 12)};
}
template <>
inline TurnedHueMatch<Compute> match_of<TurnedHueMatch>(const brt::KernelContext& c) {
    using kernels::constant_argument;
    return {{},
            constant_argument<float>(c, 4),
            constant_argument<float>(c, 5),
            constant_argument<float>(c, 6),
            constant_argument<float>(c, 7),
            constant_argument<float>(c, 8)};
}

using Chroma = ChromaOf<Compute>;

// A pixel's chroma pair u x 256 + v.
inline std::size_t chroma_pair(const YuvOf<Compute>& p) {
    return static_cast<std::size_t>(p.u.value()) << 8 | static_cast<std::size_t>(p.v.value());
}

// What each chroma pair becomes, in one word per pair so that the table
// stays in the cache: whether it matches (before a gray key's luma test) and
// its new chroma, which for matches within 15 bits sits in the word, for
// others in arrays beside it.
template <class Match>
class ChromaTable {
public:
    explicit ChromaTable(const Match& match) : match_(match), entries_(kPairs, kUnknown) {
        for (int y = 0; y < 256; ++y) {
            if constexpr (Match::kTestsLuma) {
                Chroma unused;
                lumaMasks_[y] = 0u - static_cast<std::uint32_t>(test(match_.with_key_chroma(y), unused));
            } else {
                lumaMasks_[y] = ~0u;
            }
        }
    }

    // The new chroma of pair `pair`, and a mask of all ones when it matches.
    [[gnu::always_inline]] std::uint32_t look_up(std::size_t pair, std::int32_t& u, std::int32_t& v) {
        std::uint32_t e = entries_[pair];
        if (e == kUnknown) e = fill(pair);
        if ((e & 3) == kWide) {
            u = wide_[2 * pair];
            v = wide_[2 * pair + 1];
        } else {
            u = static_cast<std::int32_t>(e) >> 17;
            v = static_cast<std::int32_t>(e << 15) >> 17;
        }
        return 0u - static_cast<std::uint32_t>((e & 3) >= kMatches);
    }
    std::uint32_t luma_mask(std::size_t y) const { return lumaMasks_[y]; }

private:
    static constexpr std::size_t kPairs = 256 * 256;
    // The low two bits of an entry.
    static constexpr std::uint32_t kUnknown = 0, kDiffers = 1, kMatches = 2, kWide = 3;

    bool test(const YuvOf<Compute>& p, Chroma& chroma) const {
        bool matches = false;
        match_(p, [&](const Chroma& c) {
            matches = true;
            chroma = c;
        });
        return matches;
    }

    [[gnu::noinline]] std::uint32_t fill(std::size_t pair) {
        Chroma c{0, 0};
        const bool matches = test(match_.with_key_luma(static_cast<std::int32_t>(pair >> 8),
                                                       static_cast<std::int32_t>(pair & 255)),
                                  c);
        const auto narrow = [](Int x) { return -16384 <= x.value() && x.value() < 16384; };
        std::uint32_t& e = entries_[pair];
        if (!matches) {
            e = kDiffers;
        } else if (narrow(c.u) && narrow(c.v)) {
            e = static_cast<std::uint32_t>(c.u.value()) << 17 | (static_cast<std::uint32_t>(c.v.value()) & 0x7FFF) << 2 |
                kMatches;
        } else {
            if (wide_.empty()) wide_.resize(2 * kPairs);
            wide_[2 * pair] = c.u.value();
            wide_[2 * pair + 1] = c.v.value();
            e = kWide;
        }
        return e;
    }

    Match match_;
    std::vector<std::uint32_t> entries_;
    std::vector<std::int32_t> wide_;
    std::array<std::uint32_t, 256> lumaMasks_{};
};

// Y, U and V of every pixel lie in 0..255: they are the channels of a YUV
// frame, or (RGB frames) the 12-bit conversion of 8-bit R, G and B, which
// gives 16..240. A pair is u x 256 + v.
template <class Frame>
[[gnu::always_inline]] inline void read_run_impl(const std::uint8_t* in, std::int32_t* lumas, std::int32_t* pairs,
                                                 std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const YuvOf<Compute> p = Frame::template read<Compute>(kernels::load_pixel(in, k));
        lumas[k] = p.y.value();
        pairs[k] = (p.u << 8 | p.v).value();
    }
}

// Every pixel recoloured, and the recoloured one kept where its mask is set:
// matches follow no pattern a branch could predict.
template <class Frame>
[[gnu::always_inline]] inline void write_run_impl(const std::uint8_t* in, const std::int32_t* lumas,
                                                  const std::int32_t* us, const std::int32_t* vs,
                                                  const std::uint32_t* masks, std::uint8_t* out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t word = kernels::load_word(in, k);
        Pixel recoloured = kernels::pixel_of_word(word);
        Frame::template write<Compute>(recoloured, lumas[k], Chroma{us[k], vs[k]});
        kernels::store_word(out, k, (kernels::word_of_pixel(recoloured) & masks[k]) | (word & ~masks[k]));
    }
}

#define CORVEL_READ_RUN_PARAMS (const std::uint8_t* in, std::int32_t* lumas, std::int32_t* pairs, std::size_t n)
#define CORVEL_WRITE_RUN_PARAMS                                                                             \
    (const std::uint8_t* in, const std::int32_t* lumas, const std::int32_t* us, const std::int32_t* vs, \
     const std::uint32_t* masks, std::uint8_t* out, std::size_t n)
CORVEL_SIMD_CLONES(read_rgb_run, read_run_impl<RgbFrame>, CORVEL_READ_RUN_PARAMS, (in, lumas, pairs, n))
CORVEL_SIMD_CLONES(read_yuv_run, read_run_impl<YuvFrame>, CORVEL_READ_RUN_PARAMS, (in, lumas, pairs, n))
CORVEL_SIMD_CLONES(write_rgb_run, write_run_impl<RgbFrame>, CORVEL_WRITE_RUN_PARAMS, (in, lumas, us, vs, masks, out, n))
CORVEL_SIMD_CLONES(write_yuv_run, write_run_impl<YuvFrame>, CORVEL_WRITE_RUN_PARAMS, (in, lumas, us, vs, masks, out, n))
#undef CORVEL_READ_RUN_PARAMS
#undef CORVEL_WRITE_RUN_PARAMS

template <class Frame>
struct RunLoops {
    static constexpr auto read = &read_rgb_run;
    static constexpr auto write = &write_rgb_run;
};
template <>
struct RunLoops<YuvFrame> {
    static constexpr auto read = &read_yuv_run;
    static constexpr auto write = &write_yuv_run;
};

// Runs of pixels: their lumas and pairs, the pairs looked up and the table's
// answers set beside the pixels, the pixels written.
template <class Frame, template <class> class M>
void recolor_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first >= end) return;
    ChromaTable<M<Compute>> table(match_of<M>(context));
    const auto* in = reinterpret_cast<const std::uint8_t*>(context.argument(0).elements);
    auto* out = reinterpret_cast<std::uint8_t*>(context.argument(1).elements);
    constexpr std::size_t kRun = 512;
    std::array<std::int32_t, kRun> lumas, pairs, us, vs;
    std::array<std::uint32_t, kRun> masks;
    for (std::size_t start = first; start < end; start += kRun) {
        const std::size_t n = std::min(kRun, end - start);
        RunLoops<Frame>::read(in + 4 * start, lumas.data(), pairs.data(), n);
        for (std::size_t k = 0; k < n; ++k) {
            masks[k] = table.look_up(static_cast<std::size_t>(pairs[k]), us[k], vs[k]) &
                       table.luma_mask(static_cast<std::size_t>(lumas[k]));
        }
        RunLoops<Frame>::write(in + 4 * start, lumas.data(), us.data(), vs.data(), masks.data(), out + 4 * start, n);
    }
}

template <class Frame, template <class> class M>
inline constexpr brook::CpuBody kRecolorRows = &recolor_rows<Frame, M>;

}  // namespace detail

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case1, ReplaceGrayKey<RgbFrame>{}, detail::kRecolorRows<RgbFrame, GrayKeyMatch>>
    ReplaceColor_Kernel_RGB_Case1{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case2, ReplaceWithGray<RgbFrame>{}, detail::kRecolorRows<RgbFrame, GrayTargetMatch>>
    ReplaceColor_Kernel_RGB_Case2{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case3, ReplaceHue<RgbFrame>{}, detail::kRecolorRows<RgbFrame, TurnedHueMatch>>
    ReplaceColor_Kernel_RGB_Case3{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case1, ReplaceGrayKey<YuvFrame>{}, detail::kRecolorRows<YuvFrame, GrayKeyMatch>>
    ReplaceColor_Kernel_YUV_Case1{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case2, ReplaceWithGray<YuvFrame>{}, detail::kRecolorRows<YuvFrame, GrayTargetMatch>>
    ReplaceColor_Kernel_YUV_Case2{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case3, ReplaceHue<YuvFrame>{}, detail::kRecolorRows<YuvFrame, TurnedHueMatch>>
    ReplaceColor_Kernel_YUV_Case3{};

}  // namespace corvel::effects
