// The loops of the box blur's row bodies: window sums kept as flat arrays of
// lanes (the channels a variant averages, side by side) and divided by the
// window size with one multiply per lane. Windows of up to kMaxShortWindow
// elements keep 16-bit lanes, divided by an integer multiply; longer ones
// 32-bit lanes, divided by a float multiply. Each loop is a plain loop over
// whole rows, compiled for every SIMD level (kernels/simd.h).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "kernels/arithmetic.h"
#include "kernels/element_types.h"
#include "kernels/simd.h"

namespace corvel::kernels {

static_assert(std::endian::native == std::endian::little, "lanes are read as the bytes of a 4-byte element");

// Windows of up to this many elements are divided by the multiply below.
inline constexpr std::int32_t kMaxFastWindow = 1 << 14;

// The multiplier that divides a window sum by n: the smallest float at or
// above 1 / n (0 for an empty window, whose sum is 0).
inline float window_reciprocal(std::int32_t n) {
    if (n <= 0) return 0.0f;
    float m = 1.0f / static_cast<float>(n);
    // Both factors fit in 24 bits, so the double product is exact.
    if (static_cast<double>(m) * n < 1.0) m = std::nextafter(m, 1.0f);
    return m;
}

// sum / n, truncated, for a sum of n 8-bit values (0 <= sum <= 255 n) and
// n <= kMaxFastWindow, with m = window_reciprocal(n). The sum converts to
// float exactly (it is below 2^24). Let q = sum / n. The exact product
// sum x m is at least sum / n >= q, and rounding to float cannot take it
// below q, a float. It is at most sum / n x (1 + 2^-23), so at most
// q + (n - 1) / n + 255 x 2^-23, which for n <= 2^14 is more than 2^-17 below
// q + 1; floats below 256 lie at most 2^-16 apart, so it does not round up
// to q + 1 either. Truncated, the product is q.
[[gnu::always_inline]] inline std::int32_t window_quotient(std::uint32_t sum, float m) {
    return static_cast<std::int32_t>(static_cast<float>(static_cast<std::int32_t>(sum)) * m);
}

// Windows of up to this many bytes sum to at most 255 x 257 = 65535: their
// sums fit 16-bit lanes, and wrapping 16-bit adds and subtracts keep them
// exact.
inline constexpr std::int32_t kMaxShortWindow = 257;

// Divides a sum of n bytes by n with 16-bit multiplies: h, the high half of
// sum x multiplier, is that product shifted right by 16; q = h >> shift.
// With k = 16 + shift and multiplier = ceil(2^k / n) = (2^k + e) / n,
// 0 <= e < n, the product over 2^k is sum / n + sum x e / (n 2^k). Where
// 255 n e < 2^k the second term is below 1 / n for every sum of n bytes;
// sum / n lies at most (n - 1) / n above q = sum / n truncated, so the total
// stays below q + 1 and truncates to q. Not every n has such a pair (1 has
// none). The shift is taken as a multiply by scale = 2^(8 - shift) and a
// shift right by 8 (q <= 255, so h x scale < 2^16), which keeps every step
// in 16 bits where a compiler might merge two shifts into one of 32.
struct ShortDivisor {
    std::uint16_t multiplier, scale;
};

constexpr std::optional<ShortDivisor> find_short_divisor(std::int32_t n) {
    if (n == 0) return ShortDivisor{0, 0};  // an empty window sums to 0
    for (int shift = 0; shift <= 8; ++shift) {
        const std::int64_t power = std::int64_t{1} << (16 + shift);
        const std::int64_t multiplier = (power + n - 1) / n;
        if (multiplier <= 0xFFFF && 255 * n * (multiplier * n - power) < power)
            return ShortDivisor{static_cast<std::uint16_t>(multiplier), static_cast<std::uint16_t>(256 >> shift)};
    }
    return std::nullopt;
}

inline constexpr auto kShortDivisors = [] {
    std::array<std::optional<ShortDivisor>, kMaxShortWindow + 1> divisors{};
    for (std::int32_t n = 0; n <= kMaxShortWindow; ++n) divisors[std::size_t(n)] = find_short_divisor(n);
    return divisors;
}();

// Whether every window size in [smallest, largest] has a short divisor.
inline bool short_divisors_cover(std::int64_t smallest, std::int64_t largest) {
    if (smallest < 0 || largest > kMaxShortWindow) return false;
    for (std::int64_t n = smallest; n <= largest; ++n)
        if (!kShortDivisors[std::size_t(n)]) return false;
    return true;
}

// sum / n, truncated, for a sum of n bytes and n's short divisor.
[[gnu::always_inline]] inline std::int32_t window_quotient(std::uint16_t sum, ShortDivisor d) {
    const auto high = static_cast<std::uint16_t>((std::uint32_t{sum} * d.multiplier) >> 16);
    return static_cast<std::uint16_t>(high * d.scale) >> 8;
}

// What divides window sums held in lanes of type Sum: a float reciprocal
// for 32-bit lanes, a short divisor for 16-bit ones.
template <class Sum>
using WindowDivisor = std::conditional_t<sizeof(Sum) == 2, ShortDivisor, float>;

// The divisor of windows of n elements; for 16-bit lanes n has one.
template <class Sum>
WindowDivisor<Sum> window_divisor(std::int32_t n) {
    if constexpr (sizeof(Sum) == 2) {
        return *kShortDivisors[std::size_t(n)];
    } else {
        return window_reciprocal(n);
    }
}

// Lanes of 16 and 32 bits as vectors of the compiler, beside simd.h's Words8.
using Shorts16 = std::uint16_t __attribute__((vector_size(32)));
using Shorts8 = std::uint16_t __attribute__((vector_size(16)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));

// The loops of variant V (its kLanes and Element) finished by Finish, which
// turns four averages into an output element, over window sums in lanes of
// type Sum (std::uint16_t or std::uint32_t, see WindowDivisor). A row of n
// elements holds n x kStride lanes; lane k of an element is its byte k.
// Lanes from kLanes on are summed like the others (uniform loops vectorise
// best) and dropped when the element is stored.

template <class V, class Finish, class Sum>
struct BoxRowLoops {
    static constexpr std::size_t kStride = V::kLanes == 1 ? 1 : 4;
    using Element = typename V::Element;
    using Divisor = WindowDivisor<Sum>;
    // The lanes of kStep elements.
    // One lane an element: 16-byte vectors, whose lane shifts are byte
    // shifts (across the halves of 32 bytes they are not).
    using Vector = std::conditional_t<kStride == 1, std::conditional_t<sizeof(Sum) == 2, Shorts8, Words4>,
                                      std::conditional_t<sizeof(Sum) == 2, Shorts16, Words8>>;
    static constexpr std::size_t kVectorLanes = sizeof(Vector) / sizeof(Sum);
    static constexpr std::size_t kStep = kVectorLanes / kStride;

    // A lane of one channel is read from the whole element, the others as
    // bytes: the forms the compiler vectorises best.
    [[gnu::always_inline]] static std::uint32_t lane(const std::uint8_t* elements, std::size_t i, std::size_t k) {
        if constexpr (kStride == 1) {
            std::uint32_t v;
            std::memcpy(&v, elements + i * 4, 4);
            return v & 255;
        } else {
            return elements[i * 4 + k];
        }
    }

    // Stores element x of a row in the form the compiler vectorises best:
    // a pixel made from several lanes byte by byte, others as a word.
    [[gnu::always_inline]] static void store_element(std::uint8_t* out, std::size_t x, const Pixel& p) {
        if constexpr (kStride == 4) {
            for (int k = 0; k < 4; ++k) out[x * 4 + k] = p[k];
        } else {
            const std::uint32_t bits = p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                       std::uint32_t(p[3]) << 24;
            std::memcpy(out + x * 4, &bits, 4);
        }
    }
    [[gnu::always_inline]] static void store_element(std::uint8_t* out, std::size_t x, Int v) {
        const std::int32_t bits = v.value();
        std::memcpy(out + x * 4, &bits, 4);
    }

    // Whether each byte of the output is the average of the same lane, or,
    // where the finish has kFinishesWords, becomes the output element through
    // Finish::finish_words (plain loops over the elements of a row, which
    // brighten the averages in place).
    static constexpr bool kAverageBytes = requires { requires Finish::kAverageBytes; };
    static constexpr bool kFinishesWords = requires { requires Finish::kFinishesWords; };
    static_assert(!kAverageBytes || kStride == 4);
    static_assert(!kFinishesWords || kAverageBytes);

    // The n elements of `out`, holding averages as bytes, finished.
    [[gnu::always_inline]] static void finish_words(std::uint8_t* out, std::size_t n, const Finish& finish) {
        if constexpr (kFinishesWords) {
            const Finish held = finish;  // a copy the stores cannot alias
            held.finish_words(out, n);
        }
    }

    // Element x of `out`: the finished averages, or the averages themselves
    // as its bytes where they are those.
    [[gnu::always_inline]] static void put(std::uint8_t* out, std::size_t x, const Finish& finish,
                                           const std::array<Int, 4>& averages) {
        if constexpr (kAverageBytes) {
            for (int k = 0; k < 4; ++k) out[x * 4 + k] = k < V::kLanes ? to_u8(averages[k]) : 0;
            finish_words(out + x * 4, 1, finish);
        } else {
            std::array<Int, 4> used{};
            for (int k = 0; k < V::kLanes; ++k) used[k] = averages[k];
            store_element(out, x, static_cast<Element>(finish(used)));
        }
    }

    // The lanes of the kStep elements at `elements`, widened lane by lane
    // (a form the compiler turns into one widening load).
    template <std::size_t... I>
    [[gnu::always_inline]] static Vector load_lanes(const std::uint8_t* elements, std::index_sequence<I...>) {
        if constexpr (kStride == 4) {
            std::uint8_t bytes[kVectorLanes];
            std::memcpy(bytes, elements, sizeof bytes);
            return Vector{static_cast<Sum>(bytes[I])...};
        } else {
            std::uint32_t words[kVectorLanes];
            std::memcpy(words, elements, sizeof words);
            return Vector{static_cast<Sum>(words[I] & 255)...};
        }
    }

    // Lane i of v moved up to lane i + Shift; the lanes below Shift are 0.
    template <std::size_t Shift, std::size_t... I>
    [[gnu::always_inline]] static Vector shifted_up(const Vector& v, std::index_sequence<I...>) {
        return permute(v, Vector{}, Vector{static_cast<Sum>(I >= Shift ? I - Shift : kVectorLanes)...});
    }
    // The lanes of v's last element, in every element.
    template <std::size_t... I>
    [[gnu::always_inline]] static Vector last_element(const Vector& v, std::index_sequence<I...>) {
        return permute(v, Vector{static_cast<Sum>(kVectorLanes - kStride + I % kStride)...});
    }

    // totals[c * kStride + k]: lane k summed over elements [0, c), c <= n,
    // wrapping at the width of Sum (the difference of two is still the sum
    // between them). A running total is a chain of adds no loop vectorises
    // by itself, so it is written with vectors: the kStep elements of one
    // summed up to each of them in log steps, apart from the chain, which
    // then takes one add per vector.
    [[gnu::always_inline]] static void totals_impl(const std::uint8_t* row, std::size_t n, Sum* totals) {
        constexpr auto lanes = std::make_index_sequence<kVectorLanes>{};
        std::fill(totals, totals + kStride, Sum{0});
        Vector running{};
        std::size_t c = 0;
        if constexpr (kPairedLanes) {
            c = paired_totals(row, n, totals);
            running = Vector{} + totals[c];
        }
        for (; c + kStep <= n; c += kStep) {
            Vector v = load_lanes(row + c * 4, lanes);
            if constexpr (kStride <= 1) v += shifted_up<1>(v, lanes);
            if constexpr (kStride <= 2) v += shifted_up<2>(v, lanes);
            v += shifted_up<4>(v, lanes);
            if constexpr (kVectorLanes > 8) v += shifted_up<8>(v, lanes);
            const Vector sums = running + v;
            std::memcpy(totals + (c + 1) * kStride, &sums, sizeof sums);
            running += last_element(v, lanes);
        }
        for (; c < n; ++c)
            for (std::size_t k = 0; k < kStride; ++k)
                totals[(c + 1) * kStride + k] = static_cast<Sum>(totals[c * kStride + k] + lane(row, c, k));
    }

    // The running totals of one lane an element, 16 elements a step, whose
    // lanes are summed within each half of 8, then across the halves, all
    // apart from the chain; returns the elements done (totals[0] is 0).
    [[gnu::always_inline]] static std::size_t paired_totals(const std::uint8_t* row, std::size_t n, Sum* totals) {
        constexpr Shorts16 zero{};
        Shorts16 running{};
        std::size_t c = 0;
        for (; c + kBlock <= n; c += kBlock) {
            Words8 low, high;
            std::memcpy(&low, row + c * 4, sizeof low);
            std::memcpy(&high, row + c * 4 + sizeof low, sizeof high);
            low &= 255;
            high &= 255;
            Shorts16 a, b;
            std::memcpy(&a, &low, sizeof a);
            std::memcpy(&b, &high, sizeof b);
            Shorts16 v = permute(a, b, Shorts16{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30});
            v += permute(v, zero, Shorts16{16, 0, 1, 2, 3, 4, 5, 6, 16, 8, 9, 10, 11, 12, 13, 14});
            v += permute(v, zero, Shorts16{16, 16, 0, 1, 2, 3, 4, 5, 16, 16, 8, 9, 10, 11, 12, 13});
            v += permute(v, zero, Shorts16{16, 16, 16, 16, 0, 1, 2, 3, 16, 16, 16, 16, 8, 9, 10, 11});
            v += permute(v, zero, Shorts16{16, 16, 16, 16, 16, 16, 16, 16, 7, 7, 7, 7, 7, 7, 7, 7});
            const Shorts16 sums = running + v;
            std::memcpy(totals + c + 1, &sums, sizeof sums);
            running += permute(v, Shorts16{15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15});
        }
        return c;
    }

    // The n elements of `out` from the window sums of their lanes, lane i
    // summing to sum(i). Where the output's bytes are the averages, one flat
    // loop over the lanes stores them, and a second clears the bytes of
    // lanes from kLanes on (a flat loop that skips them does not vectorise).
    template <class SumOf>
    [[gnu::always_inline]] static void store_averages(std::uint8_t* out, std::size_t n, Divisor d,
                                                      const Finish& finish, SumOf sum) {
        if constexpr (kAverageBytes) {
            for (std::size_t i = 0; i < n * 4; ++i) out[i] = static_cast<std::uint8_t>(window_quotient(sum(i), d));
            if constexpr (V::kLanes < 4) {
                constexpr std::uint32_t kept = (1u << (8 * V::kLanes)) - 1;
                for (std::size_t x = 0; x < n; ++x) {
                    std::uint32_t e;
                    std::memcpy(&e, out + x * 4, 4);
                    e &= kept;
                    std::memcpy(out + x * 4, &e, 4);
                }
            }
            finish_words(out, n, finish);
        } else if constexpr (kStride == 4) {
            // Averages a chunk at a time in a flat loop, then finished.
            constexpr std::size_t kChunk = 64;
            for (std::size_t x0 = 0; x0 < n; x0 += kChunk) {
                const std::size_t count = std::min(kChunk, n - x0);
                std::int32_t q[kChunk * 4];
                for (std::size_t i = 0; i < count * 4; ++i) q[i] = window_quotient(sum(x0 * 4 + i), d);
                for (std::size_t x = 0; x < count; ++x)
                    put(out, x0 + x, finish, std::array<Int, 4>{q[x * 4], q[x * 4 + 1], q[x * 4 + 2], q[x * 4 + 3]});
            }
        } else {
            for (std::size_t x = 0; x < n; ++x) {
                std::array<Int, 4> a{};
                for (std::size_t k = 0; k < kStride; ++k) a[k] = window_quotient(sum(x * kStride + k), d);
                put(out, x, finish, a);
            }
        }
    }

    // Lane i of the lanes laid out as above.
    [[gnu::always_inline]] static std::uint32_t lane_at(const std::uint8_t* elements, std::size_t i) {
        return lane(elements, i / kStride, i % kStride);
    }

    // Window sums as the difference of two running totals.
    struct TotalsDifference {
        const Sum* high;
        const Sum* low;
        [[gnu::always_inline]] Sum operator()(std::size_t i) const { return static_cast<Sum>(high[i] - low[i]); }
    };
    // Column sums moved down a row, kept for the next.
    struct SlidingSums {
        Sum* sums;
        const std::uint8_t* entering;
        const std::uint8_t* leaving;
        [[gnu::always_inline]] Sum operator()(std::size_t i) const {
            return sums[i] = static_cast<Sum>(sums[i] + lane_at(entering, i) - lane_at(leaving, i));
        }
    };
    struct HeldSums {
        const Sum* sums;
        [[gnu::always_inline]] Sum operator()(std::size_t i) const { return sums[i]; }
    };

    // One lane an element in 16-bit sums, as the gray variants sum: the
    // vertical pass holds its sums in blocks of 16 elements, element j of a
    // block in lane 2j and element 8 + j in lane 2j + 1, which are the low
    // and the high halves of the 32-bit lanes of the block's two vectors of
    // elements; sums past the last whole block are in element order. The
    // sums are read by add, slide and average alone. Averages are divided in
    // 32-bit lanes, where the divisor's two steps are one multiply and one
    // shift, and stored as the average times the word of an average of 1
    // (a one-lane variant's output is that multiple).
    static constexpr bool kPairedLanes = kStride == 1 && sizeof(Sum) == 2;
    static constexpr std::size_t kBlock = 16;

    // The words of a block as 32-bit lanes, lane 0 of element j in the low
    // half of lane j and that of element 8 + j in the high half.
    [[gnu::always_inline]] static Words8 block_lanes(const std::uint8_t* elements) {
        Words8 low, high;
        std::memcpy(&low, elements, sizeof low);
        std::memcpy(&high, elements + sizeof low, sizeof high);
        return (low & 255) | (high & 255) << 16;
    }
    [[gnu::always_inline]] static Words8 load_block_sums(const Sum* sums) {
        Words8 v;
        std::memcpy(&v, sums, sizeof v);
        return v;
    }
    [[gnu::always_inline]] static void store_block_sums(Sum* sums, const Words8& v) {
        std::memcpy(sums, &v, sizeof v);
    }
    // The two halves of each lane added to (subtracted from) those of
    // `sums`, each wrapping at 16 bits.
    template <bool Subtract>
    [[gnu::always_inline]] static Words8 add_halves(const Words8& sums, const Words8& v) {
        Shorts16 a, b;
        std::memcpy(&a, &sums, sizeof a);
        std::memcpy(&b, &v, sizeof b);
        const Shorts16 c = Subtract ? a - b : a + b;
        Words8 r;
        std::memcpy(&r, &c, sizeof r);
        return r;
    }

    // What stores averages of one lane: sum x multiplier >> shift is the
    // divisor's quotient (its high half of 16 bits shifted right by
    // 8 - log2 scale), and `unit` the output word of an average of 1.
    struct PairedDivisor {
        std::uint32_t multiplier, shift, unit;
        PairedDivisor(ShortDivisor d, const Finish& finish)
            : multiplier(d.multiplier),
              shift(d.scale == 0 ? 16 : 24 - static_cast<std::uint32_t>(std::countr_zero(d.scale))),
              unit(element_word(static_cast<Element>(finish(std::array<Int, 4>{1, 0, 0, 0})))) {}
        [[gnu::always_inline]] std::uint32_t quotient(std::uint32_t sum) const { return sum * multiplier >> shift; }
        // The output words of averages (below 256) in 32-bit lanes: a gray
        // pixel's by one byte shuffle, others by a multiply.
        [[gnu::always_inline]] Words8 words(const Words8& averages) const {
            return unit == 0x01010101u ? spread_byte<0>(averages) : averages * unit;
        }
        // The 16 output words of a block's sums.
        [[gnu::always_inline]] void store_block(std::uint8_t* out, const Words8& sums) const {
            const Words8 low = words((sums & 0xFFFF) * multiplier >> shift);
            const Words8 high = words((sums >> 16) * multiplier >> shift);
            std::memcpy(out, &low, sizeof low);
            std::memcpy(out + sizeof low, &high, sizeof high);
        }
        // The 16 output words of sums of 16 elements in element order.
        [[gnu::always_inline]] void store_pairs(std::uint8_t* out, const Words8& sums) const {
            const Words8 even = words((sums & 0xFFFF) * multiplier >> shift);
            const Words8 odd = words((sums >> 16) * multiplier >> shift);
            const Words8 first = permute(even, odd, Words8{0, 8, 1, 9, 2, 10, 3, 11});
            const Words8 second = permute(even, odd, Words8{4, 12, 5, 13, 6, 14, 7, 15});
            std::memcpy(out, &first, sizeof first);
            std::memcpy(out + sizeof first, &second, sizeof second);
        }
        [[gnu::always_inline]] void store_element(std::uint8_t* out, std::size_t x, std::uint32_t sum) const {
            const std::uint32_t word = quotient(sum) * unit;
            std::memcpy(out + x * 4, &word, 4);
        }
    };
    [[gnu::always_inline]] static std::uint32_t element_word(Int v) { return static_cast<std::uint32_t>(v.value()); }
    [[gnu::always_inline]] static std::uint32_t element_word(const Pixel& p) {
        return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }

    // Elements [begin, end) of `out`, each the average of the window
    // [x - radius, x + radius + 1), which lies inside the totals.
    [[gnu::always_inline]] static void interior_impl(const Sum* totals, std::size_t begin, std::size_t end,
                                                     std::size_t radius, Divisor d, const Finish& finish,
                                                     std::uint8_t* out) {
        const Sum* low = totals + (begin - radius) * kStride;
        if constexpr (kPairedLanes) {
            // Sums of neighbouring elements pair up in the 32-bit lanes.
            const Sum* high = low + 2 * radius + 1;
            const PairedDivisor divisor(d, finish);
            const std::size_t n = end - begin;
            out += begin * 4;
            std::size_t x = 0;
            for (; x + kBlock <= n; x += kBlock) {
                const Words8 sums = add_halves<true>(load_block_sums(high + x), load_block_sums(low + x));
                divisor.store_pairs(out + x * 4, sums);
            }
            for (; x < n; ++x) divisor.store_element(out, x, static_cast<Sum>(high[x] - low[x]));
        } else {
            store_averages(out + begin * 4, end - begin, d, finish,
                           TotalsDifference{low + (2 * radius + 1) * kStride, low});
        }
    }

    // The column sums move down one row: `entering` is added, `leaving`
    // taken away; then the n elements of `out` are their averages.
    [[gnu::always_inline]] static void slide_impl(Sum* sums, const std::uint8_t* entering, const std::uint8_t* leaving,
                                                  std::size_t n, Divisor d, const Finish& finish, std::uint8_t* out) {
        if constexpr (kPairedLanes) {
            const PairedDivisor divisor(d, finish);
            std::size_t x = 0;
            for (; x + kBlock <= n; x += kBlock) {
                const Words8 v = add_halves<false>(add_halves<true>(load_block_sums(sums + x), block_lanes(leaving + x * 4)),
                                            block_lanes(entering + x * 4));
                store_block_sums(sums + x, v);
                divisor.store_block(out + x * 4, v);
            }
            for (; x < n; ++x) {
                sums[x] = static_cast<Sum>(sums[x] + lane(entering, x, 0) - lane(leaving, x, 0));
                divisor.store_element(out, x, sums[x]);
            }
        } else {
            store_averages(out, n, d, finish, SlidingSums{sums, entering, leaving});
        }
    }

    // Adds (or subtracts) the lanes of a row of n elements to the sums.
    [[gnu::always_inline]] static void add_impl(Sum* sums, const std::uint8_t* row, std::size_t n, bool subtract) {
        std::size_t i = 0;
        if constexpr (kPairedLanes) {
            for (; i + kBlock <= n; i += kBlock) {
                const Words8 v = load_block_sums(sums + i), lanes = block_lanes(row + i * 4);
                store_block_sums(sums + i, subtract ? add_halves<true>(v, lanes) : add_halves<false>(v, lanes));
            }
        }
        for (; i < n * kStride; ++i) {
            const std::uint32_t v = lane_at(row, i);
            sums[i] = static_cast<Sum>(subtract ? sums[i] - v : sums[i] + v);
        }
    }

    // The n elements of `out`: the averages of the sums.
    [[gnu::always_inline]] static void average_impl(const Sum* sums, std::size_t n, Divisor d, const Finish& finish,
                                                    std::uint8_t* out) {
        if constexpr (kPairedLanes) {
            const PairedDivisor divisor(d, finish);
            std::size_t x = 0;
            for (; x + kBlock <= n; x += kBlock) divisor.store_block(out + x * 4, load_block_sums(sums + x));
            for (; x < n; ++x) divisor.store_element(out, x, sums[x]);
        } else {
            store_averages(out, n, d, finish, HeldSums{sums});
        }
    }

    // The clones are members of this struct, called on a value of it.
    CORVEL_SIMD_CLONES(totals, totals_impl, (const std::uint8_t* row, std::size_t n, Sum* t) const, (row, n, t))
    CORVEL_SIMD_CLONES(interior, interior_impl,
                       (const Sum* t, std::size_t begin, std::size_t end, std::size_t radius, Divisor d,
                        const Finish& finish, std::uint8_t* out) const,
                       (t, begin, end, radius, d, finish, out))
    CORVEL_SIMD_CLONES(slide, slide_impl,
                       (Sum* sums, const std::uint8_t* entering, const std::uint8_t* leaving, std::size_t n,
                        Divisor d, const Finish& finish, std::uint8_t* out) const,
                       (sums, entering, leaving, n, d, finish, out))
    CORVEL_SIMD_CLONES(add, add_impl, (Sum* sums, const std::uint8_t* row, std::size_t n, bool subtract) const,
                       (sums, row, n, subtract))
    CORVEL_SIMD_CLONES(average, average_impl,
                       (const Sum* sums, std::size_t n, Divisor d, const Finish& finish, std::uint8_t* out) const,
                       (sums, n, d, finish, out))
};

}  // namespace corvel::kernels
