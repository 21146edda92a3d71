// The loops of the box blur's row bodies: window sums kept as flat arrays of
// 32-bit lanes (the channels a variant averages, side by side) and divided
// by the window size with one float multiply per lane. Each loop is a plain
// loop over whole rows, compiled for every SIMD level (kernels/simd.h).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Four 32-bit lanes, and their sixteen bytes, as vectors of the compiler.
using Lanes4 = std::uint32_t __attribute__((vector_size(16)));
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// The loops of variant V (its kLanes and Element) finished by Finish, which
// turns four averages into an output element. A row of n elements holds n x
// kStride lanes; lane k of an element is its byte k. Lanes from kLanes on
// are summed like the others (uniform loops vectorise best) and dropped
// when the element is stored.

template <class V, class Finish>
struct BoxRowLoops {
    static constexpr std::size_t kStride = V::kLanes == 1 ? 1 : 4;
    using Element = typename V::Element;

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
    // Finish::word (a plain function of the 32-bit word, run on whole rows).
    static constexpr bool kAverageBytes = requires { requires Finish::kAverageBytes; };
    static constexpr bool kFinishesWords = requires { requires Finish::kFinishesWords; };
    static_assert(!kAverageBytes || kStride == 4);
    static_assert(!kFinishesWords || kAverageBytes);

    // The n elements of `out`, holding averages as bytes, finished.
    [[gnu::always_inline]] static void finish_words(std::uint8_t* out, std::size_t n, const Finish& finish) {
        if constexpr (kFinishesWords) {
            const Finish held = finish;  // a copy the stores cannot alias
            for (std::size_t x = 0; x < n; ++x) {
                std::uint32_t e;
                std::memcpy(&e, out + x * 4, 4);
                e = held.word(e);
                std::memcpy(out + x * 4, &e, 4);
            }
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

    // The four lanes of element e of the sixteen bytes.
    [[gnu::always_inline]] static Lanes4 spread(const Bytes16& bytes, int e) {
        const Bytes16 zero{};
        const auto b = static_cast<unsigned char>(4 * e);
        const Bytes16 lanes = permute(bytes, zero,
                                                Bytes16{b, 16, 16, 16, static_cast<unsigned char>(b + 1), 16, 16, 16,
                                                        static_cast<unsigned char>(b + 2), 16, 16, 16,
                                                        static_cast<unsigned char>(b + 3), 16, 16, 16});
        return reinterpret_cast<const Lanes4&>(lanes);
    }

    // Lane 0 of four elements summed up to each of them.
    [[gnu::always_inline]] static Lanes4 scan4(const std::uint8_t* elements) {
        const Lanes4 zero{};
        Lanes4 v;
        std::memcpy(&v, elements, 16);
        v &= 255;
        v += permute(v, zero, Lanes4{4, 0, 1, 2});
        return v + permute(v, zero, Lanes4{4, 4, 0, 1});
    }

    // totals[c * kStride + k]: lane k summed over elements [0, c), c <= n.
    // A running total is a chain of adds no loop vectorises by itself, so
    // it is written with four-lane vectors: the four lanes of an element at
    // once, or one lane of four elements, summed inside the vector.
    [[gnu::always_inline]] static void totals_impl(const std::uint8_t* row, std::size_t n, std::uint32_t* totals) {
        Lanes4 running{};
        std::memcpy(totals, &running, kStride * 4);
        std::size_t c = 0;
        if constexpr (kStride == 4) {
            // Four elements a step, as below.
            for (; c + 4 <= n; c += 4) {
                Bytes16 bytes;
                std::memcpy(&bytes, row + c * 4, 16);
                const Lanes4 first = spread(bytes, 0), second = first + spread(bytes, 1);
                const Lanes4 third = second + spread(bytes, 2), fourth = third + spread(bytes, 3);
                const Lanes4 sums[4] = {running + first, running + second, running + third, running + fourth};
                std::memcpy(totals + (c + 1) * 4, sums, 64);
                running += fourth;
            }
            for (; c < n; ++c) {
                Bytes16 bytes{};
                std::memcpy(&bytes, row + c * 4, 4);
                running += spread(bytes, 0);
                std::memcpy(totals + (c + 1) * 4, &running, 16);
            }
        } else {
            // Eight elements a step: the running total takes one add per
            // step, and the sums inside the step do not wait for it.
            for (; c + 8 <= n; c += 8) {
                const Lanes4 low = scan4(row + c * 4), high = scan4(row + c * 4 + 16);
                const Lanes4 lowTotal = permute(low, Lanes4{3, 3, 3, 3});
                const Lanes4 highTotal = permute(high, Lanes4{3, 3, 3, 3});
                const Lanes4 first = running + low, second = running + lowTotal + high;
                std::memcpy(totals + c + 1, &first, 16);
                std::memcpy(totals + c + 5, &second, 16);
                running += lowTotal + highTotal;
            }
            for (; c < n; ++c) totals[c + 1] = totals[c] + lane(row, c, 0);
        }
    }

    // The n elements of `out` from the window sums of their lanes, lane i
    // summing to sum(i). Where the output's bytes are the averages, one flat
    // loop over the lanes stores them, and a second clears the bytes of
    // lanes from kLanes on (a flat loop that skips them does not vectorise).
    template <class Sum>
    [[gnu::always_inline]] static void store_averages(std::uint8_t* out, std::size_t n, float m,
                                                      const Finish& finish, Sum sum) {
        if constexpr (kAverageBytes) {
            for (std::size_t i = 0; i < n * 4; ++i) out[i] = static_cast<std::uint8_t>(window_quotient(sum(i), m));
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
                for (std::size_t i = 0; i < count * 4; ++i) q[i] = window_quotient(sum(x0 * 4 + i), m);
                for (std::size_t x = 0; x < count; ++x)
                    put(out, x0 + x, finish, std::array<Int, 4>{q[x * 4], q[x * 4 + 1], q[x * 4 + 2], q[x * 4 + 3]});
            }
        } else {
            for (std::size_t x = 0; x < n; ++x) {
                std::array<Int, 4> a{};
                for (std::size_t k = 0; k < kStride; ++k) a[k] = window_quotient(sum(x * kStride + k), m);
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
        const std::uint32_t* high;
        const std::uint32_t* low;
        [[gnu::always_inline]] std::uint32_t operator()(std::size_t i) const { return high[i] - low[i]; }
    };
    // Column sums moved down a row, kept for the next.
    struct SlidingSums {
        std::uint32_t* sums;
        const std::uint8_t* entering;
        const std::uint8_t* leaving;
        [[gnu::always_inline]] std::uint32_t operator()(std::size_t i) const {
            return sums[i] = sums[i] + lane_at(entering, i) - lane_at(leaving, i);
        }
    };
    struct HeldSums {
        const std::uint32_t* sums;
        [[gnu::always_inline]] std::uint32_t operator()(std::size_t i) const { return sums[i]; }
    };

    // Elements [begin, end) of `out`, each the average of the window
    // [x - radius, x + radius + 1), which lies inside the totals.
    [[gnu::always_inline]] static void interior_impl(const std::uint32_t* totals, std::size_t begin,
                                                     std::size_t end, std::size_t radius, float m,
                                                     const Finish& finish, std::uint8_t* out) {
        const std::uint32_t* low = totals + (begin - radius) * kStride;
        store_averages(out + begin * 4, end - begin, m, finish,
                       TotalsDifference{low + (2 * radius + 1) * kStride, low});
    }

    // The column sums move down one row: `entering` is added, `leaving`
    // taken away; then the n elements of `out` are their averages.
    [[gnu::always_inline]] static void slide_impl(std::uint32_t* sums, const std::uint8_t* entering,
                                                  const std::uint8_t* leaving, std::size_t n, float m,
                                                  const Finish& finish, std::uint8_t* out) {
        store_averages(out, n, m, finish, SlidingSums{sums, entering, leaving});
    }

    // Adds (or subtracts) the lanes of a row of n elements to the sums.
    [[gnu::always_inline]] static void add_impl(std::uint32_t* sums, const std::uint8_t* row, std::size_t n,
                                                bool subtract) {
        for (std::size_t i = 0; i < n * kStride; ++i) {
            const std::uint32_t v = lane_at(row, i);
            sums[i] = subtract ? sums[i] - v : sums[i] + v;
        }
    }

    // The n elements of `out`: the averages of the sums.
    [[gnu::always_inline]] static void average_impl(const std::uint32_t* sums, std::size_t n, float m,
                                                    const Finish& finish, std::uint8_t* out) {
        store_averages(out, n, m, finish, HeldSums{sums});
    }

    // The clones are members of this struct, called on a value of it.
    CORVEL_SIMD_CLONES(totals, totals_impl, (const std::uint8_t* row, std::size_t n, std::uint32_t* t) const,
                       (row, n, t))
    CORVEL_SIMD_CLONES(interior, interior_impl,
                       (const std::uint32_t* t, std::size_t begin, std::size_t end, std::size_t radius, float m,
                        const Finish& finish, std::uint8_t* out) const,
                       (t, begin, end, radius, m, finish, out))
    CORVEL_SIMD_CLONES(slide, slide_impl,
                       (std::uint32_t* sums, const std::uint8_t* entering, const std::uint8_t* leaving,
                        std::size_t n, float m, const Finish& finish, std::uint8_t* out) const,
                       (sums, entering, leaving, n, m, finish, out))
    CORVEL_SIMD_CLONES(add, add_impl, (std::uint32_t* sums, const std::uint8_t* row, std::size_t n, bool subtract) const,
                       (sums, row, n, subtract))
    CORVEL_SIMD_CLONES(average, average_impl,
                       (const std::uint32_t* sums, std::size_t n, float m, const Finish& finish, std::uint8_t* out) const,
                       (sums, n, m, finish, out))
};

}  // namespace corvel::kernels
