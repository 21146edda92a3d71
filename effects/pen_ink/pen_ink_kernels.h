// PenInk: a 13-tap unsharp mask sharpens the frame, a colour dodge with the
// heavily blurred negative lightens flat areas and keeps dark strokes, and
// every pixel is rebuilt in hue-lightness-saturation space from the hue and
// saturation of the sharpened frame and a lightness taken from the dodge
// through a threshold table. The blur weights, their 16.16 form and a table
// of weight x value products are built by small kernels in every call.
//
// Frames are packed RGB pixels: blue in bits 0-7, green 8-15, red 16-23.
//
// The rules are the reference. The row bodies of the unsharp mask's two
// passes sum the product table straight from per-row channel arrays, with
// the table and the tone entries read once per range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/box_blur.h"
#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/hls.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Axis;
using kernels::Channels;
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
inline float weight_curve(float x, float shape) { return exp_f(-sqrt_f(x) / (2.0f * sqrt_f(shape))); }

// Raw weight of tap i: the mean of the curve over the tap's unit interval,
// sampled every 0.02. The centre tap averages its 51 samples from 0.5 on;
// the others sum the samples up to the cut-off and divide by 50 whatever
// their number, so the outermost taps get half a weight.
inline void tap_weight(Position at, float& weight, Int taps, float cutOff, float shape) {
    constexpr float kStep = 0.02f;
    const Int centre = taps / 2;
    const Int k = at.x < centre ? centre - at.x : at.x - centre;
    float sum = 0.0f;
    if (k == 0) {
        for (Int j = 0; j <= 50; ++j) sum = sum + weight_curve(0.5f + kStep * to_float(j), shape);
        weight = sum / 51.0f;
        return;
    }
    for (Int j = 1; j <= 50; ++j) {
        const float x = (to_float(k) - 0.5f) + kStep * to_float(j);
        if (x <= cutOff) sum = sum + weight_curve(x, shape);
    }
    weight = sum / 50.0f;
}

// The reduction's combining rule.
inline void add_weight(float weight, float& sum) { sum = sum + weight; }

// The weight over the sum, as a float and truncated in 16.16.
inline void normalize_weight(float raw, float& normalised, Int& fixedPoint, Gather<float> sum) {
    const float total = sum(0);
    normalised = raw / total;
    fixedPoint = to_int((raw * 65536.0f) / total);
}

// Entry k x 256 + v: normalised weight k times v in 16.16.
inline void weight_product(Position at, Gather<float> normalised, Int& entry) {
    const Int k = at.x / kPenInkProductRow, v = at.x % kPenInkProductRow;
    entry = to_int((normalised(k) * to_float(v)) * 65536.0f);
}

// Tone table entry x: outLow up to inLow, outHigh from inHigh, linear between.
inline void tone_entry(Position at, Int inLow, Int inHigh, Int outLow, Int outHigh, Int& entry) {
    const Int x = at.x;
    if (inLow >= x) {
        entry = outLow;
    } else if (x >= inHigh) {
        entry = outHigh;
    } else {
        entry = outLow + (outHigh - outLow) * (x - inLow) / (inHigh - inLow);
    }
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
template <Axis A>
Channels tap_blur(Position at, const Gather<Int>& image, Int extent, Int taps, const Gather<Int>& products,
                  const Gather<Int>& weights) {
    const bool horizontal = A == Axis::Horizontal;
    const Int half = taps / 2;
    const Int p = horizontal ? at.x : at.y;
    const auto source = [&](Int k) {
        const Int c = p - half + k;
        return kernels::channels_of(horizontal ? image(c, at.y) : image(at.x, c));
    };
    Int b = 0, g = 0, r = 0;
    if (half <= p && p < extent - half) {
        for (Int k = 0; k < taps; ++k) {
            const Channels v = source(k);
            const Int row = k * kPenInkProductRow;
            b += products(row + v.c0);
            g += products(row + v.c1);
            r += products(row + v.c2);
        }
        return {b >> 16, g >> 16, r >> 16};
    }
    const Int first = p < half ? half - p : Int(0);
    const Int end = p < half ? taps : extent + half - p;
    Int total = 0;
    for (Int k = first; k < end; ++k) {
        const Channels v = source(k);
        const Int w = weights(k);
        b += w * v.c0;
        g += w * v.c1;
        r += w * v.c2;
        total += w;
    }
    return {b / total, g / total, r / total};
}

// Horizontal pass of the unsharp mask's blur; `height` is not used.
inline void unsharp_blur_x(Position at, Int width, Int /*height*/, Gather<Int> frame, Int& out, Int taps,
                           Gather<Int> products, Gather<Int> weights) {
    out = kernels::packed_of(tap_blur<Axis::Horizontal>(at, frame, width, taps, products, weights));
}

// One channel sharpened: o + amount x (o - blur) in 16.16, with differences
// of which twice the size is below the threshold dropped, clamped and toned
// (the table is the gather, or a row body's copy of its 256 entries).
template <class Table>
Int sharpen_channel(Int o, Int blurred, Int amount, Int threshold, const Table& tone) {
    Int d = o - blurred;
    const Int twice = d * 2;
    if ((twice < 0 ? -twice : twice) < threshold) d = 0;
    return tone(clamp(o + ((amount * d) >> 16), 0, 255));
}

// A pixel sharpened against its blur, channel by channel.
template <class Table>
Int sharpened_pixel(Int pixel, Channels blurred, Int amount, Int threshold, const Table& tone) {
    const Channels o = kernels::channels_of(pixel);
    return kernels::packed_of({sharpen_channel(o.c0, blurred.c0, amount, threshold, tone),
                               sharpen_channel(o.c1, blurred.c1, amount, threshold, tone),
                               sharpen_channel(o.c2, blurred.c2, amount, threshold, tone)});
}

// The vertical pass of the blur (only for frames at least 13 wide; narrower
// ones count as blurred to 0), then the sharpened, toned frame.
inline void unsharp_sharpen(Position at, Int width, Int height, Gather<Int> frame, Gather<Int> blurX, Int& out,
                            Int taps, Gather<Int> products, Gather<Int> weights, Int amount, Int threshold,
                            Gather<Int> tone) {
    Channels blurred{0, 0, 0};
    if (width >= kPenInkTaps) blurred = tap_blur<Axis::Vertical>(at, blurX, height, taps, products, weights);
    out = sharpened_pixel(frame(at.x, at.y), blurred, amount, threshold, tone);
}

// The negative: 0xFFFFFF minus the whole value, so bits 24-31 carry nothing.
inline void negative(const Int& pixel, Int& out) { out = Int(0xFFFFFF) - pixel; }

// Colour dodge of one channel of the base by the toned blend channel.
inline Int dodge_channel(Int blend, Int base, const Gather<Int>& tone) {
    const Int a = tone(blend);
    if (a == 255) return base;
    const Int q = (base * 256) / (255 - a);
    if (q >= 255) return 255;
    if (q <= 0) return 0;
    return q;
}

// `width` and `height` are not used.
inline void color_dodge(const Int& blend, const Int& base, Gather<Int> tone, Int& out, Int /*width*/,
                        Int /*height*/) {
    const Channels a = kernels::channels_of(blend), c = kernels::channels_of(base);
    out = kernels::packed_of(
        {dodge_channel(a.c0, c.c0, tone), dodge_channel(a.c1, c.c1, tone), dodge_channel(a.c2, c.c2, tone)});
}

// The hue and saturation of the colour source with the toned luma of the
// lightness source, each in 8 bits. `width` and `height` are not used.
inline void desaturate(const Int& lightnessSource, const Int& colourSource, Gather<Int> tone, Int& out,
                       Int /*width*/, Int /*height*/) {
    const kernels::Hls colour = kernels::rgb_to_hls(colourSource);
    const Channels l = kernels::channels_of(lightnessSource);
    const Int lightness = tone(kernels::studio_luma(l.c2, l.c1, l.c0));
    out = kernels::packed_of(
        kernels::hls_to_rgb(min(colour.hue >> 8, 255), min(colour.saturation >> 8, 255), lightness));
}

namespace detail {

using kernels::constant_argument;
using kernels::coordinate;
using kernels::gather_argument;
using kernels::store_output;
using kernels::detail::RowSpan;

// The product table of a launch, read once per range. Interior pixels of
// the chain's launches sum it straight from the rows; launches whose taps
// or tables are of another shape take the rule everywhere.
class TapProducts {
public:
    TapProducts(const Gather<Int>& table, Int taps) {
        if (taps < 1 || taps > kMaxTaps || table.rows() != 1 || coordinate(table.columns()) < taps * 256) return;
        entries_.resize(static_cast<std::size_t>((taps * 256).value()));
        for (std::size_t e = 0; e < entries_.size(); ++e) entries_[e] = table.element(e, 0);
        taps_ = static_cast<std::size_t>(taps.value());
    }
    bool usable() const { return taps_ != 0; }
    std::size_t taps() const { return taps_; }
    // The row of tap k, indexed by channel value.
    const Int* tap(std::size_t k) const { return entries_.data() + k * 256; }

private:
    static constexpr Int kMaxTaps = 64;
    std::vector<Int> entries_;
    std::size_t taps_ = 0;
};

// Channels 0, 1, 2 of the elements of a row, each as an array.
struct RowChannels {
    std::vector<std::uint8_t> c[3];
    void load(const Gather<Int>& image, std::size_t row) {
        for (auto& channel : c) channel.resize(image.columns());
        for (std::size_t x = 0; x < image.columns(); ++x) {
            const Int v = image.element(x, row);
            c[0][x] = to_u8(v);
            c[1][x] = to_u8(v >> 8);
            c[2][x] = to_u8(v >> 16);
        }
    }
};

// Entries 0 to 255 of a table as its gather reads them, copied once.
class ByteTable {
public:
    explicit ByteTable(const Gather<Int>& table) {
        for (int v = 0; v < 256; ++v) entries_[v] = table(Int(v));
    }
    Int operator()(Int v) const { return entries_[v.value()]; }  // v in 0..255

private:
    Int entries_[256];
};

// The channel arrays of the last `count` rows read, each row loaded once.
class RecentRows {
public:
    explicit RecentRows(std::size_t count) : rows_(count), loaded_(count, kNone) {}
    const RowChannels& get(const Gather<Int>& image, std::size_t row) {
        const std::size_t slot = row % rows_.size();
        if (loaded_[slot] != row) {
            rows_[slot].load(image, row);
            loaded_[slot] = row;
        }
        return rows_[slot];
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};
    std::vector<RowChannels> rows_;
    std::vector<std::size_t> loaded_;
};

// The horizontal pass: interior pixels sum the product table over the
// row's channel arrays; the borders, rows past the frame and frames whose
// width is not the constant's take the rule.
inline void unsharp_blur_x_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Int width = constant_argument<Int>(context, 0), height = constant_argument<Int>(context, 1);
    const Gather<Int> frame = gather_argument<Int>(context, 2);
    const Int taps = constant_argument<Int>(context, 4);
    const Gather<Int> products = gather_argument<Int>(context, 5), weights = gather_argument<Int>(context, 6);
    const TapProducts table(products, taps);
    const bool direct = table.usable() && width == coordinate(frame.columns());
    const Int half = taps / 2;
    RowChannels row;
    end = kernels::detail::domain_end(context, first, end);
    kernels::detail::for_each_row(context, first, end, [&](const RowSpan& span) {
        const bool rowDirect = direct && span.row < frame.rows();
        if (rowDirect) row.load(frame, span.row);
        const Int y = coordinate(span.row);
        for (std::size_t x = span.begin; x < span.end; ++x) {
            const Int at = coordinate(x);
            Int out = 0;
            if (rowDirect && half <= at && at < width - half) {
                const std::size_t start = x - static_cast<std::size_t>(half.value());
                Int b = 0, g = 0, r = 0;
                for (std::size_t k = 0; k < table.taps(); ++k) {
                    const Int* tap = table.tap(k);
                    b += tap[row.c[0][start + k]];
                    g += tap[row.c[1][start + k]];
                    r += tap[row.c[2][start + k]];
                }
                out = kernels::packed_of({b >> 16, g >> 16, r >> 16});
            } else {
                unsharp_blur_x({at, y}, width, height, frame, out, taps, products, weights);
            }
            store_output(context, 3, span.row * context.rowLength() + x, out);
        }
    });
}

// The vertical pass and the sharpening: interior rows sum the product table
// over the channel arrays of their source rows, each row's arrays made once
// per range; border rows, narrow frames and launches whose streams are not
// of one shape take the rule.
inline void unsharp_sharpen_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Int width = constant_argument<Int>(context, 0), height = constant_argument<Int>(context, 1);
    const Gather<Int> frame = gather_argument<Int>(context, 2), blurX = gather_argument<Int>(context, 3);
    const Int taps = constant_argument<Int>(context, 5);
    const Gather<Int> products = gather_argument<Int>(context, 6), weights = gather_argument<Int>(context, 7);
    const Int amount = constant_argument<Int>(context, 8), threshold = constant_argument<Int>(context, 9);
    const Gather<Int> tone = gather_argument<Int>(context, 10);
    const TapProducts table(products, taps);
    const std::size_t columns = context.rowLength();
    const bool direct = table.usable() && width >= kPenInkTaps && height == coordinate(blurX.rows()) &&
                        blurX.columns() == columns && frame.columns() == columns && frame.rows() == blurX.rows();
    const Int half = taps / 2;
    const ByteTable toneEntries(tone);
    RecentRows rows(table.taps());
    std::vector<const RowChannels*> sources(table.taps());
    end = kernels::detail::domain_end(context, first, end);
    kernels::detail::for_each_row(context, first, end, [&](const RowSpan& span) {
        const Int y = coordinate(span.row);
        if (!(direct && half <= y && y < height - half)) {
            for (std::size_t x = span.begin; x < span.end; ++x) {
                Int out = 0;
                unsharp_sharpen({coordinate(x), y}, width, height, frame, blurX, out, taps, products, weights, amount,
                                threshold, tone);
                store_output(context, 4, span.row * columns + x, out);
            }
            return;
        }
        const std::size_t top = span.row - static_cast<std::size_t>(half.value());
        for (std::size_t k = 0; k < table.taps(); ++k) sources[k] = &rows.get(blurX, top + k);
        for (std::size_t x = span.begin; x < span.end; ++x) {
            Int b = 0, g = 0, r = 0;
            for (std::size_t k = 0; k < table.taps(); ++k) {
                const Int* tap = table.tap(k);
                b += tap[sources[k]->c[0][x]];
                g += tap[sources[k]->c[1][x]];
                r += tap[sources[k]->c[2][x]];
            }
            store_output(context, 4, span.row * columns + x,
                         sharpened_pixel(frame.element(x, span.row), {b >> 16, g >> 16, r >> 16}, amount, threshold,
                                         toneEntries));
        }
    });
}

}  // namespace detail

using kernels::KernelId;
using kernels::Kernel;

inline constexpr Kernel<KernelId::PenInk_Kernel_CalculateMatrix, &tap_weight> PenInk_Kernel_CalculateMatrix{};
inline constexpr Kernel<KernelId::PenInk_Kernel_MatrixSum, &add_weight> PenInk_Kernel_MatrixSum{};
inline constexpr Kernel<KernelId::PenInk_Kernel_NormalizeMatrix, &normalize_weight> PenInk_Kernel_NormalizeMatrix{};
inline constexpr Kernel<KernelId::PenInk_Kernel_CalculateLookUpTable, &weight_product>
    PenInk_Kernel_CalculateLookUpTable{};
inline constexpr Kernel<KernelId::PenInk_Kernel_MakeTable, &tone_entry> PenInk_Kernel_MakeTable{};
inline constexpr Kernel<KernelId::PenInk_Kernel_UnsharpMask_1, &unsharp_blur_x, &detail::unsharp_blur_x_rows>
    PenInk_Kernel_UnsharpMask_1{};
inline constexpr Kernel<KernelId::PenInk_Kernel_UnsharpMask_2, &unsharp_sharpen, &detail::unsharp_sharpen_rows>
    PenInk_Kernel_UnsharpMask_2{};
inline constexpr Kernel<KernelId::PenInk_Kernel_ColorDodge_1, &negative> PenInk_Kernel_ColorDodge_1{};
inline constexpr Kernel<KernelId::PenInk_Kernel_ColorDodge_2, &color_dodge> PenInk_Kernel_ColorDodge_2{};
inline constexpr Kernel<KernelId::PenInk_Kernel_Desaturation, &desaturate> PenInk_Kernel_Desaturation{};

}  // namespace corvel::effects
