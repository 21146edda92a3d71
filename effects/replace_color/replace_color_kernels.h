// Recolouring of the pixels close to a key colour. Matching and recolouring
// happen in YUV (12-bit fixed point for RGB frames); a pixel's luma never
// changes. Three matching rules exist, chosen once per call on the host:
//   gray key:                     a box test on Y, U, V with a per-channel
//                                 blend towards the target chroma;
//   chromatic key, gray target:   a hue test, chroma set to the target's;
//   chromatic key and target:     a hue test, chroma turned to the target's
//                                 hue and scaled by the ratio of the radii.
// The rules are the reference; the row bodies (at the end) look the match
// and the new chroma up in tables the rules fill once per call.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "kernels/angles.h"
#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/row_loops.h"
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
// its distance.
template <class D>
struct GrayKeyMatch {
    DInt<D> tolerance, fromY, fromU, fromV, toU, toV;

    template <class Recolour>
    void operator()(const YuvOf<D>& p, Recolour&& recolour) const {
        const DInt<D> du = distance(p.u, fromU), dv = distance(p.v, fromV);
        when(tolerance > 0 && distance(p.y, fromY) <= tolerance && du <= tolerance && dv <= tolerance, [&] {
            recolour(ChromaOf<D>{toU + ((p.u - toU) * du) / tolerance, toV + ((p.v - toV) * dv) / tolerance});
        });
    }
};

// The cosine of a chroma's hue angle, v / r, and u, whose sign is the
// angle's. A pixel without chroma has no hue (0 / 0).
template <class D>
struct HueCosineOf {
    DFloat<D> u, cosine;
};
template <class D>
inline HueCosineOf<D> hue_cosine(const YuvOf<D>& p) {
    using F = DFloat<D>;
    const F u = to_float(p.u - 128), v = to_float(p.v - 128);
    const F r = sqrt_f(u * u + v * v);
    return {u, v / r};
}

template <class D>
inline DFloat<D> signed_hue(DFloat<D> cosine, DFloat<D> u) {
    DFloat<D> theta = acos_f(cosine);
    theta = select(u < 0.0f, -theta, theta);
    return theta;
}

// The difference is folded by subtracting pi, not by taking 2 pi - d.
template <class D>
inline DBool<D> hue_difference_matches(DFloat<D> theta, DFloat<D> fromAngle, DFloat<D> toleranceRad) {
    DFloat<D> d = fabs_f(theta - fromAngle);
    d = select(d > kernels::kPi, d - kernels::kPi, d);
    return toleranceRad >= d;
}

// A pixel without chroma never matches.
template <class D>
inline DBool<D> hue_matches(const YuvOf<D>& p, DFloat<D> fromAngle, DFloat<D> toleranceRad) {
    const HueCosineOf<D> h = hue_cosine<D>(p);
    return hue_difference_matches<D>(signed_hue<D>(h.cosine, h.u), fromAngle, toleranceRad);
}

// The chroma at the target's hue: sine() and cosine() give the sine and
// cosine of the target's angle.
template <class D, class Sine, class Cosine>
inline ChromaOf<D> turned_chroma_with(const YuvOf<D>& p, DFloat<D> fromRadius, DFloat<D> toRadius, Sine&& sine,
                                      Cosine&& cosine) {
    using F = DFloat<D>;
    const DInt<D> du = p.u - 128, dv = p.v - 128;
    const F rho = sqrt_f(to_float(du * du) + to_float(dv * dv));
    const F scaled = toRadius * rho / fromRadius;
    return {to_int(128.0f + scaled * sine()),
            to_int(128.0f + scaled * cosine())};
}

template <class D>
inline ChromaOf<D> turned_chroma(const YuvOf<D>& p, DFloat<D> fromRadius, DFloat<D> toAngle, DFloat<D> toRadius) {
    return turned_chroma_with<D>(p, fromRadius, toRadius, [&] { return sin_f(toAngle); },
                                 [&] { return cos_f(toAngle); });
}

// Chromatic key, gray target: the target's chroma.
template <class D>
struct GrayTargetMatch {
    DFloat<D> fromAngle, toleranceRad;
    DInt<D> toU, toV;

    template <class Recolour>
    void operator()(const YuvOf<D>& p, Recolour&& recolour) const {
        when(hue_matches<D>(p, fromAngle, toleranceRad), [&] { recolour(ChromaOf<D>{toU, toV}); });
    }
};

// Chromatic key and target: the chroma turned to the target's hue.
template <class D>
struct TurnedHueMatch {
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
    recolor<D, Frame>(in, out, GrayTargetMatch<D>{fromAngle, toleranceRad, toU, toV});
}

template <class D, class Frame>
inline void replace_hue(const DPixel<D>& in, DPixel<D>& out, DInt<D>, DInt<D>, DFloat<D> fromAngle, DFloat<D> fromRadius,
                 DFloat<D> toleranceRad, DFloat<D> toAngle, DFloat<D> toRadius, DInt<D>, DInt<D>, DInt<D>, DInt<D>,
                 DInt<D>, DInt<D>) {
    recolor<D, Frame>(in, out, TurnedHueMatch<D>{fromAngle, fromRadius, toleranceRad, toAngle, toRadius});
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

namespace detail {

using kernels::Compute;
using kernels::constant_argument;
using Chroma = ChromaOf<Compute>;

// The word of `pixel` recoloured to chroma c where `mask` is all ones, as it
// stands where it is 0: matches follow no pattern a branch could predict.
template <class Frame>
[[gnu::always_inline]] inline std::uint32_t recoloured_word(std::uint32_t word, Int y, const Chroma& c,
                                                            std::uint32_t mask) {
    Pixel recoloured = kernels::pixel_of_word(word);
    Frame::template write<Compute>(recoloured, y, c);
    return (kernels::word_of(recoloured) & mask) | (word & ~mask);
}

// The pixels of a run of the row bodies.
inline constexpr std::size_t kRunLength = 512;

// -- Gray key --
//
// The test is a conjunction of a luma, a U and a V test, and the new U and V
// depend on U and V alone; so the rule, run on a pixel that has the key's
// values in all channels but one, gives that channel's part: a table of 256
// entries per channel.
class GrayKeyLookup {
public:
    explicit GrayKeyLookup(const brt::KernelContext& context) {
        const GrayKeyMatch<Compute> match{constant_argument<Int>(context, 4), constant_argument<Int>(context, 5),
                                          constant_argument<Int>(context, 6), constant_argument<Int>(context, 7),
                                          constant_argument<Int>(context, 9), constant_argument<Int>(context, 10)};
        for (std::int32_t c = 0; c < 256; ++c) {
            Chroma ignored, fromU, fromV;
            yMask_[c] = test(match, {c, match.fromU, match.fromV}, ignored);
            uMask_[c] = test(match, {match.fromY, c, match.fromV}, fromU);
            vMask_[c] = test(match, {match.fromY, match.fromU, c}, fromV);
            u_[c] = fromU.u.value();
            v_[c] = fromV.v.value();
        }
    }

    // For each pixel of a run: a mask of all ones when it matches, and its
    // new chroma in place of its U and V.
    void look_up(const std::int32_t* ys, std::int32_t* us, std::int32_t* vs, std::uint32_t* masks,
                 std::size_t n) const {
        for (std::size_t k = 0; k < n; ++k) {
            const auto y = static_cast<std::size_t>(ys[k]), u = static_cast<std::size_t>(us[k]),
                       v = static_cast<std::size_t>(vs[k]);
            masks[k] = yMask_[y] & uMask_[u] & vMask_[v];
            us[k] = u_[u];
            vs[k] = v_[v];
        }
    }

private:
    static std::uint32_t test(const GrayKeyMatch<Compute>& match, const YuvOf<Compute>& p, Chroma& chroma) {
        std::uint32_t mask = 0;
        chroma = {0, 0};
        match(p, [&](const Chroma& c) {
            mask = ~0u;
            chroma = c;
        });
        return mask;
    }

    std::array<std::uint32_t, 256> yMask_, uMask_, vMask_;
    std::array<std::int32_t, 256> u_, v_;
};

// Y, U and V of every pixel lie in 0..255: they are the channels of a YUV
// frame, or (RGB frames) the 12-bit conversion of 8-bit R, G and B, which
// gives 16..240. The lookups index their tables by them.
template <class Frame>
[[gnu::always_inline]] inline void read_run_impl(const std::uint8_t* in, std::int32_t* ys, std::int32_t* us,
                                                 std::int32_t* vs, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const YuvOf<Compute> p = Frame::template read<Compute>(kernels::load_pixel(in, k));
        ys[k] = p.y.value();
        us[k] = p.u.value();
        vs[k] = p.v.value();
    }
}

template <class Frame>
[[gnu::always_inline]] inline void write_run_impl(const std::uint8_t* in, const std::int32_t* ys,
                                                  const std::int32_t* us, const std::int32_t* vs,
                                                  const std::uint32_t* masks, std::uint8_t* out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        kernels::store_word(out, k,
                            recoloured_word<Frame>(kernels::load_word(in, k), ys[k], Chroma{us[k], vs[k]}, masks[k]));
}

#define CORVEL_READ_RUN_PARAMS \
    (const std::uint8_t* in, std::int32_t* ys, std::int32_t* us, std::int32_t* vs, std::size_t n)
#define CORVEL_WRITE_RUN_PARAMS                                                                          \
    (const std::uint8_t* in, const std::int32_t* ys, const std::int32_t* us, const std::int32_t* vs, \
     const std::uint32_t* masks, std::uint8_t* out, std::size_t n)
CORVEL_SIMD_CLONES(read_rgb_run, read_run_impl<RgbFrame>, CORVEL_READ_RUN_PARAMS, (in, ys, us, vs, n))
CORVEL_SIMD_CLONES(read_yuv_run, read_run_impl<YuvFrame>, CORVEL_READ_RUN_PARAMS, (in, ys, us, vs, n))
CORVEL_SIMD_CLONES(write_rgb_run, write_run_impl<RgbFrame>, CORVEL_WRITE_RUN_PARAMS, (in, ys, us, vs, masks, out, n))
CORVEL_SIMD_CLONES(write_yuv_run, write_run_impl<YuvFrame>, CORVEL_WRITE_RUN_PARAMS, (in, ys, us, vs, masks, out, n))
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

// Runs of pixels: their channels, the lookup's answers, the pixels written.
template <class Frame, class Lookup>
void recolor_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first >= end) return;
    Lookup lookup(context);
    const auto* in = reinterpret_cast<const std::uint8_t*>(context.argument(0).elements);
    auto* out = reinterpret_cast<std::uint8_t*>(context.argument(1).elements);
    std::array<std::int32_t, kRunLength> ys, us, vs;
    std::array<std::uint32_t, kRunLength> masks;
    for (std::size_t start = first; start < end; start += kRunLength) {
        const std::size_t n = std::min(kRunLength, end - start);
        RunLoops<Frame>::read(in + 4 * start, ys.data(), us.data(), vs.data(), n);
        lookup.look_up(ys.data(), us.data(), vs.data(), masks.data(), n);
        RunLoops<Frame>::write(in + 4 * start, ys.data(), us.data(), vs.data(), masks.data(), out + 4 * start, n);
    }
}

// -- Chromatic key --
//
// The hue test depends on the cosine v / r of the pixel's hue and the sign
// of u alone. For either sign the angle is a monotone function of the cosine
// (the arc cosine, rounded, then negated or not), the difference to the key
// is monotone in the angle, and on each of the four stretches where the
// difference lies below -pi, in [-pi, 0), in [0, pi] or above pi the test
// holds towards one end only. So the matching cosines of each sign form at
// most four intervals, which bisection over the floats of [-1, 1] finds with
// the rule's own functions; the pixels then need the cosine alone, no arc
// cosine.

// A float's place in the order of the floats, -0 and +0 together.
inline std::int32_t float_key(float f) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    const auto magnitude = static_cast<std::int32_t>(bits & 0x7FFFFFFFu);
    return bits >> 31 ? -magnitude : magnitude;
}
inline float key_float(std::int32_t key) {
    return key < 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(-key) | 0x80000000u)
                   : std::bit_cast<float>(static_cast<std::uint32_t>(key));
}

// The first key of [low, high] where `holds`, which is false and then true
// along the keys; high + 1 when it holds nowhere.
template <class Test>
std::int32_t first_key(std::int32_t low, std::int32_t high, Test&& holds) {
    std::int64_t lo = low, hi = std::int64_t{high} + 1;
    while (lo < hi) {
        const std::int64_t middle = lo + (hi - lo) / 2;
        if (holds(static_cast<std::int32_t>(middle))) {
            hi = middle;
        } else {
            lo = middle + 1;
        }
    }
    return static_cast<std::int32_t>(lo);
}

struct HueIntervals {
    // Interval i of the pixels with u >= 0 at i, of those with u < 0 at 4 + i;
    // an empty one runs from +inf to -inf.
    std::array<float, 8> low, high;

    bool contains(float cosine, bool negative) const {
        bool inside = false;
        for (int i = 0; i < 4; ++i) {
            const float lo = pick(negative, low[4 + i], low[i]);
            const float hi = pick(negative, high[4 + i], high[i]);
            inside = inside | ((cosine >= lo) & (cosine <= hi));
        }
        return inside;
    }
};

inline HueIntervals hue_intervals(float fromAngle, float toleranceRad) {
    HueIntervals h;
    h.low.fill(std::numeric_limits<float>::infinity());
    h.high.fill(-std::numeric_limits<float>::infinity());
    if (std::isnan(fromAngle)) return h;  // every difference is NaN
    const std::int32_t firstKey = float_key(-1.0f), lastKey = float_key(1.0f);
    for (int negative = 0; negative < 2; ++negative) {
        const float u = negative ? -1.0f : 1.0f;
        const auto angle = [&](std::int32_t key) { return signed_hue<Compute>(key_float(key), u); };
        const auto matches = [&](std::int32_t key) {
            return hue_difference_matches<Compute>(angle(key), fromAngle, toleranceRad);
        };
        // The stretch of the difference, numbered to grow with the key.
        const auto stretch = [&](std::int32_t key) {
            const float d = angle(key) - fromAngle;
            const int n = d < -kernels::kPi ? 0 : d < 0.0f ? 1 : d <= kernels::kPi ? 2 : 3;
            return negative ? n : 3 - n;
        };
        std::int32_t start = firstKey;
        for (int i = 0; i < 4; ++i) {
            const std::int32_t last =
                i == 3 ? lastKey : first_key(start, lastKey, [&](std::int32_t k) { return stretch(k) > i; }) - 1;
            if (start > last) continue;
            const bool atStart = matches(start), atLast = matches(last);
            std::int32_t from = start, to = last;
            if (atStart && !atLast) {
                to = first_key(start, last, [&](std::int32_t k) { return !matches(k); }) - 1;
            } else if (!atStart && atLast) {
                from = first_key(start, last, matches);
            }
            if (atStart || atLast) {
                h.low[4 * negative + i] = key_float(from);
                h.high[4 * negative + i] = key_float(to);
            }
            start = last + 1;
        }
    }
    return h;
}

// The new chroma of a matching pixel.
struct TargetChroma {
    std::int32_t u, v;
    Chroma operator()(const YuvOf<Compute>&) const { return {u, v}; }
};
struct TurnedChroma {
    float fromRadius, toRadius, sine, cosine;
    Chroma operator()(const YuvOf<Compute>& p) const {
        return turned_chroma_with<Compute>(p, fromRadius, toRadius, [&] { return sine; }, [&] { return cosine; });
    }
};

// Constants: fromAngle 4, toleranceRad 6, and for a gray target toU 11 and
// toV 12, for a chromatic one fromRadius 5, toAngle 7 and toRadius 8.
inline TargetChroma new_chroma_of(const brt::KernelContext& c, TargetChroma*) {
    return {constant_argument<Int>(c, 11).value(), constant_argument<Int>(c, 12).value()};
}
inline TurnedChroma new_chroma_of(const brt::KernelContext& c, TurnedChroma*) {
    const float toAngle = constant_argument<float>(c, 7);
    return {constant_argument<float>(c, 5), constant_argument<float>(c, 8), sin_f(toAngle), cos_f(toAngle)};
}

// What each chroma pair u x 256 + v becomes, worked out the first time a
// run holds the pair; the pairs new to a run are worked out together, one
// after another, so that their square roots and divisions overlap. One word
// per pair, so that the table stays in the cache: whether it matches, and
// its new chroma, which for matches within 15 bits sits in the word, for
// others in arrays beside it.
template <class NewChroma>
class HueLookup {
public:
    explicit HueLookup(const brt::KernelContext& context)
        : hue_(hue_intervals(constant_argument<float>(context, 4), constant_argument<float>(context, 6))),
          newChroma_(new_chroma_of(context, static_cast<NewChroma*>(nullptr))),
          entries_(kPairs, kUnknown) {}

    // For each pixel of a run: a mask of all ones when it matches, and its
    // new chroma in place of its U and V. Pixels of pairs new to the run wait
    // until those pairs are worked out.
    void look_up(const std::int32_t*, std::int32_t* us, std::int32_t* vs, std::uint32_t* masks, std::size_t n) {
        std::array<std::uint16_t, kRunLength> fresh, waiting;
        std::size_t freshCount = 0, waitingCount = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t pair = pair_of(us[k], vs[k]);
            const std::uint32_t e = entries_[pair];
            if (e == kUnknown) {
                entries_[pair] = kPending;
                fresh[freshCount++] = static_cast<std::uint16_t>(pair);
            }
            if (e == kUnknown || e == kPending) {
                waiting[waitingCount++] = static_cast<std::uint16_t>(k);
            } else {
                masks[k] = answer(e, pair, us[k], vs[k]);
            }
        }
        for (std::size_t i = 0; i < freshCount; ++i) entries_[fresh[i]] = entry_of(fresh[i]);
        for (std::size_t i = 0; i < waitingCount; ++i) {
            const std::size_t k = waiting[i], pair = pair_of(us[k], vs[k]);
            masks[k] = answer(entries_[pair], pair, us[k], vs[k]);
        }
    }

private:
    static constexpr std::size_t kPairs = 256 * 256;
    // The low two bits of an entry; a pair being prepared is pending.
    static constexpr std::uint32_t kUnknown = 0, kDiffers = 1, kMatches = 2, kWide = 3, kPending = 4;

    static std::size_t pair_of(std::int32_t u, std::int32_t v) {
        return static_cast<std::size_t>(u) << 8 | static_cast<std::size_t>(v);
    }

    std::uint32_t answer(std::uint32_t e, std::size_t pair, std::int32_t& u, std::int32_t& v) const {
        if ((e & 3) == kWide) {
            u = wide_[2 * pair];
            v = wide_[2 * pair + 1];
        } else {
            u = static_cast<std::int32_t>(e) >> 17;
            v = static_cast<std::int32_t>(e << 15) >> 17;
        }
        return 0u - static_cast<std::uint32_t>((e & 3) >= kMatches);
    }

    std::uint32_t entry_of(std::size_t pair) {
        const YuvOf<Compute> p{0, static_cast<std::int32_t>(pair >> 8), static_cast<std::int32_t>(pair & 255)};
        const HueCosineOf<Compute> h = hue_cosine<Compute>(p);
        if (!hue_.contains(h.cosine, h.u < 0.0f)) return kDiffers;
        const Chroma c = newChroma_(p);
        const auto narrow = [](Int x) { return -16384 <= x.value() && x.value() < 16384; };
        if (narrow(c.u) && narrow(c.v)) {
            return static_cast<std::uint32_t>(c.u.value()) << 17 | (static_cast<std::uint32_t>(c.v.value()) & 0x7FFFu) << 2 |
                   kMatches;
        }
        if (wide_.empty()) wide_.resize(2 * kPairs);
        wide_[2 * pair] = c.u.value();
        wide_[2 * pair + 1] = c.v.value();
        return kWide;
    }

    HueIntervals hue_;
    NewChroma newChroma_;
    std::vector<std::uint32_t> entries_;
    std::vector<std::int32_t> wide_;
};

}  // namespace detail

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case1, ReplaceGrayKey<RgbFrame>{},
                        &detail::recolor_rows<RgbFrame, detail::GrayKeyLookup>>
    ReplaceColor_Kernel_RGB_Case1{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case2, ReplaceWithGray<RgbFrame>{},
                        &detail::recolor_rows<RgbFrame, detail::HueLookup<detail::TargetChroma>>>
    ReplaceColor_Kernel_RGB_Case2{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_RGB_Case3, ReplaceHue<RgbFrame>{},
                        &detail::recolor_rows<RgbFrame, detail::HueLookup<detail::TurnedChroma>>>
    ReplaceColor_Kernel_RGB_Case3{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case1, ReplaceGrayKey<YuvFrame>{},
                        &detail::recolor_rows<YuvFrame, detail::GrayKeyLookup>>
    ReplaceColor_Kernel_YUV_Case1{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case2, ReplaceWithGray<YuvFrame>{},
                        &detail::recolor_rows<YuvFrame, detail::HueLookup<detail::TargetChroma>>>
    ReplaceColor_Kernel_YUV_Case2{};
inline constexpr Kernel<KernelId::ReplaceColor_Kernel_YUV_Case3, ReplaceHue<YuvFrame>{},
                        &detail::recolor_rows<YuvFrame, detail::HueLookup<detail::TurnedChroma>>>
    ReplaceColor_Kernel_YUV_Case3{};

}  // namespace corvel::effects
