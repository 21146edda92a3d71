// PenInk: a 13-tap unsharp mask sharpens the frame, a colour dodge with the
// heavily blurred negative lightens flat areas and keeps dark strokes, and
// every pixel is rebuilt in hue-lightness-saturation space from the hue and
// saturation of the sharpened frame and a lightness taken from the dodge
// through a threshold table. The blur weights, their 16.16 form and a table
// of weight x value products are built by small kernels in every call (the
// raw weights of the chain's constants are copied from a table the rule
// filled once).
//
// Frames are packed RGB pixels: blue in bits 0-7, green 8-15, red 16-23.
//
// The rules are the reference. The row bodies of the unsharp mask's two
// passes sum the product table straight from per-row channel arrays, as
// the products of float scales where its rows are those; the per-pixel
// steps work tone tables of the chain's shape out instead of reading them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "kernels/box_blur.h"
#include "kernels/color_conversion.h"
#include "kernels/row_loops.h"
#include "kernels/element_types.h"
#include "kernels/hls.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"
#include "kernels/small_quotient.h"

namespace corvel::effects {

using kernels::Axis;
using kernels::Channels;
using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPosition;
using kernels::Gather;
using kernels::Position;

// The constants of the chain.
inline constexpr Int kPenInkTaps = 13;
inline constexpr float kPenInkCutOff = 6.0f;
inline constexpr float kPenInkShape = 3.0f;
inline constexpr Int kPenInkNegativeRadius = 60;
inline constexpr Int kPenInkAmount = 262144;  // 4.0 in 16.16
inline constexpr Int kPenInkThreshold = 0;
inline constexpr Int kPenInkToneInHigh = 255;
inline constexpr Int kPenInkToneOutLow = 0;
inline constexpr Int kPenInkToneOutHigh = 225;
inline constexpr Int kPenInkProductRow = 256;  // product table entries per tap

// The weight curve exp(-sqrt(x) / (2 sqrt(shape))).
template <class F>
inline F weight_curve(const F& x, const F& shape) {
    return exp_f(-sqrt_f(x) / (2.0f * sqrt_f(shape)));
}

// Raw weight of tap i: the mean of the curve over the tap's unit interval,
// sampled every 0.02. The centre tap averages its 51 samples from 0.5 on;
// the others sum the samples up to the cut-off and divide by 50 whatever
// their number, so the outermost taps get half a weight.
template <class D = kernels::Compute>
inline void tap_weight(DPosition<D> at, DFloat<D>& weight, DInt<D> taps, DFloat<D> cutOff, DFloat<D> shape) {
    using I = DInt<D>;
    using F = DFloat<D>;
    constexpr float kStep = 0.02f;
    const I centre = taps / 2;
    const I k = select(at.x < centre, centre - at.x, at.x - centre);
    F sum = 0.0f;
    when(
        k == 0,
        [&] {
            for_range(0, 51, [&](const I& j) { sum = sum + weight_curve(0.5f + kStep * to_float(j), shape); });
            weight = sum / 51.0f;
        },
        [&] {
            for_range(1, 51, [&](const I& j) {
                const F x = (to_float(k) - 0.5f) + kStep * to_float(j);
                when(x <= cutOff, [&] { sum = sum + weight_curve(x, shape); });
            });
            weight = sum / 50.0f;
        });
}

// The reduction's combining rule.
template <class D = kernels::Compute>
inline void add_weight(DFloat<D> weight, DFloat<D>& sum) {
    sum = sum + weight;
}

// The weight over the sum, as a float and truncated in 16.16.
template <class D = kernels::Compute>
inline void normalize_weight(DFloat<D> raw, DFloat<D>& normalised, DInt<D>& fixedPoint, DGather<D, float> sum) {
    const DFloat<D> total = sum(0);
    normalised = raw / total;
    fixedPoint = to_int((raw * 65536.0f) / total);
}

// Entry k x 256 + v: normalised weight k times v in 16.16.
template <class D = kernels::Compute>
inline void weight_product(DPosition<D> at, DGather<D, float> normalised, DInt<D>& entry) {
    const DInt<D> k = at.x / kPenInkProductRow, v = at.x % kPenInkProductRow;
    entry = to_int((normalised(k) * to_float(v)) * 65536.0f);
}

// Tone table entry x: outLow up to inLow, outHigh from inHigh, linear between.
template <class D = kernels::Compute>
inline void tone_entry(DPosition<D> at, DInt<D> inLow, DInt<D> inHigh, DInt<D> outLow, DInt<D> outHigh, DInt<D>& entry) {
    const DInt<D> x = at.x;
    when(
        inLow >= x, [&] { entry = outLow; },
        [&] {
            when(
                x >= inHigh, [&] { entry = outHigh; },
                [&] { entry = outLow + (outHigh - outLow) * (x - inLow) / (inHigh - inLow); });
        });
}

// The tone table's lower input bound for a threshold, trunc(threshold x
// 128). Every bound from 255 on gives the black table and every bound from
// -57121 down the same table (224, then 225 at 255), where the table's
// arithmetic would wrap from about -9.5 million down: the bound is kept in
// [-65536, 255], which changes no table. A NaN threshold counts as 0.
inline Int tone_low_bound(float inkThreshold) {
    const float scaled = inkThreshold * 128.0f;
    if (scaled != scaled) return 0;
    if (scaled >= 255.0f) return 255;
    if (scaled <= -65536.0f) return -65536;
    return to_int(scaled);
}

// The 13-tap blur of one pixel along an axis, `extent` being the frame's
// width or height. Inside, the weights come folded into the product table;
// within half the taps of an edge the taps that start past the near edge are
// left out (the near edge decides when both edges are that close) and the
// sum is divided by the total of the 16.16 weights used.
template <Axis A, class D = kernels::Compute>
inline kernels::ChannelsOf<D> tap_blur(DPosition<D> at, const DGather<D, Int>& image, DInt<D> extent, DInt<D> taps,
                                const DGather<D, Int>& products, const DGather<D, Int>& weights) {
    using I = DInt<D>;
    using C = kernels::ChannelsOf<D>;
    const bool horizontal = A == Axis::Horizontal;
    const I half = taps / 2;
    const I p = horizontal ? at.x : at.y;
    const auto source = [&](const I& k) {
        const I c = p - half + k;
        return kernels::channels_of<D>(horizontal ? image(c, at.y) : image(at.x, c));
    };
    I b = 0, g = 0, r = 0;
    C blurred{0, 0, 0};
    when(
        half <= p && p < extent - half,
        [&] {
            for_range(0, taps, [&](const I& k) {
                const C v = source(k);
                const I row = k * kPenInkProductRow;
                b += products(row + v.c0);
                g += products(row + v.c1);
                r += products(row + v.c2);
            });
            blurred = C{b >> 16, g >> 16, r >> 16};
        },
        [&] {
            const I first = select(p < half, half - p, I(0));
            const I end = select(p < half, taps, extent + half - p);
            I total = 0;
            for_range(first, end, [&](const I& k) {
                const C v = source(k);
                const I w = weights(k);
                b += w * v.c0;
                g += w * v.c1;
                r += w * v.c2;
                total += w;
            });
            blurred = C{b / total, g / total, r / total};
        });
    return blurred;
}

// Horizontal pass of the unsharp mask's blur; `height` is not used.
template <class D = kernels::Compute>
inline void unsharp_blur_x(DPosition<D> at, DInt<D> width, DInt<D> /*height*/, DGather<D, Int> frame, DInt<D>& out,
                    DInt<D> taps, DGather<D, Int> products, DGather<D, Int> weights) {
    out = kernels::packed_of<D>(tap_blur<Axis::Horizontal, D>(at, frame, width, taps, products, weights));
}

// One channel sharpened: o + amount x (o - blur) in 16.16, with differences
// of which twice the size is below the threshold dropped, clamped and toned
// (the table is the gather, or a row body's copy of its 256 entries).
template <class I, class Table>
inline I sharpen_channel(const I& o, const I& blurred, const I& amount, const I& threshold, const Table& tone) {
    I d = o - blurred;
    const I twice = d * 2;
    d = select(select(twice < 0, -twice, twice) < threshold, I(0), d);
    return tone(clamp(o + ((amount * d) >> 16), 0, 255));
}

// A pixel sharpened against its blur, channel by channel.
template <class I, class Table>
inline I sharpened_pixel(const I& pixel, const kernels::ChannelsOf<kernels::DomainOf<I>>& blurred, const I& amount,
                  const I& threshold, const Table& tone) {
    using D = kernels::DomainOf<I>;
    const kernels::ChannelsOf<D> o = kernels::channels_of<D>(pixel);
    return kernels::packed_of<D>({sharpen_channel(o.c0, blurred.c0, amount, threshold, tone),
                                  sharpen_channel(o.c1, blurred.c1, amount, threshold, tone),
                                  sharpen_channel(o.c2, blurred.c2, amount, threshold, tone)});
}

// The vertical pass of the blur (only for frames at least 13 wide; narrower
// ones count as blurred to 0), then the sharpened, toned frame.
template <class D = kernels::Compute>
inline void unsharp_sharpen(DPosition<D> at, DInt<D> width, DInt<D> height, DGather<D, Int> frame, DGather<D, Int> blurX,
                     DInt<D>& out, DInt<D> taps, DGather<D, Int> products, DGather<D, Int> weights, DInt<D> amount,
                     DInt<D> threshold, DGather<D, Int> tone) {
    kernels::ChannelsOf<D> blurred{0, 0, 0};
    when(width >= kPenInkTaps,
         [&] { blurred = tap_blur<Axis::Vertical, D>(at, blurX, height, taps, products, weights); });
    out = sharpened_pixel(frame(at.x, at.y), blurred, amount, threshold, tone);
}

// The negative: 0xFFFFFF minus the whole value, so bits 24-31 carry nothing.
template <class D = kernels::Compute>
inline void negative(const DInt<D>& pixel, DInt<D>& out) {
    out = DInt<D>(0xFFFFFF) - pixel;
}

// Colour dodge of one channel of the base by the toned blend channel.
template <class D = kernels::Compute>
inline DInt<D> dodge_channel(DInt<D> blend, DInt<D> base, const DGather<D, Int>& tone) {
    using I = DInt<D>;
    const I a = tone(blend);
    const I q = (base * 256) / (255 - a);
    return select(a == 255, base, select(q >= 255, I(255), select(q <= 0, I(0), q)));
}

// `width` and `height` are not used.
template <class D = kernels::Compute>
inline void color_dodge(const DInt<D>& blend, const DInt<D>& base, DGather<D, Int> tone, DInt<D>& out, DInt<D> /*width*/,
                 DInt<D> /*height*/) {
    const kernels::ChannelsOf<D> a = kernels::channels_of<D>(blend), c = kernels::channels_of<D>(base);
    out = kernels::packed_of<D>(
        {dodge_channel<D>(a.c0, c.c0, tone), dodge_channel<D>(a.c1, c.c1, tone), dodge_channel<D>(a.c2, c.c2, tone)});
}

// The hue and saturation of the colour source with the toned luma of the
// lightness source, each in 8 bits. `width` and `height` are not used.
template <class D = kernels::Compute>
inline void desaturate(const DInt<D>& lightnessSource, const DInt<D>& colourSource, DGather<D, Int> tone, DInt<D>& out,
                DInt<D> /*width*/, DInt<D> /*height*/) {
    const kernels::HlsOf<D> colour = kernels::rgb_to_hls<D>(colourSource);
    const kernels::ChannelsOf<D> l = kernels::channels_of<D>(lightnessSource);
    const DInt<D> lightness = tone(kernels::studio_luma(l.c2, l.c1, l.c0));
    out = kernels::packed_of<D>(
        kernels::hls_to_rgb<D>(min(colour.hue >> 8, 255), min(colour.saturation >> 8, 255), lightness));
}

namespace detail {

using kernels::constant_argument;
using kernels::coordinate;
using kernels::gather_argument;
using kernels::store_output;
using kernels::detail::RowSpan;

// The raw weights of the chain's taps, cut-off and shape, worked out by the
// rule once: every call asks for these, each of them 50 curve samples.
inline constexpr std::size_t kPenInkTapCount = static_cast<std::size_t>(kPenInkTaps.value());
inline const std::array<float, kPenInkTapCount>& chain_tap_weights() {
    static const std::array<float, kPenInkTapCount> weights = [] {
        std::array<float, kPenInkTapCount> w{};
        for (std::size_t x = 0; x < w.size(); ++x)
            tap_weight({kernels::coordinate(x), Int(0)}, w[x], kPenInkTaps, kPenInkCutOff, kPenInkShape);
        return w;
    }();
    return weights;
}

// The raw weights: with the chain's constants, copies of those worked out
// once; otherwise a tap whose mirror about the centre lies earlier in the
// run copies that one's weight (their distances from the centre are the
// same), the others take the rule.
inline void tap_weight_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Int taps = constant_argument<Int>(context, 1);
    const float cutOff = constant_argument<float>(context, 2), shape = constant_argument<float>(context, 3);
    const bool chainWeights = taps == kPenInkTaps && cutOff == kPenInkCutOff && shape == kPenInkShape;
    const std::int64_t twiceCentre = 2 * std::int64_t{(taps / 2).value()};
    end = kernels::detail::domain_end(context, first, end);
    kernels::detail::for_each_row(context, first, end, [&](const RowSpan& span) {
        float* weights = kernels::output_run<float>(context, 0, span.row * context.rowLength());
        for (std::size_t x = span.begin; x < span.end; ++x) {
            const std::int64_t mirror = twiceCentre - static_cast<std::int64_t>(x);
            if (chainWeights && x < kPenInkTapCount) {
                weights[x] = chain_tap_weights()[x];
            } else if (mirror >= static_cast<std::int64_t>(span.begin) && mirror < static_cast<std::int64_t>(x)) {
                weights[x] = weights[mirror];
            } else {
                tap_weight({coordinate(x), coordinate(span.row)}, weights[x], taps, cutOff, shape);
            }
        }
    });
}

// One tap's row of the product table from v = firstValue on.
[[gnu::always_inline]] inline void weight_products_run(float weight, std::int32_t firstValue, std::int32_t* out,
                                                       std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = to_int((weight * to_float(Int(firstValue + static_cast<std::int32_t>(i)))) * 65536.0f).value();
}
CORVEL_SIMD_CLONES(weight_products, weight_products_run,
                   (float weight, std::int32_t firstValue, std::int32_t* out, std::size_t n),
                   (weight, firstValue, out, n))

// The product table a tap row at a time, each row's weight read once.
inline void weight_product_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Gather<float> normalised = gather_argument<float>(context, 0);
    constexpr std::size_t kRow = static_cast<std::size_t>(kPenInkProductRow.value());
    end = kernels::detail::domain_end(context, first, end);
    kernels::detail::for_each_row(context, first, end, [&](const RowSpan& span) {
        std::int32_t* entries = kernels::output_run<std::int32_t>(context, 1, span.row * context.rowLength());
        for (std::size_t x = span.begin; x < span.end;) {
            const std::size_t tapEnd = std::min(span.end, (x / kRow + 1) * kRow);
            weight_products(normalised(coordinate(x) / kPenInkProductRow), static_cast<std::int32_t>(x % kRow),
                            entries + x, tapEnd - x);
            x = tapEnd;
        }
    });
}

// Tone entries from x = firstX on, the ramp's quotient by small_quotient:
// the caller makes sure that between the bounds every numerator stays below
// 2^24 and nothing wraps. Positions outside take a clamped one's quotient,
// which the choice then drops.
[[gnu::always_inline]] inline void tone_entries_run(std::int32_t firstX, std::int32_t inLow, std::int32_t inHigh,
                                                    Int outLow, Int outHigh, std::int32_t* out, std::size_t n) {
    const Int rise = outHigh - outLow, span = Int(inHigh) - Int(inLow);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t x = firstX + static_cast<std::int32_t>(i);
        const Int inside = std::clamp(x, inLow + 1, inHigh - 1);
        const Int ramp = outLow + kernels::small_quotient(rise * (inside - inLow), span);
        out[i] = (x <= inLow ? outLow : x >= inHigh ? outHigh : ramp).value();
    }
}
CORVEL_SIMD_CLONES(tone_entries, tone_entries_run,
                   (std::int32_t firstX, std::int32_t inLow, std::int32_t inHigh, Int outLow, Int outHigh,
                    std::int32_t* out, std::size_t n),
                   (firstX, inLow, inHigh, outLow, outHigh, out, n))

// The tone table, each row's entries in one loop where the bounds lie at
// least 2 apart and the ramp's numerators stay below 2^24; other tables
// take the rule.
inline void tone_entry_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Int inLow = constant_argument<Int>(context, 0), inHigh = constant_argument<Int>(context, 1),
              outLow = constant_argument<Int>(context, 2), outHigh = constant_argument<Int>(context, 3);
    const std::int64_t span = std::int64_t{inHigh.value()} - inLow.value(),
                       rise = std::int64_t{outHigh.value()} - outLow.value();
    const bool quotientsFit = span >= 2 && span <= std::numeric_limits<std::int32_t>::max() &&
                              (rise < 0 ? -rise : rise) * (span - 1) < (std::int64_t{1} << 24);
    if (!quotientsFit) {
        kernels::cpu_body<&tone_entry<kernels::Compute>, kernels::codes_of(kernels::KernelId::PenInk_Kernel_MakeTable)>(
            context, first, end);
        return;
    }
    end = kernels::detail::domain_end(context, first, end);
    kernels::detail::for_each_row(context, first, end, [&](const RowSpan& span) {
        tone_entries(static_cast<std::int32_t>(span.begin), inLow.value(), inHigh.value(), outLow, outHigh,
                     kernels::output_run<std::int32_t>(context, 4, span.row * context.rowLength() + span.begin),
                     span.end - span.begin);
    });
}

// Whether to_int(scale x v) is `entry`, with the product inside the int range.
[[gnu::always_inline]] inline bool product_is_entry(float scale, std::int32_t v, std::int32_t entry) {
    const float product = scale * static_cast<float>(v);
    return (product >= -2147483648.0f) & (product < 2147483648.0f) & (to_int(product) == entry);
}

// Whether every channel value v has entry v of a tap row as its product.
// Blocks of the largest values come first: a scale that is off shows most
// there, where it is multiplied most.
[[gnu::always_inline]] inline void products_match_run(float scale, const std::int32_t* row, bool* match) {
    constexpr std::int32_t kBlock = 32;
    for (std::int32_t first = 256 - kBlock; first >= 0; first -= kBlock) {
        std::int32_t off = 0;
        for (std::int32_t v = first; v < first + kBlock; ++v) off += static_cast<std::int32_t>(!product_is_entry(scale, v, row[v]));
        if (off != 0) {
            *match = false;
            return;
        }
    }
    *match = true;
}
CORVEL_SIMD_CLONES(products_match, products_match_run, (float scale, const std::int32_t* row, bool* match),
                   (scale, row, match))

// The float `steps` floats above f (below for a negative count), for f and
// the result finite: the bits of a float, its sign turned into an offset,
// count the floats in order.
inline float float_steps_from(float f, std::int32_t steps) {
    const auto order = [](std::int32_t bits) { return bits >= 0 ? bits : std::numeric_limits<std::int32_t>::min() - bits; };
    return std::bit_cast<float>(order(order(std::bit_cast<std::int32_t>(f)) + steps));
}

// The float scale whose products are a tap row, as the product kernel's
// to_int((w x v) x 65536) are those of scale w x 65536 (a power of two
// commutes with the rounding): floats near entry 255 / 255 are tried, the
// nearest first.
inline std::optional<float> scale_of_products(const std::int32_t* row) {
    constexpr std::int32_t kTries = 64;  // floats either side: more than the estimate is off by
    const float estimate = static_cast<float>((static_cast<double>(row[255]) + 0.5) / 255.0);
    for (std::int32_t i = 0; i <= 2 * kTries; ++i) {
        const float scale = float_steps_from(estimate, i % 2 == 1 ? (i + 1) / 2 : -(i / 2));
        if (!product_is_entry(scale, 255, row[255])) continue;  // most scales that are off show here
        bool match = false;
        products_match(scale, row, &match);
        if (match) return scale;
    }
    return std::nullopt;
}

// The product table of a launch, read in place. Interior pixels of the
// chain's launches sum it straight from the rows; launches whose taps or
// tables are of another shape take the rule everywhere. When every row is
// that of a float scale, the sums compute the products from the scales,
// which vectorises better than reading the table; runs of fewer elements
// than kScalesPayOff read the table rather than look for them. The weights
// are symmetric: a row equal to its mirror's takes that one's scale.
class TapProducts {
public:
    static constexpr std::size_t kScalesPayOff = 64;

    TapProducts(const Gather<Int>& table, Int taps, std::size_t runLength) {
        if (taps < 1 || taps > kMaxTaps || table.rows() != 1 || coordinate(table.columns()) < taps * 256) return;
        entries_ = kernels::gather_row<std::int32_t>(table, 0);
        taps_ = static_cast<std::size_t>(taps.value());
        if (runLength < kScalesPayOff) return;
        scales_.reserve(taps_);
        for (std::size_t k = 0; k < taps_; ++k) {
            const std::size_t mirror = taps_ - 1 - k;
            if (mirror < k && std::equal(tap(k), tap(k) + 256, tap(mirror))) {
                scales_.push_back(scales_[mirror]);
                continue;
            }
            const std::optional<float> scale = scale_of_products(tap(k));
            if (!scale) {
                scales_.clear();
                break;
            }
            scales_.push_back(*scale);
        }
    }
    bool usable() const { return taps_ != 0; }
    std::size_t taps() const { return taps_; }
    // The row of tap k, indexed by channel value.
    const std::int32_t* tap(std::size_t k) const { return entries_ + k * 256; }
    // The scales of the rows, or none.
    const std::vector<float>& scales() const { return scales_; }

private:
    static constexpr Int kMaxTaps = 64;
    const std::int32_t* entries_ = nullptr;
    std::vector<float> scales_;
    std::size_t taps_ = 0;
};

// The channel values of pixels as floats, converted once for every tap.
[[gnu::always_inline]] inline void split_channels_run(const std::int32_t* pixels, float* __restrict c0,
                                                      float* __restrict c1, float* __restrict c2, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        const kernels::Channels v = kernels::channels_of(Int(pixels[x]));
        c0[x] = to_float(v.c0);
        c1[x] = to_float(v.c1);
        c2[x] = to_float(v.c2);
    }
}
CORVEL_SIMD_CLONES(split_channels, split_channels_run,
                   (const std::int32_t* pixels, float* __restrict c0, float* __restrict c1, float* __restrict c2,
                    std::size_t n),
                   (pixels, c0, c1, c2, n))

// Channels 0, 1, 2 of the elements of a row, each an array of floats, the
// three one after another.
struct RowChannels {
    const float* values;
    std::size_t columns;
    const float* channel(std::size_t ch) const { return values + ch * columns; }
};

// Asks for the cache lines of a row of the image ahead of its use, where
// the image has that row: a row body that reads the frame row by row would
// otherwise wait for memory at the start of every row.
inline void prefetch_row(const Gather<Int>& image, std::size_t row) {
    if (row >= image.rows()) return;
    constexpr std::size_t kLine = 64;
    const std::byte* data = image.row_data(row);
    const std::size_t bytes = image.columns() * sizeof(std::int32_t);
    // The empty statement keeps the loop: GCC drops a loop of prefetches
    // alone as one without effects.
    for (std::size_t offset = 0; offset < bytes; offset += kLine) {
        __builtin_prefetch(data + offset);
        asm volatile("" : : "r"(data + offset));
    }
}

// The channel arrays of the last `count` rows read of an image with
// `columns` columns, each row loaded once, all of them in one block.
class RecentRows {
public:
    RecentRows(std::size_t count, std::size_t columns)
        : columns_(columns), values_(count * 3 * columns), loaded_(count, kNone) {}
    RowChannels get(const Gather<Int>& image, std::size_t row) {
        const std::size_t slot = row % loaded_.size();
        float* at = values_.data() + slot * 3 * columns_;
        if (loaded_[slot] != row) {
            split_channels(reinterpret_cast<const std::int32_t*>(image.row_data(row)), at, at + columns_,
                           at + 2 * columns_, columns_);
            loaded_[slot] = row;
        }
        return {at, columns_};
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t columns_;
    std::vector<float> values_;
    std::vector<std::size_t> loaded_;
};

// Adds tap row `tap` of the product table at the channel values to `sums`.
[[gnu::always_inline]] inline void add_tap_products_run(const float* values, const std::int32_t* __restrict tap,
                                                        std::int32_t* __restrict sums, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] = (Int(sums[i]) + tap[static_cast<std::int32_t>(values[i])]).value();
}
CORVEL_SIMD_CLONES(add_tap_products, add_tap_products_run,
                   (const float* values, const std::int32_t* __restrict tap, std::int32_t* __restrict sums,
                    std::size_t n),
                   (values, tap, sums, n))

// The same for a row that is that of `scale`: every product lies inside
// the int range, so it converts as to_int converts it.
[[gnu::always_inline]] inline void add_scaled_values_run(const float* values, float scale,
                                                         std::int32_t* __restrict sums, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] = (Int(sums[i]) + static_cast<std::int32_t>(scale * values[i])).value();
}
CORVEL_SIMD_CLONES(add_scaled_values, add_scaled_values_run,
                   (const float* values, float scale, std::int32_t* __restrict sums, std::size_t n),
                   (values, scale, sums, n))

// The sums of the chain's 13 scaled taps in one pass over the pixels,
// written over whatever `sums` held.
[[gnu::always_inline]] inline void sum_13_scaled_taps_run(const float* const* sources, const float* scales,
                                                          std::int32_t* __restrict sums, std::size_t n) {
    constexpr std::size_t kTaps = 13;
    const float* source[kTaps];
    float scale[kTaps];
    for (std::size_t k = 0; k < kTaps; ++k) {
        source[k] = sources[k];
        scale[k] = scales[k];
    }
    for (std::size_t i = 0; i < n; ++i) {
        Int total = 0;
        for (std::size_t k = 0; k < kTaps; ++k) total += static_cast<std::int32_t>(scale[k] * source[k][i]);
        sums[i] = total.value();
    }
}
CORVEL_SIMD_CLONES(sum_13_scaled_taps, sum_13_scaled_taps_run,
                   (const float* const* sources, const float* scales, std::int32_t* __restrict sums,
                    std::size_t n),
                   (sources, scales, sums, n))

// The three channels' sums of products of a run of pixels.
struct ProductSums {
    std::vector<std::int32_t> c[3];
    // Sums the products of `taps` runs of channel arrays, run k from
    // `source(k)` on, over n pixels.
    template <class Source>
    void sum(const TapProducts& table, Source&& source, std::size_t n) {
        const std::vector<float>& scales = table.scales();
        if (scales.size() == 13) {
            for (std::size_t ch = 0; ch < 3; ++ch) {
                c[ch].resize(n);
                const float* sources[13];
                for (std::size_t k = 0; k < 13; ++k) sources[k] = source(k, ch);
                sum_13_scaled_taps(sources, scales.data(), c[ch].data(), n);
            }
            return;
        }
        for (auto& channel : c) channel.assign(n, 0);
        for (std::size_t k = 0; k < table.taps(); ++k)
            for (std::size_t ch = 0; ch < 3; ++ch) {
                if (scales.empty()) {
                    add_tap_products(source(k, ch), table.tap(k), c[ch].data(), n);
                } else {
                    add_scaled_values(source(k, ch), scales[k], c[ch].data(), n);
                }
            }
    }
};

[[gnu::always_inline]] inline void pack_blurred_run(const std::int32_t* b, const std::int32_t* g, const std::int32_t* r,
                                                    std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = kernels::packed_of({Int(b[i]) >> 16, Int(g[i]) >> 16, Int(r[i]) >> 16}).value();
}
CORVEL_SIMD_CLONES(pack_blurred, pack_blurred_run,
                   (const std::int32_t* b, const std::int32_t* g, const std::int32_t* r, std::int32_t* out,
                    std::size_t n),
                   (b, g, r, out, n))

// A tone table of the chain's shape: 0 up to a lower bound `low`, then
// top x (x - low) / (255 - low) up to top at 255, the chain's tables for
// every bound in [0, 255) (its first one has bound 0). Row loops work the
// entries out, which vectorises, instead of reading them lane by lane.
// The numerator is below 2^16, and top x (x - low) x ceil(2^24 / d) >> 24
// divides it by d = 255 - low exactly: its excess is below top d / 2^24,
// less than the 1 / d by which a quotient that is no integer falls short of
// the next one; the product stays below 2^32.
struct ToneRamp {
    std::int32_t low;
    std::uint32_t factor;  // top x ceil(2^24 / (255 - low))
    [[gnu::always_inline]] Int operator()(Int v) const {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(std::max(v.value() - low, 0)) * factor) >> 24);
    }
};

// The ramp that gives every entry of the table, or none. Bounds from 0 are
// tried, and those one or two below the first entry that is not 0, where
// the chain's tables (top 225) have theirs.
inline std::optional<ToneRamp> tone_ramp(const kernels::ByteTable& tone) {
    const std::int32_t* entries = tone.entries();
    const std::int32_t top = entries[255];
    if (top < 0 || top > 255) return std::nullopt;
    const auto zeros = static_cast<std::int32_t>(
        std::find_if(entries, entries + 256, [](std::int32_t e) { return e != 0; }) - entries);
    for (const std::int32_t low : {zeros - 1, zeros - 2, 0}) {
        if (low < 0 || low > 254) continue;
        const std::uint32_t d = static_cast<std::uint32_t>(255 - low);
        const ToneRamp ramp{low, static_cast<std::uint32_t>(top) * (((std::uint32_t{1} << 24) + d - 1) / d)};
        std::int32_t x = 0;
        while (x < 256 && ramp(x) == entries[x]) ++x;
        if (x == 256) return ramp;
    }
    return std::nullopt;
}

// The entries of a tone table at channel values, read from a copy.
struct ToneEntries {
    const std::int32_t* __restrict entries;
    [[gnu::always_inline]] Int operator()(Int v) const { return entries[v.value()]; }
};

// A "table" that gives the channel value itself: sharpened_pixel then packs
// the three tone indices, which a row loop looks up one by one (a lookup
// inside sharpen_channel would not vectorise).
struct ToneIndex {
    [[gnu::always_inline]] Int operator()(Int v) const { return v; }
};

// The sharpened pixels, toned: a ramp inside the rule's channels, a table
// from the packed indices afterwards.
template <class Tone>
[[gnu::always_inline]] inline void sharpen_run(const std::int32_t* frame, const std::int32_t* b, const std::int32_t* g,
                                               const std::int32_t* r, Int amount, Int threshold, Tone tone,
                                               std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const kernels::Channels blurred{Int(b[i]) >> 16, Int(g[i]) >> 16, Int(r[i]) >> 16};
        if constexpr (std::is_same_v<Tone, ToneRamp>) {
            out[i] = sharpened_pixel(Int(frame[i]), blurred, amount, threshold, tone).value();
        } else {
            const kernels::Channels index =
                kernels::channels_of(sharpened_pixel(Int(frame[i]), blurred, amount, threshold, ToneIndex{}));
            out[i] = kernels::packed_of({tone(index.c0), tone(index.c1), tone(index.c2)}).value();
        }
    }
}
CORVEL_SIMD_CLONES(sharpen_by_table, sharpen_run<ToneEntries>,
                   (const std::int32_t* frame, const std::int32_t* b, const std::int32_t* g, const std::int32_t* r,
                    Int amount, Int threshold, ToneEntries tone, std::int32_t* out, std::size_t n),
                   (frame, b, g, r, amount, threshold, tone, out, n))
CORVEL_SIMD_CLONES(sharpen_by_ramp, sharpen_run<ToneRamp>,
                   (const std::int32_t* frame, const std::int32_t* b, const std::int32_t* g, const std::int32_t* r,
                    Int amount, Int threshold, ToneRamp tone, std::int32_t* out, std::size_t n),
                   (frame, b, g, r, amount, threshold, tone, out, n))

// The 16.16 weights of the taps, for the blur within half the taps of an
// edge, when each lies in [0, 65536] and all of them add up to at most
// 65536: a channel's weighted sum of any taps then stays below 2^24, so
// floats add it exactly and their quotient truncates as the rule's does.
// Otherwise none.
class EdgeWeights {
public:
    EdgeWeights(const Gather<Int>& weights, std::size_t taps) {
        if (weights.rows() != 1 || weights.columns() < taps) return;
        std::int64_t total = 0;
        for (std::size_t k = 0; k < taps; ++k) {
            const std::int32_t w = weights.element(k, 0).value();
            if (w < 0 || w > 65536) return;
            total += w;
        }
        if (total > 65536) return;
        fixed_.reserve(taps);
        w_.reserve(taps);
        for (std::size_t k = 0; k < taps; ++k) {
            fixed_.push_back(weights.element(k, 0));
            w_.push_back(static_cast<float>(fixed_.back().value()));
        }
    }
    bool usable() const { return !w_.empty(); }
    float operator[](std::size_t k) const { return w_[k]; }
    const float* floats() const { return w_.data(); }
    Int fixed(std::size_t k) const { return fixed_[k]; }

private:
    std::vector<Int> fixed_;
    std::vector<float> w_;
};

// The blur of a row near the top or bottom edge, the sums of the taps'
// source rows weighted and divided by their total (not 0), in 16.16 as the
// sharpening takes the sums of products: channel ch of the row, columns
// [begin, begin + n), into out[ch]. Eight columns at a time, their sums in
// one vector over all the taps.
[[gnu::always_inline]] inline void edge_row_blur_run(const RowChannels* sources, const float* weights,
                                                     std::size_t taps, float total, std::size_t begin,
                                                     std::size_t n, std::int32_t* const* out) {
    using Columns = float __attribute__((vector_size(32)));
    constexpr std::size_t kColumns = sizeof(Columns) / sizeof(float);
    for (std::size_t ch = 0; ch < 3; ++ch) {
        std::size_t i = 0;
        for (; i + kColumns <= n; i += kColumns) {
            Columns sums = {};
            for (std::size_t k = 0; k < taps; ++k) {
                Columns values;
                std::memcpy(&values, sources[k].channel(ch) + begin + i, sizeof values);
                sums = sums + weights[k] * values;
            }
            for (std::size_t c = 0; c < kColumns; ++c) out[ch][i + c] = static_cast<std::int32_t>(sums[c] / total) << 16;
        }
        for (; i < n; ++i) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < taps; ++k) sum = sum + weights[k] * sources[k].channel(ch)[begin + i];
            out[ch][i] = static_cast<std::int32_t>(sum / total) << 16;
        }
    }
}
CORVEL_SIMD_CLONES(edge_row_blur, edge_row_blur_run,
                   (const RowChannels* sources, const float* weights, std::size_t taps, float total,
                    std::size_t begin, std::size_t n, std::int32_t* const* out),
                   (sources, weights, taps, total, begin, n, out))

// The columns [begin, end) of a span that lie in [low, high).
struct ColumnRun {
    std::size_t begin, end;
};
inline ColumnRun columns_within(const RowSpan& span, std::size_t low, std::size_t high) {
    const std::size_t begin = std::clamp(low, span.begin, span.end);
    return {begin, std::clamp(high, begin, span.end)};
}

// The horizontal pass: interior pixels sum the product table over the
// row's channel arrays; the borders, rows past the frame and frames whose
// width is not the constant's take the rule.
inline void unsharp_blur_x_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Int width = constant_argument<Int>(context, 0), height = constant_argument<Int>(context, 1);
    const Gather<Int> frame = gather_argument<Int>(context, 2);
    const Int taps = constant_argument<Int>(context, 4);
    const Gather<Int> products = gather_argument<Int>(context, 5), weights = gather_argument<Int>(context, 6);
    const TapProducts table(products, taps, end - first);
    const bool direct = table.usable() && width == coordinate(frame.columns());
    const std::size_t half = table.taps() / 2;
    const EdgeWeights edgeWeights(weights, table.taps());
    RecentRows rows(1, direct ? frame.columns() : 0);
    ProductSums sums;
    end = kernels::detail::domain_end(context, first, end);
    kernels::detail::for_each_row(context, first, end, [&](const RowSpan& span) {
        const std::size_t rowStart = span.row * context.rowLength();
        const Int y = coordinate(span.row);
        const auto by_rule = [&](std::size_t from, std::size_t to) {
            for (std::size_t x = from; x < to; ++x) {
                Int out = 0;
                unsharp_blur_x({coordinate(x), y}, width, height, frame, out, taps, products, weights);
                store_output(context, 3, rowStart + x, out);
            }
        };
        const bool rowDirect = direct && span.row < frame.rows() && frame.columns() >= 2 * half + 1;
        // Columns within half the taps of an edge, in a row that has all
        // their taps: the rule's weighted sums, read from the row.
        const auto near_edge = [&](std::size_t from, std::size_t to) {
            if (!(rowDirect && edgeWeights.usable())) return by_rule(from, to);
            const std::int32_t* pixels = kernels::gather_row<std::int32_t>(frame, span.row);
            for (std::size_t x = from; x < to; ++x) {
                const bool nearLeft = x < half;
                const std::size_t firstTap = nearLeft ? half - x : 0,
                                  endTap = nearLeft ? table.taps() : frame.columns() + half - x;
                Int b = 0, g = 0, r = 0, total = 0;
                for (std::size_t k = firstTap; k < endTap; ++k) {
                    const kernels::Channels v = kernels::channels_of(Int(pixels[x + k - half]));
                    const Int w = edgeWeights.fixed(k);
                    b += w * v.c0;
                    g += w * v.c1;
                    r += w * v.c2;
                    total += w;
                }
                if (total == 0) {
                    by_rule(x, x + 1);
                } else {
                    store_output(context, 3, rowStart + x, kernels::packed_of({b / total, g / total, r / total}));
                }
            }
        };
        const ColumnRun inner = rowDirect ? columns_within(span, half, frame.columns() - half) : ColumnRun{span.end, span.end};
        near_edge(span.begin, inner.begin);
        if (inner.begin < inner.end) {
            const RowChannels row = rows.get(frame, span.row);
            prefetch_row(frame, span.row + 1);
            const std::size_t n = inner.end - inner.begin;
            sums.sum(table, [&](std::size_t k, std::size_t ch) { return row.channel(ch) + inner.begin - half + k; }, n);
            pack_blurred(sums.c[0].data(), sums.c[1].data(), sums.c[2].data(),
                         kernels::output_run<std::int32_t>(context, 3, rowStart + inner.begin), n);
        }
        near_edge(inner.end, span.end);
    });
}

// The vertical pass and the sharpening: interior rows sum the product table
// over the channel arrays of their source rows, each row's arrays made once
// per range; border rows, narrow frames and launches whose streams are not
// of one shape take the rule.
inline void unsharp_sharpen_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Int width = constant_argument<Int>(context, 0), height = constant_argument<Int>(context, 1);
    if (width < kPenInkTaps) {  // nothing is blurred: no table pays
        kernels::cpu_body<&unsharp_sharpen<kernels::Compute>, kernels::codes_of(kernels::KernelId::PenInk_Kernel_UnsharpMask_2)>(
            context, first, end);
        return;
    }
    const Gather<Int> frame = gather_argument<Int>(context, 2), blurX = gather_argument<Int>(context, 3);
    const Int taps = constant_argument<Int>(context, 5);
    const Gather<Int> products = gather_argument<Int>(context, 6), weights = gather_argument<Int>(context, 7);
    const Int amount = constant_argument<Int>(context, 8), threshold = constant_argument<Int>(context, 9);
    const Gather<Int> tone = gather_argument<Int>(context, 10);
    const TapProducts table(products, taps, end - first);
    const std::size_t columns = context.rowLength();
    const bool direct = table.usable() && width >= kPenInkTaps && height == coordinate(blurX.rows()) &&
                        blurX.columns() == columns && frame.columns() == columns && frame.rows() == blurX.rows();
    const Int half = taps / 2;
    const kernels::ByteTable toneEntries(tone);
    const std::optional<ToneRamp> toneRamp = tone_ramp(toneEntries);
    // Rows within half the taps of an edge read taps of rows inside the
    // frame only where it has all the taps' rows.
    const EdgeWeights edgeWeights(weights, table.taps());
    const bool edgesDirect = direct && edgeWeights.usable() && height >= taps;
    RecentRows rows(table.taps(), direct ? columns : 0);
    std::vector<RowChannels> sources(table.taps(), RowChannels{nullptr, 0});
    ProductSums sums;
    // The blur of a row near an edge: taps [firstTap, endTap) weighted and
    // divided by their total, which is not 0.
    const auto edge_sums = [&](const RowSpan& span, std::size_t firstTap, std::size_t endTap, float total) {
        const std::size_t n = span.end - span.begin, top = span.row + firstTap - static_cast<std::size_t>(half.value());
        for (std::size_t k = firstTap; k < endTap; ++k) sources[k - firstTap] = rows.get(blurX, top + k - firstTap);
        for (auto& channel : sums.c) channel.resize(n);
        std::int32_t* const out[3] = {sums.c[0].data(), sums.c[1].data(), sums.c[2].data()};
        edge_row_blur(sources.data(), edgeWeights.floats() + firstTap, endTap - firstTap, total, span.begin, n, out);
    };
    end = kernels::detail::domain_end(context, first, end);
    kernels::detail::for_each_row(context, first, end, [&](const RowSpan& span) {
        const Int y = coordinate(span.row);
        const bool inner = direct && half <= y && y < height - half;
        const bool edge = !inner && edgesDirect && y < height;
        const bool nearTop = y < half;  // the near edge decides, as in the rule
        const std::size_t firstTap = edge && nearTop ? static_cast<std::size_t>((half - y).value()) : 0,
                          endTap = !edge ? 0 : nearTop ? table.taps() : static_cast<std::size_t>((height + half - y).value());
        float edgeTotal = 0.0f;
        for (std::size_t k = firstTap; k < endTap; ++k) edgeTotal = edgeTotal + edgeWeights[k];
        const std::size_t n = span.end - span.begin;
        if (inner) {
            const std::size_t top = span.row - static_cast<std::size_t>(half.value());
            for (std::size_t k = 0; k < table.taps(); ++k) sources[k] = rows.get(blurX, top + k);
            prefetch_row(blurX, top + table.taps());
            prefetch_row(frame, span.row + 1);
            sums.sum(table, [&](std::size_t k, std::size_t ch) { return sources[k].channel(ch) + span.begin; }, n);
        } else if (edge && edgeTotal > 0.0f) {
            edge_sums(span, firstTap, endTap, edgeTotal);
        } else {
            for (std::size_t x = span.begin; x < span.end; ++x) {
                Int out = 0;
                unsharp_sharpen({coordinate(x), y}, width, height, frame, blurX, out, taps, products, weights, amount,
                                threshold, tone);
                store_output(context, 4, span.row * columns + x, out);
            }
            return;
        }
        const std::int32_t* pixels = reinterpret_cast<const std::int32_t*>(frame.row_data(span.row)) + span.begin;
        std::int32_t* out = kernels::output_run<std::int32_t>(context, 4, span.row * columns + span.begin);
        if (toneRamp) {
            sharpen_by_ramp(pixels, sums.c[0].data(), sums.c[1].data(), sums.c[2].data(), amount, threshold,
                            *toneRamp, out, n);
        } else {
            sharpen_by_table(pixels, sums.c[0].data(), sums.c[1].data(), sums.c[2].data(), amount, threshold,
                             ToneEntries{toneEntries.entries()}, out, n);
        }
    });
}

// Row loops of the per-pixel steps, vectorised: the rules' values, with the
// tone entries read from a copy made once per range.

[[gnu::always_inline]] inline void negative_run(const std::int32_t* pixels, std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = (Int(0xFFFFFF) - pixels[i]).value();
}
CORVEL_SIMD_CLONES(negative_simd, negative_run, (const std::int32_t* pixels, std::int32_t* out, std::size_t n),
                   (pixels, out, n))

// The divisors 255 - tone[v] of the dodge, made once per range. A tone of
// 255 divides by 256 instead, which gives the rule's base.
struct DodgeDivisors {
    std::int32_t d[256];
    explicit DodgeDivisors(const kernels::ByteTable& tone) {
        for (int v = 0; v < 256; ++v) {
            const Int divisor = 255 - tone(v);
            d[v] = (divisor == 0 ? Int(256) : divisor).value();
        }
    }
    [[gnu::always_inline]] Int operator()(Int v) const { return d[v.value()]; }
};

// The same divisors worked out from a ramp's entries, all of them in 0..255.
struct DodgeRampDivisors {
    ToneRamp tone;
    [[gnu::always_inline]] Int operator()(Int v) const {
        const auto divisor = static_cast<std::uint32_t>((255 - tone(v)).value());
        return static_cast<std::int32_t>(((divisor - 1) & 255) + 1);  // 0 becomes 256
    }
};

// dodge_channel, its division made by small_quotient (base x 256 < 2^24),
// clamped as plain ints (maximum and minimum instructions; Int's clamp
// compiles to compares and blends here).
[[gnu::always_inline]] inline Int dodge_channel_flat(Int divisor, Int base) {
    return std::clamp(kernels::small_quotient(base * 256, divisor).value(), 0, 255);
}

template <class Divisors>
[[gnu::always_inline]] inline void color_dodge_run(const std::int32_t* blend, const std::int32_t* base,
                                                   const Divisors& divisors, std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const kernels::Channels a = kernels::channels_of(Int(blend[i])), c = kernels::channels_of(Int(base[i]));
        out[i] = kernels::packed_of({dodge_channel_flat(divisors(a.c0), c.c0), dodge_channel_flat(divisors(a.c1), c.c1),
                                     dodge_channel_flat(divisors(a.c2), c.c2)})
                     .value();
    }
}
CORVEL_SIMD_CLONES(color_dodge_by_table, color_dodge_run<DodgeDivisors>,
                   (const std::int32_t* blend, const std::int32_t* base, const DodgeDivisors& divisors,
                    std::int32_t* out, std::size_t n),
                   (blend, base, divisors, out, n))
CORVEL_SIMD_CLONES(color_dodge_by_ramp, color_dodge_run<DodgeRampDivisors>,
                   (const std::int32_t* blend, const std::int32_t* base, const DodgeRampDivisors& divisors,
                    std::int32_t* out, std::size_t n),
                   (blend, base, divisors, out, n))

// The toned luma of the lightness source, read from a table or worked out.
template <class Tone>
[[gnu::always_inline]] inline void toned_luma_run(const std::int32_t* lightnessSource, Tone tone,
                                                  std::int32_t* __restrict lightness, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const kernels::Channels l = kernels::channels_of(Int(lightnessSource[i]));
        lightness[i] = tone(kernels::studio_luma(l.c2, l.c1, l.c0)).value();
    }
}
CORVEL_SIMD_CLONES(toned_luma_by_table, toned_luma_run<ToneEntries>,
                   (const std::int32_t* lightnessSource, ToneEntries tone, std::int32_t* __restrict lightness,
                    std::size_t n),
                   (lightnessSource, tone, lightness, n))
CORVEL_SIMD_CLONES(toned_luma_by_ramp, toned_luma_run<ToneRamp>,
                   (const std::int32_t* lightnessSource, ToneRamp tone, std::int32_t* __restrict lightness,
                    std::size_t n),
                   (lightnessSource, tone, lightness, n))

// The rebuild from those lightnesses, channel values as hls_to_rgb_flat
// needs them. (A template over the tone keeps GCC from vectorising the
// model's selects, so the lookups have a loop of their own.) The hue and
// saturation go through an array too: each half of the model alone keeps
// its constants in registers.
[[gnu::always_inline]] inline void hue_saturation_run(const std::int32_t* colourSource,
                                                      std::int32_t* __restrict hueSaturation, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const kernels::Hls colour = kernels::rgb_to_hls_flat(colourSource[i]);
        hueSaturation[i] = ((colour.hue >> 8) | (colour.saturation >> 8) << 8).value();
    }
}
CORVEL_SIMD_CLONES(hue_saturation, hue_saturation_run,
                   (const std::int32_t* colourSource, std::int32_t* __restrict hueSaturation, std::size_t n),
                   (colourSource, hueSaturation, n))

[[gnu::always_inline]] inline void rebuild_run(const std::int32_t* lightness, const std::int32_t* hueSaturation,
                                               std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Int hs = hueSaturation[i];
        out[i] = kernels::packed_of(kernels::hls_to_rgb_flat(hs & 255, hs >> 8, lightness[i])).value();
    }
}
CORVEL_SIMD_CLONES(rebuild, rebuild_run,
                   (const std::int32_t* lightness, const std::int32_t* hueSaturation, std::int32_t* out, std::size_t n),
                   (lightness, hueSaturation, out, n))

// Runs of a few pixels take the rules of the per-pixel steps: copying their
// tables costs more than it saves.
inline constexpr std::size_t kFewPixels = 8;

inline void color_dodge_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using namespace kernels;
    if (run_length(context, first, end) < kFewPixels) {
        cpu_body<&color_dodge<Compute>, codes_of(KernelId::PenInk_Kernel_ColorDodge_2)>(context, first, end);
        return;
    }
    const ByteTable tone(gather_argument<Int>(context, 2));
    const std::int32_t *blend = input_run<std::int32_t>(context, 0, first), *base = input_run<std::int32_t>(context, 1, first);
    std::int32_t* out = output_run<std::int32_t>(context, 3, first);
    const std::size_t n = run_length(context, first, end);
    if (const std::optional<ToneRamp> ramp = tone_ramp(tone)) {
        color_dodge_by_ramp(blend, base, DodgeRampDivisors{*ramp}, out, n);
    } else {
        color_dodge_by_table(blend, base, DodgeDivisors(tone), out, n);
    }
}

// Tone tables with entries outside 0..255 take the rule.
inline void desaturate_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using namespace kernels;
    if (run_length(context, first, end) < kFewPixels) {
        cpu_body<&desaturate<Compute>, codes_of(KernelId::PenInk_Kernel_Desaturation)>(context, first, end);
        return;
    }
    const ByteTable tone(gather_argument<Int>(context, 2));
    if (!tone.channel_values()) {
        cpu_body<&desaturate<Compute>, codes_of(KernelId::PenInk_Kernel_Desaturation)>(context, first, end);
        return;
    }
    const std::int32_t *lightnessSource = input_run<std::int32_t>(context, 0, first),
                       *colourSource = input_run<std::int32_t>(context, 1, first);
    std::int32_t* out = output_run<std::int32_t>(context, 3, first);
    const std::size_t n = run_length(context, first, end);
    const std::optional<ToneRamp> ramp = tone_ramp(tone);
    constexpr std::size_t kBlock = 1024;
    std::int32_t lightness[kBlock], hueSaturation[kBlock];
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::size_t count = std::min(kBlock, n - i);
        if (ramp) {
            toned_luma_by_ramp(lightnessSource + i, *ramp, lightness, count);
        } else {
            toned_luma_by_table(lightnessSource + i, ToneEntries{tone.entries()}, lightness, count);
        }
        hue_saturation(colourSource + i, hueSaturation, count);
        rebuild(lightness, hueSaturation, out + i, count);
    }
}

}  // namespace detail

using kernels::KernelId;
using kernels::Kernel;

CORVEL_RULE_FAMILY(TapWeight, tap_weight);
CORVEL_RULE_FAMILY(AddWeight, add_weight);
CORVEL_RULE_FAMILY(NormalizeWeight, normalize_weight);
CORVEL_RULE_FAMILY(WeightProduct, weight_product);
CORVEL_RULE_FAMILY(ToneEntry, tone_entry);
CORVEL_RULE_FAMILY(UnsharpBlurX, unsharp_blur_x);
CORVEL_RULE_FAMILY(UnsharpSharpen, unsharp_sharpen);
CORVEL_RULE_FAMILY(Negative, negative);
CORVEL_RULE_FAMILY(ColorDodge, color_dodge);
CORVEL_RULE_FAMILY(Desaturate, desaturate);

inline constexpr Kernel<KernelId::PenInk_Kernel_CalculateMatrix, TapWeight{}, &detail::tap_weight_rows>
    PenInk_Kernel_CalculateMatrix{};
inline constexpr Kernel<KernelId::PenInk_Kernel_MatrixSum, AddWeight{}> PenInk_Kernel_MatrixSum{};
inline constexpr Kernel<KernelId::PenInk_Kernel_NormalizeMatrix, NormalizeWeight{}> PenInk_Kernel_NormalizeMatrix{};
inline constexpr Kernel<KernelId::PenInk_Kernel_CalculateLookUpTable, WeightProduct{}, &detail::weight_product_rows>
    PenInk_Kernel_CalculateLookUpTable{};
inline constexpr Kernel<KernelId::PenInk_Kernel_MakeTable, ToneEntry{}, &detail::tone_entry_rows> PenInk_Kernel_MakeTable{};
inline constexpr Kernel<KernelId::PenInk_Kernel_UnsharpMask_1, UnsharpBlurX{}, &detail::unsharp_blur_x_rows>
    PenInk_Kernel_UnsharpMask_1{};
inline constexpr Kernel<KernelId::PenInk_Kernel_UnsharpMask_2, UnsharpSharpen{}, &detail::unsharp_sharpen_rows>
    PenInk_Kernel_UnsharpMask_2{};
inline constexpr Kernel<KernelId::PenInk_Kernel_ColorDodge_1, Negative{}, &kernels::streamed_rows<&detail::negative_simd>> PenInk_Kernel_ColorDodge_1{};
inline constexpr Kernel<KernelId::PenInk_Kernel_ColorDodge_2, ColorDodge{}, &detail::color_dodge_rows> PenInk_Kernel_ColorDodge_2{};
inline constexpr Kernel<KernelId::PenInk_Kernel_Desaturation, Desaturate{}, &detail::desaturate_rows> PenInk_Kernel_Desaturation{};

}  // namespace corvel::effects
