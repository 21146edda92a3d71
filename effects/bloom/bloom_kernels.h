// Bloom: a bright-pass layer smeared along rays of equal angular spacing,
// with weights falling linearly along each ray, added to the frame with
// saturation. The ray offsets and the weights are one-dimensional float
// tables built by their own kernels once per call.
//
// The rules are the reference. The row bodies compute the same values: the
// bright-pass by a table of the 256 channel values, the streaks per group of
// rows, with the tables read once per range and each offset pair's columns
// worked out once for all groups of alike runs. Samples read once are summed
// in vector loops whose sums stay in registers over a block of pixels: as
// 16-bit fixed-point products, two channels to a word, where a weight's
// products are exactly such products for all 256 channel values, else in
// floats; samples the loop reads many times over (counts past the tables)
// add products looked up by channel value.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/row_loops.h"
#include "kernels/simd.h"
#include "kernels/tap_sums.h"

namespace corvel::effects {

using kernels::coordinate;
using kernels::DByte;
using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// Element d of the offsets: component d mod 2 (x, then y) of sample
// (d / 2) mod samplesPerRay of ray d / (2 samplesPerRay), at distance
// sample x sampleSpacing in the ray's direction.
template <class D = kernels::Compute>
inline void bloom_offsets(DPosition<D> at, DFloat<D>& offset, DInt<D> samplesPerRay, DInt<D> rayCount,
                   DFloat<D> angleOffset, DFloat<D> sampleSpacing) {
    using I = DInt<D>;
    using F = DFloat<D>;
    const I d = at.x;
    const I pairs = samplesPerRay * 2;
    const I ray = d / pairs;
    const I r = d - ray * pairs;
    constexpr float kPi = 3.14159274f;
    const F step = (kPi + kPi) / to_float(rayCount);
    const F angle = angleOffset + step * to_float(ray);
    F v = 0.0f;
    when((r % 2) == 0, [&] { v = cos_f(angle); }, [&] { v = sin_f(angle); });
    offset = (v * sampleSpacing) * to_float(r / 2);
}

// Weight of sample i: peakWeight falling by peakWeight / samplesPerRay a step.
template <class D = kernels::Compute>
inline void bloom_weights(DPosition<D> at, DFloat<D>& weight, DFloat<D> peakWeight, DInt<D> samplesPerRay) {
    weight = peakWeight - (peakWeight / to_float(samplesPerRay)) * to_float(at.x);
}

// Bright-pass of one channel: values up to 172 give 0, 255 gives 84.
template <class D = kernels::Compute>
inline DByte<D> bright_pass(const DByte<D>& channel) {
    using F = DFloat<D>;
    constexpr float kExposure = 0.18f / 0.081f;
    F v = to_float(DInt<D>(channel)) / 255.0f;
    v = v * kExposure;
    v = v * (1.0f + (v / 0.8f) / 0.8f);
    v = v - 5.0f;
    v = select(!(v > 0.0f), F(0.0f), v);
    v = v / (10.0f + v);
    return to_u8(v * 255.0f);
}

// Channel 3 of the bright layer is never read; it is 0.
template <class D = kernels::Compute>
inline void bloom_high_pass(const DPixel<D>& in, DPixel<D>& out) {
    out = DPixel<D>{{bright_pass<D>(in[0]), bright_pass<D>(in[1]), bright_pass<D>(in[2]), 0}};
}

// The frame plus its bright layer plus the rays' weighted means of the
// bright layer (the sum over all rays divided by samplesPerRay alone),
// saturated at 255. Sample positions are clamped to the frame.
template <class D = kernels::Compute>
inline void bloom_and_merge(DPosition<D> at, DInt<D> width, DInt<D> height, DGather<D, Pixel> input,
                     DGather<D, Pixel> bright, DGather<D, float> offsets, DGather<D, float> weights,
                     DInt<D> samplesPerRay, DInt<D> rayCount, DInt<D> scale, DPixel<D>& out) {
    using I = DInt<D>;
    using F = DFloat<D>;
    const I mean = I(65536) / samplesPerRay;
    const F x = to_float(at.x), y = to_float(at.y), s = to_float(scale);
    I sum[3] = {0, 0, 0};
    for_range(0, rayCount, [&](const I& ray) {
        for_range(0, samplesPerRay, [&](const I& j) {
            const I k = ray * samplesPerRay + j;
            const I sx = clamp(to_int(x + s * offsets(k * 2)), 0, width - 1);
            const I sy = clamp(to_int(y + s * offsets(k * 2 + 1)), 0, height - 1);
            const DPixel<D> b = bright(sx, sy);
            const F w = weights(j);
            for (int c = 0; c < 3; ++c) sum[c] += to_int(to_float(I(b[c])) * w);
        });
    });
    const DPixel<D> centre = bright(at.x, at.y);
    const DPixel<D> frame = input(at.x, at.y);
    for (int c = 0; c < 3; ++c) out[c] = to_u8(min(255, I(frame[c]) + I(centre[c]) + ((mean * sum[c]) >> 16)));
    out[3] = frame[3];
}

CORVEL_RULE_FAMILY(BloomOffsets, bloom_offsets);
CORVEL_RULE_FAMILY(BloomWeights, bloom_weights);
CORVEL_RULE_FAMILY(BloomHighPass, bloom_high_pass);
CORVEL_RULE_FAMILY(BloomAndMerge, bloom_and_merge);

namespace detail {

// Bright-pass of every channel value, worked out once.
inline std::array<std::uint8_t, 256> bright_pass_table() {
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) table[v] = bright_pass(static_cast<std::uint8_t>(v));
    return table;
}

// Channels are read as bytes: one load each, no shift and mask.
inline void high_pass_loop(const std::uint32_t* in, std::uint32_t* out, std::size_t n) {
    static const std::array<std::uint8_t, 256> table = bright_pass_table();
    const auto* channels = reinterpret_cast<const std::uint8_t*>(in);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* c = channels + 4 * i;
        out[i] = std::uint32_t{table[c[0]]} | std::uint32_t{table[c[1]]} << 8 | std::uint32_t{table[c[2]]} << 16;
    }
}

// The ray loop's samples, grouped by the table entries they read.
//
// Sample j of ray l is number t = l x samplesPerRay + j of the loop; it reads
// weights[j] and the offsets at 2t and 2t + 1, indices kept in 32 bits. With
// m = t mod 2^31, a sample reads
//   the offset pair m            when m < the pairs the table holds,
//   the table's last entry twice when m is past them but 2m < 2^31,
//   its entry 0 twice            when 2m wraps negative (m >= 2^30).
// Samples reading the same entries add the same values, and the sums wrap,
// so the loop is a sum of per-entry values times their counts: its cost
// follows the tables, not samplesPerRay x rayCount.
constexpr std::uint64_t kIndexPeriod = std::uint64_t{1} << 31;  // t mod this fixes the offset indices
constexpr std::uint64_t kNegativeIndex = std::uint64_t{1} << 30;

inline Int wrapped(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// The weights by sample index: indices past the table read its last entry
// (0 from an empty table), so indices from `direct` on share class `direct`.
struct WeightClasses {
    std::uint64_t samples;    // samplesPerRay
    std::uint64_t direct;     // indices below this are classes of their own
    std::vector<float> weight;  // by class

    WeightClasses(const Gather<float>& table, std::uint64_t samplesPerRay)
        : samples(samplesPerRay), direct(std::min<std::uint64_t>(samplesPerRay, table.columns())) {
        const std::uint64_t classes = direct + (samples > direct ? 1 : 0);
        for (std::uint64_t c = 0; c < classes; ++c) {
            const auto column = static_cast<std::size_t>(std::min<std::uint64_t>(c, table.columns() - 1));
            weight.push_back(table.columns() == 0 ? 0.0f : table.element(column, 0));
        }
    }
    std::size_t of(std::uint64_t j) const { return static_cast<std::size_t>(std::min(j, direct)); }
};

// Samples that all read one offset pair, counted by weight class; the sum a
// channel value adds over all of them is worked out once per value.
class SharedPairSamples {
public:
    SharedPairSamples(float dx, float dy, const WeightClasses& weights)
        : dx(dx), dy(dy), weights_(weights), starts_(weights.direct + 1) {}

    // Counts `times` more samples at each index j = (start + i) mod samplesPerRay, 0 <= i < length.
    void add(std::uint64_t start, std::uint64_t length, Int times) {
        const std::uint64_t s = weights_.samples;
        add_indices(0, s, times * wrapped(length / s));
        const std::uint64_t rest = length % s;
        add_indices(start, std::min(s, start + rest), times);
        if (start + rest > s) add_indices(0, start + rest - s, times);
        any_ = true;
    }

    bool any() const { return any_; }

    // The sum, over the samples, of trunc(value x weight).
    Int sum(std::uint8_t value) {
        if (counts_.empty()) {
            // Count per class from the marks of where runs of indices start and end.
            Int running = 0;
            for (std::uint64_t c = 0; c < weights_.direct; ++c) counts_.push_back(running += starts_[c]);
            if (weights_.weight.size() > weights_.direct) counts_.push_back(beyond_);
        }
        if (!known_[value]) {
            Int total = 0;
            for (std::size_t c = 0; c < counts_.size(); ++c)
                total += counts_[c] * to_int(to_float(Int(value)) * weights_.weight[c]);
            sums_[value] = total;
            known_[value] = true;
        }
        return sums_[value];
    }

    const float dx, dy;  // the pair, times the scale

private:
    // Adds `times` at every index of [from, to), 0 <= from <= to <= samplesPerRay.
    void add_indices(std::uint64_t from, std::uint64_t to, Int times) {
        const std::uint64_t direct = weights_.direct, directTo = std::min(to, direct);
        if (from < directTo) {
            starts_[from] += times;
            starts_[directTo] -= times;
        }
        const std::uint64_t beyondFrom = std::max(from, direct);
        if (to > beyondFrom) beyond_ += times * wrapped(to - beyondFrom);
    }

    const WeightClasses& weights_;
    std::vector<Int> starts_;  // difference marks over the direct classes
    Int beyond_ = 0;           // samples at indices from `direct` on
    bool any_ = false;
    std::vector<Int> counts_;
    std::array<Int, 256> sums_{};
    std::array<bool, 256> known_{};
};

// Samples t = base + m, 0 <= m < length, of one stretch of 2^31 samples,
// repeated `times`: each reads offset pair m and the weight of index
// (start + m) mod samplesPerRay.
struct PairRun {
    std::uint64_t start, length;
    Int times;
};

struct SamplePlan {
    std::vector<float> dx, dy;  // offset pair m, times the scale
    std::vector<PairRun> runs;
    SharedPairSamples last, first;
};

// Splits the loop's samples into stretches of 2^31 (the indices of a stretch
// repeat those of the first) and counts each kind of sample within them.
// Whole stretches whose first sample has the same weight index are alike:
// that index steps by 2^31 mod samplesPerRay, so it repeats after
// samplesPerRay / gcd(samplesPerRay, 2^31) stretches.
inline SamplePlan plan_samples(const Gather<float>& offsets, const WeightClasses& weights, Int samplesPerRay,
                               Int rayCount, float scale) {
    const std::size_t n = offsets.columns();
    const float lastEntry = n == 0 ? 0.0f : offsets.element(n - 1, 0);
    const float firstEntry = n == 0 ? 0.0f : offsets.element(0, 0);
    SamplePlan plan{{}, {}, {}, SharedPairSamples(scale * lastEntry, scale * lastEntry, weights),
                    SharedPairSamples(scale * firstEntry, scale * firstEntry, weights)};
    if (samplesPerRay < 1 || rayCount < 1) return plan;
    const auto s = static_cast<std::uint64_t>(samplesPerRay.value());
    const std::uint64_t samples = s * static_cast<std::uint64_t>(rayCount.value());
    const std::uint64_t pairs = std::min<std::uint64_t>(n / 2, kNegativeIndex);
    for (std::uint64_t m = 0; m < std::min(pairs, samples); ++m) {
        plan.dx.push_back(scale * offsets.element(2 * m, 0));
        plan.dy.push_back(scale * offsets.element(2 * m + 1, 0));
    }
    auto add_stretch = [&](std::uint64_t start, std::uint64_t length, Int times) {
        if (pairs > 0) plan.runs.push_back({start, std::min(pairs, length), times});
        const std::uint64_t lastEnd = std::min(length, kNegativeIndex);
        if (lastEnd > pairs) plan.last.add((start + pairs) % s, lastEnd - pairs, times);
        if (length > kNegativeIndex) plan.first.add((start + kNegativeIndex) % s, length - kNegativeIndex, times);
    };
    const std::uint64_t whole = samples / kIndexPeriod, step = kIndexPeriod % s;
    const std::uint64_t cycle = s >> std::countr_zero(s);
    for (std::uint64_t p = 0; p < std::min(whole, cycle); ++p)
        add_stretch(p * step % s, kIndexPeriod, wrapped(whole / cycle + (p < whole % cycle ? 1 : 0)));
    if (samples % kIndexPeriod != 0) add_stretch(whole % s * step % s, samples % kIndexPeriod, 1);
    return plan;
}

// trunc(v x weight) for every channel value v of one weight class.
using ProductTable = std::array<Int, 256>;

// A weight whose products trunc(v x weight) are, for every channel value v,
// ((v << shift) x multiplier) >> 16: a 16-bit product, taken two channels to
// a vector lane pair. shift 8 reaches weights up to 256 in steps of 1/256.
struct FixedProduct {
    std::uint16_t multiplier;
    unsigned shift;         // 0 or 8
    std::uint32_t largest;  // the product of 255, the largest
};

// The fixed product that gives every entry of a weight's table, if one does:
// multipliers near the weight's are tried against all 256 entries.
inline std::optional<FixedProduct> fixed_product(float weight, const ProductTable& products) {
    if (!(weight >= 0.0f && weight < 256.0f)) return std::nullopt;
    for (const unsigned shift : {0u, 8u}) {
        const auto nearest = static_cast<std::int64_t>(static_cast<double>(weight) * double(1 << (16 - shift)));
        for (std::int64_t m = std::max<std::int64_t>(nearest - 2, 0); m <= std::min<std::int64_t>(nearest + 2, 65535);
             ++m) {
            bool all = true;
            for (std::uint32_t v = 0; v < 256 && all; ++v)
                all = static_cast<std::int32_t>(((v << shift) * static_cast<std::uint32_t>(m)) >> 16) ==
                      products[v].value();
            if (all)
                return FixedProduct{static_cast<std::uint16_t>(m), shift,
                                    static_cast<std::uint32_t>(products[255].value())};
        }
    }
    return std::nullopt;
}

// The product tables of the weight classes, each built when first used. With
// very many classes the products are left to be computed where they are used.
class WeightProducts {
public:
    explicit WeightProducts(const WeightClasses& weights)
        : weights_(weights), tables_(weights.weight.size() <= kMaxTables ? weights.weight.size() : 0) {}

    const ProductTable* of(std::size_t weightClass) {
        return built(weightClass) ? &tables_[weightClass]->table : nullptr;
    }

    // The class's fixed product, if its weight has one.
    const FixedProduct* fixed(std::size_t weightClass) {
        if (!built(weightClass)) return nullptr;
        const std::optional<FixedProduct>& fixed = tables_[weightClass]->fixed;
        return fixed ? &*fixed : nullptr;
    }

private:
    struct Products {
        ProductTable table;
        std::optional<FixedProduct> fixed;
    };

    bool built(std::size_t weightClass) {
        if (tables_.empty()) return false;
        std::unique_ptr<Products>& products = tables_[weightClass];
        if (!products) {
            products = std::make_unique<Products>();
            const float w = weights_.weight[weightClass];
            for (int v = 0; v < 256; ++v) products->table[v] = to_int(to_float(Int(v)) * w);
            products->fixed = fixed_product(w, products->table);
        }
        return true;
    }

    static constexpr std::size_t kMaxTables = 4096;
    const WeightClasses& weights_;
    std::vector<std::unique_ptr<Products>> tables_;
};

// Where the samples of one offset pair land along a row: columns of the
// bright layer, clamped to the frame and then to the stream.
struct SampleColumns {
    Int lastColumn, lastStreamColumn;
    void fill(std::vector<std::uint32_t>& columns, const std::vector<float>& xs, float dx) const {
        for (std::size_t i = 0; i < columns.size(); ++i)
            columns[i] = static_cast<std::uint32_t>(
                clamp(clamp(to_int(xs[i] + dx), 0, lastColumn), 0, lastStreamColumn).value());
    }
};

// The channel sums of the pixels of a row: three planes of `stride`, a
// whole number of vectors. The first vector loop of a row stores its sums
// rather than adding them to zeros.
struct ChannelSums {
    std::vector<Int> planes;
    std::size_t stride = 0;
    bool unset = false;
    void start(std::size_t n) {
        stride = (n + kernels::kMaxLanes - 1) / kernels::kMaxLanes * kernels::kMaxLanes;
        planes.resize(3 * stride);
        unset = true;
    }
    // Whether a vector loop is to store its sums; from then on they are set.
    bool take_unset() { return std::exchange(unset, false); }
    Int* channel(std::size_t c) {
        if (take_unset()) std::fill(planes.begin(), planes.end(), Int(0));
        return planes.data() + c * stride;
    }
};

// Rows are taken a few at a time, so that the columns an offset pair
// reaches serve every row of the group.
constexpr std::size_t kRowsAtOnce = 8;

// Adds product(channel) of the bright pixels in `row` at `columns` to the
// channel sums of the pixels of a row.
template <class Product>
void add_samples(ChannelSums& sums, const std::byte* row, const std::vector<std::uint32_t>& columns,
                 const Product& product) {
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(row);
    Int* s0 = sums.channel(0);
    Int* s1 = sums.channel(1);
    Int* s2 = sums.channel(2);
    const std::uint32_t* column = columns.data();
    for (std::size_t i = 0, n = columns.size(); i < n; ++i) {
        const std::uint8_t* b = pixels + 4 * std::size_t{column[i]};
        s0[i] += product(b[0]);
        s1[i] += product(b[1]);
        s2[i] += product(b[2]);
    }
}

// The columns a sample reads along a group's pixels, at x coordinates `xs`
// (`count` of them, a whole number of vectors): clamp(to_int(x + dx), 0,
// lastColumn), every x + dx inside the int range. `windows` tells whether
// every block of N columns lies within N columns from min(its first column,
// lastWindow) on (lastWindow < 0: rows too short for that); then `reads`
// holds each block's shifts from there and `firsts` the blocks' window
// starts, otherwise `reads` holds the columns.
template <std::size_t N>
[[gnu::always_inline]] inline void streak_columns_impl(const float* xs, std::size_t count, float dx,
                                                       std::int32_t lastColumn, std::int32_t lastWindow,
                                                       std::uint32_t* reads, std::uint32_t* firsts, bool& windows) {
    using U32 = typename kernels::VectorsOf<N>::U32;
    using I32 = typename kernels::VectorsOf<N>::I32;
    using F32 = typename kernels::VectorsOf<N>::F32;
    const I32 zero{}, last = I32{} + lastColumn;
    U32 outside{};
    for (std::size_t j = 0; j < count; j += N) {
        F32 x;
        std::memcpy(&x, xs + j, sizeof x);
        I32 column = __builtin_convertvector(x + dx, I32);
        column = column > zero ? column : zero;
        column = column < last ? column : last;
        const U32 columns = __builtin_convertvector(column, U32);
        const std::uint32_t first = lastWindow < 0 ? 0 : std::min<std::uint32_t>(columns[0], lastWindow);
        const U32 shifts = columns - first;
        outside |= shifts & ~std::uint32_t{N - 1};
        std::memcpy(reads + j, &shifts, sizeof shifts);
        firsts[j / N] = first;
    }
    windows = lastWindow >= 0;
    for (std::size_t l = 0; l < N; ++l) windows = windows && outside[l] == 0;
    if (!windows)
        for (std::size_t j = 0; j < count; ++j) reads[j] += firsts[j / N];
}
CORVEL_SIMD_LANE_CLONES(streak_columns, streak_columns_impl,
                   (const float* xs, std::size_t count, float dx, std::int32_t lastColumn, std::int32_t lastWindow,
                    std::uint32_t* reads, std::uint32_t* firsts, bool& windows),
                   (xs, count, dx, lastColumn, lastWindow, reads, firsts, windows))

// A sample every row of a group reads once, with its weight, at the columns
// of streak_columns, in the row of the bright layer it reads for each row.
struct StreakSample {
    float weight;
    FixedProduct fixed;  // where the weight has one
    const std::uint32_t* reads;
    const std::uint32_t* firsts;
    const std::byte* rows[kRowsAtOnce];
};

// Adds three vectors of channel sums to the planes, `stride` apart, or
// stores them there when `overwrite`.
template <class U32>
[[gnu::always_inline]] inline void store_channel_sums(const U32 (&channelSums)[3], std::size_t stride, bool overwrite,
                                                      Int* sums) {
    for (std::size_t c = 0; c < 3; ++c) {
        if (overwrite)
            std::memcpy(static_cast<void*>(sums + c * stride), &channelSums[c], sizeof channelSums[c]);
        else
            kernels::add_to_vector(sums + c * stride, channelSums[c]);
    }
}

// Adds to the channel sums, planes `stride` apart, the samples' trunc(value x
// weight) for every block of N of `count` pixels of row r of the group;
// samples [0, windowed) read windows. Every value x weight lies inside the
// int range.
template <std::size_t N>
[[gnu::always_inline]] inline void add_streak_sums_impl(const StreakSample* streak, std::size_t windowed,
                                                        std::size_t samples, std::size_t r, std::size_t count,
                                                        std::size_t stride, bool overwrite, Int* sums) {
    using U32 = typename kernels::VectorsOf<N>::U32;
    using I32 = typename kernels::VectorsOf<N>::I32;
    using F32 = typename kernels::VectorsOf<N>::F32;
    for (std::size_t j = 0; j < count; j += N) {
        U32 channelSums[3] = {};
        for (std::size_t e = 0; e < samples; ++e) {
            const StreakSample& sample = streak[e];
            U32 reads, v;
            kernels::load_vector(reads, sample.reads + j);
            if (e < windowed)
                kernels::window_pixels(sample.rows[r], sample.firsts[j / N], reads, v);
            else
                kernels::read_pixels(sample.rows[r], reads, v);
            for (int c = 0; c < 3; ++c) {
                const F32 value = __builtin_convertvector(__builtin_convertvector((v >> (8 * c)) & 255, I32), F32);
                channelSums[c] += __builtin_convertvector(__builtin_convertvector(value * sample.weight, I32), U32);
            }
        }
        store_channel_sums(channelSums, stride, overwrite, sums + j);
    }
}
CORVEL_SIMD_LANE_CLONES(add_streak_sums, add_streak_sums_impl,
                   (const StreakSample* streak, std::size_t windowed, std::size_t samples, std::size_t r,
                    std::size_t count, std::size_t stride, bool overwrite, Int* sums),
                   (streak, windowed, samples, r, count, stride, overwrite, sums))

// add_streak_sums for samples whose weights have fixed products, all read
// alike (windows or pixel by pixel) and of one shift, the sum of their
// largest products below 2^16, for rows [r, r + R) of the group: a sample's
// columns serve every row. Channels 0 and 2, and 1 and 3, are summed in the
// 16-bit halves of a word.
template <std::size_t N, bool Windows, unsigned Shift, std::size_t R>
[[gnu::always_inline]] inline void add_fixed_sums(const StreakSample* streak, std::size_t samples, std::size_t r,
                                                  std::size_t count, std::size_t stride, const bool* overwrite,
                                                  Int* const* sums) {
    using U32 = typename kernels::VectorsOf<N>::U32;
    using U16 = typename kernels::VectorsOf<N>::U16;
    for (std::size_t j = 0; j < count; j += N) {
        U16 even[R] = {}, odd[R] = {};
        for (std::size_t e = 0; e < samples; ++e) {
            const StreakSample& sample = streak[e];
            U32 reads;
            kernels::load_vector(reads, sample.reads + j);
            for (std::size_t q = 0; q < R; ++q) {
                U32 v;
                if constexpr (Windows)
                    kernels::window_pixels(sample.rows[r + q], sample.firsts[j / N], reads, v);
                else
                    kernels::read_pixels(sample.rows[r + q], reads, v);
                // The channel values in the lanes, shifted left by the sample's shift.
                const U16 pixels = std::bit_cast<U16>(v);
                U16 products;
                kernels::high_products(Shift == 0 ? pixels & 0xFF : pixels << 8, sample.fixed.multiplier, products);
                even[q] += products;
                kernels::high_products(Shift == 0 ? pixels >> 8 : pixels & 0xFF00, sample.fixed.multiplier,
                                       products);
                odd[q] += products;
            }
        }
        for (std::size_t q = 0; q < R; ++q) {
            const U32 evenWords = std::bit_cast<U32>(even[q]), oddWords = std::bit_cast<U32>(odd[q]);
            const U32 channelSums[3] = {evenWords & 0xFFFF, oddWords & 0xFFFF, evenWords >> 16};
            store_channel_sums(channelSums, stride, overwrite[r + q], sums[r + q] + j);
        }
    }
}
// Rows four at a time, then one by one.
template <std::size_t N, bool Windows, unsigned Shift>
[[gnu::always_inline]] inline void add_fixed_row_sums(const StreakSample* streak, std::size_t samples,
                                                      std::size_t rows, std::size_t count, std::size_t stride,
                                                      const bool* overwrite, Int* const* sums) {
    std::size_t r = 0;
    for (; r + 4 <= rows; r += 4)
        add_fixed_sums<N, Windows, Shift, 4>(streak, samples, r, count, stride, overwrite, sums);
    for (; r < rows; ++r) add_fixed_sums<N, Windows, Shift, 1>(streak, samples, r, count, stride, overwrite, sums);
}
template <std::size_t N>
[[gnu::always_inline]] inline void add_fixed_streak_sums_impl(const StreakSample* streak, std::size_t samples,
                                                              bool windows, unsigned shift, std::size_t rows,
                                                              std::size_t count, std::size_t stride,
                                                              const bool* overwrite, Int* const* sums) {
    if (windows && shift == 0)
        add_fixed_row_sums<N, true, 0>(streak, samples, rows, count, stride, overwrite, sums);
    else if (windows)
        add_fixed_row_sums<N, true, 8>(streak, samples, rows, count, stride, overwrite, sums);
    else if (shift == 0)
        add_fixed_row_sums<N, false, 0>(streak, samples, rows, count, stride, overwrite, sums);
    else
        add_fixed_row_sums<N, false, 8>(streak, samples, rows, count, stride, overwrite, sums);
}
CORVEL_SIMD_LANE_CLONES(add_fixed_streak_sums, add_fixed_streak_sums_impl,
                   (const StreakSample* streak, std::size_t samples, bool windows, unsigned shift, std::size_t rows,
                    std::size_t count, std::size_t stride, const bool* overwrite, Int* const* sums),
                   (streak, samples, windows, shift, rows, count, stride, overwrite, sums))

// The frame plus its bright layer plus the streaks' means, for a run of
// pixels inside both layers.
[[gnu::always_inline]] inline void merge_streaks_impl(const std::byte* frame, const std::byte* bright, const Int* sums,
                                                      std::size_t stride, std::size_t n, Int mean, std::byte* out) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t f, b;
        std::memcpy(&f, frame + 4 * i, 4);
        std::memcpy(&b, bright + 4 * i, 4);
        std::uint32_t pixel = f & 0xFF000000u;
        for (std::size_t c = 0; c < 3; ++c) {
            const Int sum = Int(static_cast<std::int32_t>((f >> (8 * c)) & 255)) +
                            Int(static_cast<std::int32_t>((b >> (8 * c)) & 255)) + ((mean * sums[c * stride + i]) >> 16);
            pixel |= std::uint32_t{to_u8(min(255, sum))} << (8 * c);
        }
        std::memcpy(out + 4 * i, &pixel, 4);
    }
}
CORVEL_SIMD_CLONES(merge_streaks, merge_streaks_impl,
                   (const std::byte* frame, const std::byte* bright, const Int* sums, std::size_t stride, std::size_t n,
                    Int mean, std::byte* out),
                   (frame, bright, sums, stride, n, mean, out))

inline void bloom_and_merge_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Int width = kernels::constant_argument<Int>(context, 0);
    const Int height = kernels::constant_argument<Int>(context, 1);
    const Gather<Pixel> input = kernels::gather_argument<Pixel>(context, 2);
    const Gather<Pixel> bright = kernels::gather_argument<Pixel>(context, 3);
    const Gather<float> offsets = kernels::gather_argument<float>(context, 4);
    const Int samplesPerRay = kernels::constant_argument<Int>(context, 6);
    const Int rayCount = kernels::constant_argument<Int>(context, 7);
    const Int scale = kernels::constant_argument<Int>(context, 8);
    const WeightClasses weights(kernels::gather_argument<float>(context, 5),
                                static_cast<std::uint64_t>(max(samplesPerRay, 0).value()));
    SamplePlan plan = plan_samples(offsets, weights, samplesPerRay, rayCount, to_float(scale));

    // A bright layer without elements reads 0 everywhere: one zero pixel.
    const Pixel zero{};
    const bool brightEmpty = bright.columns() == 0 || bright.rows() == 0;
    const SampleColumns sampleColumns{width - 1, brightEmpty ? Int(0) : kernels::last_index(bright.columns())};
    const Int lastStreamRow = brightEmpty ? Int(0) : kernels::last_index(bright.rows());
    const auto bright_row = [&](float y, float dy) {
        const Int row = clamp(clamp(to_int(y + dy), 0, height - 1), 0, lastStreamRow);
        return brightEmpty ? reinterpret_cast<const std::byte*>(&zero)
                           : bright.row_data(static_cast<std::size_t>(row.value()));
    };
    const Int mean = Int(65536) / samplesPerRay;
    WeightProducts products(weights);

    // Samples read once, at columns and a weight the vector loops take (see
    // streak_columns, add_fixed_streak_sums and add_streak_sums), go there;
    // the rest add their products here.
    const auto vector_loops_take = [](float dx, float weight, const FixedProduct* fixed) {
        return std::fabs(dx) < 536870912.0f && (fixed || std::fabs(weight) < 8388608.0f);
    };
    const std::int32_t lastSampleColumn = max(min(width - 1, sampleColumns.lastStreamColumn), 0).value();
    const std::size_t lanes = kernels::vector_lanes();
    const std::int32_t lastWindow =
        bright.columns() >= lanes
            ? static_cast<std::int32_t>(std::min<std::size_t>(bright.columns(), INT32_MAX) - lanes)
            : -1;
    std::vector<kernels::detail::RowSpan> spans;
    kernels::detail::for_each_row(context, first, end,
                                  [&](const kernels::detail::RowSpan& span) { spans.push_back(span); });
    std::vector<float> xs;
    std::vector<std::uint32_t> columns, reads, firsts;
    // The vector loops' columns are the same in every row: they are kept
    // from group to group while the runs are alike.
    std::vector<bool> windowsOf;
    std::size_t columnsBegin = 0, columnsCount = 0;
    std::array<ChannelSums, kRowsAtOnce> sums;
    std::vector<StreakSample> windowed, single;
    // Samples of fixed products by how they read and their shift: windows
    // at shift 0, at shift 8, single pixels at shift 0, at shift 8.
    std::array<std::vector<StreakSample>, 4> fixedSamples;
    for (std::size_t g = 0; g < spans.size();) {
        const std::size_t begin = spans[g].begin, n = spans[g].end - begin;
        std::size_t rows = 1;
        while (rows < kRowsAtOnce && g + rows < spans.size() && spans[g + rows].begin == begin &&
               spans[g + rows].end == spans[g].end)
            ++rows;
        for (std::size_t r = 0; r < rows; ++r) sums[r].start(n);
        // Coordinates run on to a whole number of vectors.
        const std::size_t padded = sums[0].stride;
        const bool vectorColumns = begin + padded < (std::size_t{1} << 29);
        xs.resize(padded);
        columns.resize(n);
        for (std::size_t i = 0; i < padded; ++i) xs[i] = to_float(coordinate(begin + i));
        const auto y_of = [&](std::size_t r) { return to_float(coordinate(spans[g + r].row)); };
        windowed.clear();
        single.clear();
        for (std::vector<StreakSample>& kind : fixedSamples) kind.clear();
        std::size_t vectorSampled = 0;
        // Storage for the vector loops' columns, one run of `padded` per sample.
        std::size_t vectorSamples = 0;
        for (std::size_t m = 0; m < plan.dx.size(); ++m)
            for (const PairRun& run : plan.runs) vectorSamples += m < run.length && run.times == 1 ? 1 : 0;
        const bool columnsKnown = columnsCount == padded && columnsBegin == begin;
        columnsBegin = begin;
        columnsCount = padded;
        reads.resize(vectorSamples * padded);
        firsts.resize(vectorSamples * padded / lanes);
        windowsOf.resize(vectorSamples);

        for (std::size_t m = 0; m < plan.dx.size(); ++m) {
            bool filled = false;
            for (const PairRun& run : plan.runs) {
                if (m >= run.length) continue;
                const std::size_t weight = weights.of((run.start + m) % weights.samples);
                const Int times = run.times;
                const float w = weights.weight[weight];
                const FixedProduct* fixed = products.fixed(weight);
                if (times == 1 && vectorColumns && vector_loops_take(plan.dx[m], w, fixed)) {
                    const std::size_t k = vectorSampled++;
                    StreakSample sample{w, fixed ? *fixed : FixedProduct{}, reads.data() + k * padded,
                                        firsts.data() + k * padded / lanes, {}};
                    if (!columnsKnown) {
                        bool windows = false;
                        streak_columns(xs.data(), padded, plan.dx[m], lastSampleColumn, lastWindow,
                                       reads.data() + k * padded, firsts.data() + k * padded / lanes, windows);
                        windowsOf[k] = windows;
                    }
                    const bool windows = windowsOf[k];
                    for (std::size_t r = 0; r < rows; ++r) sample.rows[r] = bright_row(y_of(r), plan.dy[m]);
                    if (fixed)
                        fixedSamples[(windows ? 0 : 2) + (fixed->shift == 0 ? 0 : 1)].push_back(sample);
                    else
                        (windows ? windowed : single).push_back(sample);
                    continue;
                }
                if (!filled) sampleColumns.fill(columns, xs, plan.dx[m]);
                filled = true;
                for (std::size_t r = 0; r < rows; ++r) {
                    const std::byte* row = bright_row(y_of(r), plan.dy[m]);
                    if (const ProductTable* table = products.of(weight)) {
                        if (times == 1)
                            add_samples(sums[r], row, columns, [table](std::uint8_t v) { return (*table)[v]; });
                        else
                            add_samples(sums[r], row, columns,
                                        [table, times](std::uint8_t v) { return times * (*table)[v]; });
                    } else {
                        add_samples(sums[r], row, columns,
                                    [w, times](std::uint8_t v) { return times * to_int(to_float(Int(v)) * w); });
                    }
                }
            }
        }
        for (SharedPairSamples* shared : {&plan.last, &plan.first}) {
            if (!shared->any()) continue;
            sampleColumns.fill(columns, xs, shared->dx);
            for (std::size_t r = 0; r < rows; ++r)
                add_samples(sums[r], bright_row(y_of(r), shared->dy), columns,
                            [shared](std::uint8_t v) { return shared->sum(v); });
        }
        for (std::size_t kind = 0; kind < fixedSamples.size(); ++kind) {
            const std::vector<StreakSample>& samples = fixedSamples[kind];
            for (std::size_t from = 0, to = 0; from < samples.size(); from = to) {
                for (std::uint32_t total = 0; to < samples.size() && total + samples[to].fixed.largest < 65536; ++to)
                    total += samples[to].fixed.largest;
                bool overwrite[kRowsAtOnce];
                Int* planes[kRowsAtOnce];
                for (std::size_t r = 0; r < rows; ++r) {
                    overwrite[r] = sums[r].take_unset();
                    planes[r] = sums[r].planes.data();
                }
                add_fixed_streak_sums(samples.data() + from, to - from, kind < 2, kind % 2 == 0 ? 0 : 8, rows, padded,
                                      sums[0].stride, overwrite, planes);
            }
        }
        const std::size_t windows = windowed.size();
        windowed.insert(windowed.end(), single.begin(), single.end());
        for (std::size_t r = 0; r < rows && !windowed.empty(); ++r)
            add_streak_sums(windowed.data(), windows, windowed.size(), r, padded, sums[r].stride,
                            sums[r].take_unset(), sums[r].planes.data());

        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t row = spans[g + r].row;
            const std::size_t rowStart = row * context.rowLength() + begin;
            // Runs inside the domain and both layers are merged whole.
            if (context.inDomain(rowStart + n - 1) && row < input.rows() && row < bright.rows() &&
                spans[g].end <= std::min(input.columns(), bright.columns())) {
                merge_streaks(input.row_data(row) + 4 * begin, bright.row_data(row) + 4 * begin, sums[r].channel(0),
                              sums[r].stride, n, mean, context.argument(9).elements + 4 * rowStart);
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t index = rowStart + i;
                if (!context.inDomain(index)) continue;
                const Int x = coordinate(begin + i), y = coordinate(row);
                const Pixel centre = bright(x, y), frame = input(x, y);
                Pixel out;
                for (int c = 0; c < 3; ++c)
                    out[c] = to_u8(min(255, Int(frame[c]) + Int(centre[c]) + ((mean * sums[r].channel(c)[i]) >> 16)));
                out[3] = frame[3];
                kernels::store_output(context, 9, index, out);
            }
        }
        g += rows;
    }
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::Bloom_CalculateKernel, BloomOffsets{}> Bloom_CalculateKernel{};
inline constexpr kernels::Kernel<kernels::KernelId::Bloom_CalculateWeight, BloomWeights{}> Bloom_CalculateWeight{};
inline constexpr kernels::Kernel<kernels::KernelId::Bloom_Kernel_HighPass, BloomHighPass{},
                                 &kernels::streamed_rows<&detail::high_pass_loop>>
    Bloom_Kernel_HighPass{};
inline constexpr kernels::Kernel<kernels::KernelId::Bloom_Kernel_BloomAndMerge, BloomAndMerge{},
                                 &detail::bloom_and_merge_rows>
    Bloom_Kernel_BloomAndMerge{};

}  // namespace corvel::effects
