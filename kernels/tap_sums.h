// Row bodies of kernels whose every output sums the channels of `taps`
// pixels, each tap's sample found by a 16.16 product along the row.
//
// A run of a row is taken in blocks of pixels, one vector wide, whose sums
// stay in registers (two channels to a word, in 16-bit halves) while every
// tap adds its samples. Where a tap's samples of a block lie within one
// vector's width of pixels, they are one load of neighbouring pixels and a
// permutation. Taps whose columns are the same in every row (ColumnPattern)
// have each block's window start and permutation worked out once per range
// and serve a group of rows at once; other taps have their products set up
// once per run and stepped from block to block, and those that step more
// than one element a pixel read their samples one by one.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"

namespace corvel::kernels {

// More taps than any launch takes, short of a factor table the size of the
// loop (the reciprocal 65536 / taps is 0 beyond).
inline constexpr Int kMaxTaps = 65536;

// The entries a one-dimensional gather reads for taps 0 .. taps - 1: taps
// past the table read its last entry, an empty table reads 0.
inline std::vector<Int> entries_by_tap(const Gather<Int>& table, Int taps) {
    std::vector<Int> entries;
    for (Int i = 0; i < taps; ++i) entries.push_back(table(i));
    return entries;
}

// One tap along a run of a row: sample j of the run reads the element
//   base + clamp(offset + ((start + j x step) >> 16), low, high)
// of the frame, where the product and the sum with `offset` wrap as Int
// does. low <= high, and base + low and base + high are elements of the
// frame.
struct RowTap {
    std::uint32_t start, step;
    std::int32_t offset, low, high;
    std::uint32_t base;
};

// offset + ((start + j x step) >> 16) at the first and the last of `samples`
// samples, when neither the product nor the sum wraps anywhere along the run:
// the values between are then monotone.
struct ColumnRange {
    std::int64_t first, last;
};
inline std::optional<ColumnRange> unwrapped_columns(const RowTap& tap, std::size_t samples) {
    if (samples == 0) return std::nullopt;
    const std::int64_t start = static_cast<std::int32_t>(tap.start), step = static_cast<std::int32_t>(tap.step);
    const std::int64_t end = start + static_cast<std::int64_t>(samples - 1) * step;
    if (end < INT32_MIN || end > INT32_MAX) return std::nullopt;
    const ColumnRange columns{tap.offset + (start >> 16), tap.offset + (end >> 16)};
    if (std::min(columns.first, columns.last) < INT32_MIN || std::max(columns.first, columns.last) > INT32_MAX)
        return std::nullopt;
    return columns;
}

// The vectors of the row loops: N lanes of 32 bits, eight where AVX2 runs
// the loop and four elsewhere (a loop over eight lanes without AVX2 gets
// its permutations lane by lane). Helpers take and hand back vectors through
// references: a vector passed by value would change the baseline clone's
// calling convention.
template <std::size_t N>
struct VectorsOf;
template <>
struct VectorsOf<8> {
    using U32 = std::uint32_t __attribute__((vector_size(32)));
    using I32 = std::int32_t __attribute__((vector_size(32)));
    using F32 = float __attribute__((vector_size(32)));
    using U16 = std::uint16_t __attribute__((vector_size(32)));
};
template <>
struct VectorsOf<4> {
    using U32 = std::uint32_t __attribute__((vector_size(16)));
    using I32 = std::int32_t __attribute__((vector_size(16)));
    using F32 = float __attribute__((vector_size(16)));
    using U16 = std::uint16_t __attribute__((vector_size(16)));
};
inline constexpr std::size_t kMaxLanes = 8;


template <class V>
[[gnu::always_inline]] inline void load_vector(V& v, const void* from) {
    std::memcpy(&v, from, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline void add_to_vector(void* to, const V& v) {
    V total;
    load_vector(total, to);
    total += v;
    std::memcpy(to, &total, sizeof total);
}

// The high halves of the 32-bit products of 16-bit lanes and m. The
// compiler does not reliably take a lane loop for the one instruction that
// does this, so x86 gets it by name. The AVX2 form is not forced inline: it
// is inlined where a row loop has been inlined into its AVX2 clone.
template <class V>
[[gnu::always_inline]] inline void high_products(const V& lanes, std::uint16_t m, V& products) {
#if defined(__SSE2__)
    if constexpr (sizeof(V) == 16) {
        products = std::bit_cast<V>(
            _mm_mulhi_epu16(std::bit_cast<__m128i>(lanes), _mm_set1_epi16(static_cast<short>(m))));
        return;
    }
#endif
    for (std::size_t l = 0; l < sizeof(V) / 2; ++l)
        products[l] = static_cast<std::uint16_t>((std::uint32_t{lanes[l]} * m) >> 16);
}
#if defined(__SSE2__)
// A 32-byte vector as another type of its size, without a call that takes
// or returns one (std::bit_cast would, outside the AVX2 target).
template <class To, class From>
[[gnu::always_inline, gnu::target("avx2")]] inline To vector_as(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}
[[gnu::target("avx2")]] inline void high_products(const VectorsOf<8>::U16& lanes, std::uint16_t m,
                                                   VectorsOf<8>::U16& products) {
    products = vector_as<VectorsOf<8>::U16>(
        _mm256_mulhi_epu16(vector_as<__m256i>(lanes), _mm256_set1_epi16(static_cast<short>(m))));
}
#endif

// The lanes of `shifts` from one byte each, as many bytes as lanes from
// `bytes` on (a 4-byte-aligned word or two). The AVX2 form is inlined as
// high_products is.
template <class V>
[[gnu::always_inline]] inline void widen_bytes(const std::uint32_t* bytes, V& shifts) {
#if defined(__SSE2__)
    if constexpr (sizeof(V) == 16) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i b = _mm_cvtsi32_si128(static_cast<int>(bytes[0]));
        shifts = std::bit_cast<V>(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
        return;
    }
#endif
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes);
    for (std::size_t l = 0; l < sizeof(V) / 4; ++l) shifts[l] = b[l];
}
#if defined(__SSE2__)
[[gnu::target("avx2")]] inline void widen_bytes(const std::uint32_t* bytes, VectorsOf<8>::U32& shifts) {
    shifts = vector_as<VectorsOf<8>::U32>(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))));
}
#endif

// The pixels at elements first + shift[l] of `pixels`, 0 <= shift[l] < lanes:
// one load of as many pixels as lanes from `first` on.
template <class V>
[[gnu::always_inline]] inline void window_pixels(const std::byte* pixels, std::int64_t first, const V& shift, V& v) {
    V window;
    load_vector(window, pixels + 4 * first);
    v = permute(window, shift);
}

// The pixels at elements[l] of `pixels`, one by one.
template <class V>
[[gnu::always_inline]] inline void read_pixels(const std::byte* pixels, const V& elements, V& v) {
    constexpr std::size_t n = sizeof(V) / 4;
    std::uint32_t read[n];
    for (std::size_t l = 0; l < n; ++l) std::memcpy(&read[l], pixels + 4 * std::size_t{elements[l]}, 4);
    load_vector(v, read);
}

// Adds the channels of the pixels of v to 16-bit sums: channels 0 and 2 to
// the halves of the words of `even`, 1 and 3 to those of `odd`.
template <class U32, class U16>
[[gnu::always_inline]] inline void add_channel_pairs(const U32& v, U16& even, U16& odd) {
    const U16 lanes = std::bit_cast<U16>(v);
    even += lanes & 0xFF;
    odd += lanes >> 8;
}
// Adds the 16-bit sums of add_channel_pairs to four planes of 32-bit sums,
// `stride` apart, or stores them there when `overwrite`.
template <std::size_t N>
[[gnu::always_inline]] inline void add_channel_pair_sums(const typename VectorsOf<N>::U16& even,
                                                         const typename VectorsOf<N>::U16& odd, std::size_t stride,
                                                         bool overwrite, std::uint32_t* sums) {
    using U32 = typename VectorsOf<N>::U32;
    const U32 evenWords = std::bit_cast<U32>(even), oddWords = std::bit_cast<U32>(odd);
    const U32 planes[4] = {evenWords & 0xFFFF, oddWords & 0xFFFF, evenWords >> 16, oddWords >> 16};
    for (std::size_t k = 0; k < 4; ++k) {
        if (overwrite)
            std::memcpy(sums + k * stride, &planes[k], sizeof planes[k]);
        else
            add_to_vector(sums + k * stride, planes[k]);
    }
}

namespace detail {

// A tap as the block loop steps it; lanes are kept as plain arrays, so that
// nothing depends on the alignment of the heap.
struct SteppedTap {
    std::uint32_t products[kMaxLanes];  // start + j x step for the block's samples
    std::uint32_t blockStep;            // lanes x step
    std::int32_t offset, low, high;
    std::uint32_t base;
};

// The block's products >> 16, stepping the tap to the next block.
template <std::size_t N>
[[gnu::always_inline]] inline void next_columns(SteppedTap& tap, typename VectorsOf<N>::I32& columns) {
    using U32 = typename VectorsOf<N>::U32;
    U32 products;
    load_vector(products, tap.products);
    const U32 next = products + tap.blockStep;
    std::memcpy(tap.products, &next, sizeof next);
    columns = __builtin_convertvector(products, typename VectorsOf<N>::I32) >> 16;
}

// base + clamp(offset + the next columns, low, high).
template <std::size_t N>
[[gnu::always_inline]] inline void next_clamped_elements(SteppedTap& tap, typename VectorsOf<N>::U32& elements) {
    using U32 = typename VectorsOf<N>::U32;
    using I32 = typename VectorsOf<N>::I32;
    I32 columns;
    next_columns<N>(tap, columns);
    const U32 sum = __builtin_convertvector(columns, U32) + static_cast<std::uint32_t>(tap.offset);
    I32 c = __builtin_convertvector(sum, I32);
    const I32 low = I32{} + tap.low, high = I32{} + tap.high;
    c = c > low ? c : low;
    c = c < high ? c : high;
    elements = __builtin_convertvector(c, U32) + tap.base;
}

// Adds the taps' samples of every block of N of `samples` pixels to the
// channel sums, planes `stride` apart. Taps [0, shifted) read element
// base + offset + columns (nothing clamps along the run), taps
// [shifted, windowed) step by at most one element a sample, the rest are
// read one by one. Every tap's window stays inside the frame. Channels 0 and
// 2, and 1 and 3, are summed in the 16-bit halves of a word: at most 257 taps.
template <std::size_t N>
[[gnu::always_inline]] inline void add_block_sums_impl(const std::byte* pixels, SteppedTap* taps, std::size_t shifted,
                                                       std::size_t windowed, std::size_t count, std::size_t samples,
                                                       std::size_t stride, bool overwrite, std::uint32_t* sums) {
    using U32 = typename VectorsOf<N>::U32;
    using I32 = typename VectorsOf<N>::I32;
    for (std::size_t j = 0; j < samples; j += N) {
        typename VectorsOf<N>::U16 even{}, odd{};
        U32 v, elements;
        I32 columns;
        for (std::size_t t = 0; t < shifted; ++t) {
            next_columns<N>(taps[t], columns);
            const U32 c = __builtin_convertvector(columns, U32);
            // Shifts from lane 0, broadcast inside the vector.
            window_pixels(pixels, std::int64_t{taps[t].base} + taps[t].offset + columns[0],
                          c - permute(c, U32{}), v);
            add_channel_pairs(v, even, odd);
        }
        for (std::size_t t = shifted; t < windowed; ++t) {
            next_clamped_elements<N>(taps[t], elements);
            window_pixels(pixels, elements[0], elements - permute(elements, U32{}), v);
            add_channel_pairs(v, even, odd);
        }
        for (std::size_t t = windowed; t < count; ++t) {
            next_clamped_elements<N>(taps[t], elements);
            read_pixels(pixels, elements, v);
            add_channel_pairs(v, even, odd);
        }
        add_channel_pair_sums<N>(even, odd, stride, overwrite, sums + j);
    }
}
CORVEL_SIMD_LANE_CLONES(add_block_sums, add_block_sums_impl,
                   (const std::byte* pixels, SteppedTap* taps, std::size_t shifted, std::size_t windowed,
                    std::size_t count, std::size_t samples, std::size_t stride, bool overwrite, std::uint32_t* sums),
                   (pixels, taps, shifted, windowed, count, samples, stride, overwrite, sums))

}  // namespace detail

// Rows of alike runs whose sums are taken together: a patterned tap's
// columns serve all of them. More rows at once read more rows of the frame
// side by side, which frames of 3840 columns pay for in cache misses.
inline constexpr std::size_t kTapRows = 2;

// Calls f(group) for the row spans of [first, end) in groups of up to
// kTapRows consecutive spans of the same columns.
template <class F>
void for_each_row_group(const brt::KernelContext& context, std::size_t first, std::size_t end, F&& f) {
    detail::RowSpan group[kTapRows];
    std::size_t rows = 0;
    detail::for_each_row(context, first, end, [&](const detail::RowSpan& span) {
        if (rows == kTapRows || (rows > 0 && (span.begin != group[0].begin || span.end != group[0].end))) {
            f(std::span<const detail::RowSpan>(group, rows));
            rows = 0;
        }
        group[rows++] = span;
    });
    if (rows > 0) f(std::span<const detail::RowSpan>(group, rows));
}

// One tap of a ColumnPattern in a group of rows: block b of its samples in
// row q is the window of pixels from element blocks[b x (lanes / 4 + 1) +
// lanes / 4] on, counted from windows[q], permuted by the lanes' shifts, one
// byte each, in the words before it.
struct PatternedTap {
    const std::uint32_t* blocks;
    const std::byte* windows[kTapRows];
};

namespace detail {

// Adds the samples of at most 256 patterned taps in rows [r, r + R) to
// their channel sums for every block of N of `samples` pixels, planes
// `stride` apart (or stores them there where `overwrite`).
template <std::size_t N, std::size_t R>
[[gnu::always_inline]] inline void add_patterned_row_sums(const PatternedTap* taps, std::size_t count, std::size_t r,
                                                          std::size_t samples, std::size_t stride,
                                                          const bool* overwrite, std::uint32_t* const* sums) {
    using U32 = typename VectorsOf<N>::U32;
    constexpr std::size_t kWords = N / 4 + 1;
    for (std::size_t j = 0, block = 0; j < samples; j += N, block += kWords) {
        typename VectorsOf<N>::U16 even[R] = {}, odd[R] = {};
        for (std::size_t t = 0; t < count; ++t) {
            const std::uint32_t* entry = taps[t].blocks + block;
            U32 shifts, v;
            widen_bytes(entry, shifts);
            for (std::size_t q = 0; q < R; ++q) {
                window_pixels(taps[t].windows[r + q], entry[kWords - 1], shifts, v);
                add_channel_pairs(v, even[q], odd[q]);
            }
        }
        for (std::size_t q = 0; q < R; ++q)
            add_channel_pair_sums<N>(even[q], odd[q], stride, overwrite[r + q], sums[r + q] + j);
    }
}
template <std::size_t N>
[[gnu::always_inline]] inline void add_patterned_sums_impl(const PatternedTap* taps, std::size_t count,
                                                           std::size_t rows, std::size_t samples, std::size_t stride,
                                                           const bool* overwrite, std::uint32_t* const* sums) {
    if (rows == kTapRows)
        add_patterned_row_sums<N, kTapRows>(taps, count, 0, samples, stride, overwrite, sums);
    else
        for (std::size_t r = 0; r < rows; ++r)
            add_patterned_row_sums<N, 1>(taps, count, r, samples, stride, overwrite, sums);
}
CORVEL_SIMD_LANE_CLONES(add_patterned_sums, add_patterned_sums_impl,
                   (const PatternedTap* taps, std::size_t count, std::size_t rows, std::size_t samples,
                    std::size_t stride, const bool* overwrite, std::uint32_t* const* sums),
                   (taps, count, rows, samples, stride, overwrite, sums))

}  // namespace detail

// Taps whose columns along a run are the same in every row: sample j of
// tap t reads element offset + column(t, begin + j) of the frame, where only
// the offset depends on the row. The columns are worked out once for all
// rows, in blocks as the vector loop reads them: the start of a window of as
// many pixels as lanes, and each sample's shift inside it. A tap with a
// block whose columns do not fit in one window has no pattern.
class ColumnPattern {
public:
    // A pattern (its building, and the memory its loop reads beside the
    // frame) repays itself over many rows only: ranges of fewer rows than
    // this step the taps' products instead.
    static constexpr std::size_t kRows = 64;
    static bool pays(const brt::KernelContext& context, std::size_t first, std::size_t end) {
        return end > first && (end - first) / context.rowLength() >= kRows;
    }

    // Whether the pattern was built for runs of `samples` samples from column
    // `begin`, in blocks of the lanes of the loop called now.
    bool fits(std::size_t begin, std::size_t samples) const {
        return built_ && begin == begin_ && samples == samples_ && lanes_ == vector_lanes();
    }

    // column(t, x) is tap t's column for the pixel at x, for x on to a whole
    // number of blocks; windows start at lastWindow at most.
    template <class Column>
    void build(std::size_t taps, std::size_t begin, std::size_t samples, std::int64_t lastWindow,
               const Column& column) {
        built_ = true;
        begin_ = begin;
        samples_ = samples;
        lanes_ = vector_lanes();
        blocks_ = (samples + lanes_ - 1) / lanes_;
        words_ = lanes_ / 4 + 1;
        entries_.resize(taps * blocks_ * words_);
        ranges_.assign(taps, {});
        std::vector<std::int64_t> starts(blocks_);
        for (std::size_t t = 0; t < taps; ++t) {
            WindowRange& range = ranges_[t];
            range = {true, INT64_MAX, INT64_MIN};
            std::uint32_t* entries = entries_.data() + t * blocks_ * words_;
            for (std::size_t b = 0; b < blocks_ && range.patterned; ++b) {
                std::int64_t columns[kMaxLanes], lowest = INT64_MAX;
                for (std::size_t l = 0; l < lanes_; ++l) {
                    columns[l] = column(t, begin + b * lanes_ + l);
                    lowest = std::min(lowest, columns[l]);
                }
                starts[b] = std::min(lowest, lastWindow);
                for (std::size_t l = 0; l < lanes_; ++l) {
                    const std::int64_t shift = columns[l] - starts[b];
                    range.patterned = range.patterned && shift >= 0 && shift < static_cast<std::int64_t>(lanes_);
                    reinterpret_cast<std::uint8_t*>(entries + b * words_)[l] = static_cast<std::uint8_t>(shift);
                }
                range.low = std::min(range.low, starts[b]);
                range.high = std::max(range.high, starts[b]);
            }
            range.patterned = range.patterned && blocks_ > 0 && range.high - range.low <= INT32_MAX;
            if (!range.patterned) continue;
            for (std::size_t b = 0; b < blocks_; ++b)
                entries[b * words_ + words_ - 1] = static_cast<std::uint32_t>(starts[b] - range.low);
        }
    }

    // Tap t read as its pattern in a group of rows, row q's elements being
    // offsets[q] + its columns, if the tap has a pattern and every window of
    // every row lies inside the frame's `elements` pixels.
    std::optional<PatternedTap> tap(const std::byte* pixels, std::size_t elements, std::size_t t,
                                    std::span<const std::int64_t> offsets) const {
        const WindowRange& range = ranges_[t];
        if (!range.patterned) return std::nullopt;
        PatternedTap tap{blocks(t), {}};
        for (std::size_t q = 0; q < offsets.size(); ++q) {
            if (offsets[q] + range.low < 0 ||
                offsets[q] + range.high + static_cast<std::int64_t>(lanes_) > static_cast<std::int64_t>(elements))
                return std::nullopt;
            tap.windows[q] = pixels + 4 * static_cast<std::size_t>(offsets[q] + range.low);
        }
        return tap;
    }
    // Tap t's blocks: the lanes' shifts, then the window's start.
    const std::uint32_t* blocks(std::size_t t) const { return entries_.data() + t * blocks_ * words_; }

private:
    // The lowest and the highest window start of a tap.
    struct WindowRange {
        bool patterned;
        std::int64_t low, high;
    };

    bool built_ = false;
    std::size_t begin_ = 0, samples_ = 0, lanes_ = 0, blocks_ = 0, words_ = 0;
    // Per tap and block, the lanes' shifts (a byte each) and then the window's start.
    std::vector<std::uint32_t> entries_;
    std::vector<WindowRange> ranges_;
};

// The channel sums of runs of pixels over any number of taps, for a group
// of up to kTapRows rows of alike runs: per row four planes of 32-bit
// sums (the sums of Int: no sum of at most kMaxTaps channel values wraps).
// Kept from group to group, so that its storage is reused; the first vector
// loop of a row stores its sums rather than adding them to zeros.
class TapSums {
public:
    // Starts the sums of `rows` runs of `samples` pixels at 0.
    void start(std::size_t rows, std::size_t samples) {
        rows_ = rows;
        samples_ = samples;
        stride_ = (samples + kMaxLanes - 1) / kMaxLanes * kMaxLanes;
        sums_.resize(rows * 4 * stride_);
        for (std::size_t r = 0; r < rows; ++r) {
            unset_[r] = true;
            planes_[r] = sums_.data() + r * 4 * stride_;
        }
    }

    // Adds the samples of `taps` in row r from the frame of `elements` pixels at `pixels`.
    void add(std::size_t r, const std::byte* pixels, std::size_t elements, std::span<const RowTap> taps) {
        const std::size_t lanes = vector_lanes();
        for (std::size_t chunk = 0; chunk < taps.size(); chunk += kTapsAtOnce) {
            shifted_.clear();
            windowed_.clear();
            single_.clear();
            for (const RowTap& tap : taps.subspan(chunk, std::min(kTapsAtOnce, taps.size() - chunk)))
                sort_tap(tap, elements, lanes);
            const std::size_t shifted = shifted_.size(), windowed = shifted + windowed_.size();
            shifted_.insert(shifted_.end(), windowed_.begin(), windowed_.end());
            shifted_.insert(shifted_.end(), single_.begin(), single_.end());
            detail::add_block_sums(pixels, shifted_.data(), shifted, windowed, shifted_.size(), samples_, stride_,
                                   std::exchange(unset_[r], false), planes_[r]);
        }
    }

    // Adds the samples of patterned taps in every row.
    void add(std::span<const PatternedTap> taps) {
        for (std::size_t chunk = 0; chunk < taps.size(); chunk += kTapsAtOnce) {
            bool overwrite[kTapRows];
            for (std::size_t r = 0; r < rows_; ++r) overwrite[r] = std::exchange(unset_[r], false);
            detail::add_patterned_sums(taps.data() + chunk, std::min(kTapsAtOnce, taps.size() - chunk), rows_,
                                       samples_, stride_, overwrite, planes_);
        }
    }

    // Adds one pixel (four channels) to the sums of sample j of row r.
    void add_pixel(std::size_t r, std::size_t j, const std::byte* pixel) {
        settle(r);
        for (std::size_t k = 0; k < 4; ++k) planes_[r][k * stride_ + j] += std::to_integer<std::uint32_t>(pixel[k]);
    }

    // The sums of channel k of row r, one per sample.
    const std::uint32_t* channel(std::size_t r, std::size_t k) {
        settle(r);
        return planes_[r] + k * stride_;
    }
    std::size_t stride() const { return stride_; }

private:
    // Taps at once, within what the 16-bit halves of the block sums hold.
    static constexpr std::size_t kTapsAtOnce = 256;

    // Sums of row r no loop has set yet are 0.
    void settle(std::size_t r) {
        if (std::exchange(unset_[r], false)) std::fill(planes_[r], planes_[r] + 4 * stride_, 0u);
    }

    void sort_tap(const RowTap& tap, std::size_t elements, std::size_t lanes) {
        detail::SteppedTap stepped{{}, tap.step * static_cast<std::uint32_t>(lanes), tap.offset, tap.low, tap.high,
                                   tap.base};
        for (std::uint32_t l = 0; l < lanes; ++l) stepped.products[l] = tap.start + l * tap.step;
        const std::optional<ColumnRange> columns = unwrapped_columns(tap, samples_);
        const auto step = static_cast<std::int32_t>(tap.step);
        // A window reads as many pixels as lanes from a block's first sample on.
        const auto window_fits = [&](std::int64_t last) {
            return tap.base + last + static_cast<std::int64_t>(lanes) <= static_cast<std::int64_t>(elements);
        };
        if (!columns || step < 0 || step > 65536) {
            single_.push_back(stepped);
        } else if (columns->first >= tap.low && columns->last <= tap.high && window_fits(columns->last)) {
            shifted_.push_back(stepped);
        } else if (window_fits(std::clamp<std::int64_t>(columns->last, tap.low, tap.high))) {
            windowed_.push_back(stepped);
        } else {
            single_.push_back(stepped);
        }
    }

    std::size_t rows_ = 0, samples_ = 0, stride_ = 0;
    bool unset_[kTapRows] = {};
    std::uint32_t* planes_[kTapRows] = {};
    std::vector<std::uint32_t> sums_;
    std::vector<detail::SteppedTap> shifted_, windowed_, single_;
};

}  // namespace corvel::kernels
