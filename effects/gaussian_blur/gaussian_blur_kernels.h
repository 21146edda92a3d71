// The two passes of the weighted blur on a padded image. Each output pixel of
// the frame proper is the weighted sum of 2r + 1 pixels along one axis divided
// by that column's (or row's) divisor; every border pixel becomes 0.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvel::effects {

using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// Weighted sum of the 2r + 1 pixels from `start` along one axis: step (1, 0)
// for the horizontal pass, (0, 1) for the vertical one.
template <class D>
inline void weighted_pass(DPosition<D> at, const DGather<D, Pixel>& image, DPixel<D>& out, const DGather<D, Int>& weights,
                   const DGather<D, Int>& divisors, DFloat<D> r, DFloat<D> width, DFloat<D> height, bool horizontal) {
    using I = DInt<D>;
    using F = DFloat<D>;
    const F x = to_float(at.x);
    const F y = to_float(at.y);
    when(
        !(x >= r && y >= r && x < width + r && y < height + r), [&] { out = DPixel<D>{}; },
        [&] {
            I sum[4] = {0, 0, 0, 0};
            I c = to_int((horizontal ? x : y) - r);
            I i = 0;
            while_loop([&] { return to_float(i) < r * 2.0f + 1.0f; },
                       [&] {
                           const DPixel<D> p = horizontal ? image(c, at.y) : image(at.x, c);
                           const I w = weights(i);
                           for (int n = 0; n < 4; ++n) sum[n] += w * I(p[n]);
                           ++c;
                           ++i;
                       });
            const I d = divisors((horizontal ? x : y) - r);
            for (int n = 0; n < 4; ++n) out[n] = to_u8(sum[n] / d);
        });
}

template <class D>
inline void gaussian_blur_x(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DGather<D, Int> weights,
                     DGather<D, Int> columnDivisors, DFloat<D> r, DFloat<D> width, DFloat<D> height) {
    weighted_pass<D>(at, image, out, weights, columnDivisors, r, width, height, true);
}

template <class D>
inline void gaussian_blur_y(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DGather<D, Int> weights,
                     DGather<D, Int> rowDivisors, DFloat<D> r, DFloat<D> width, DFloat<D> height) {
    weighted_pass<D>(at, image, out, weights, rowDivisors, r, width, height, false);
}

CORVEL_RULE_FAMILY(GaussianBlurX, gaussian_blur_x);
CORVEL_RULE_FAMILY(GaussianBlurY, gaussian_blur_y);

// The row bodies compute the same sums for a run of a row's outputs at once:
// the taps' weighted channels are added into per-channel sums, which are
// divided run by run of outputs that share a divisor (in registers, as they
// are made, where a float quotient is exact for them, or a shift). Unsigned
// 32-bit sums wrap exactly as Int does, so the order in which the taps are
// added does not matter; symmetric weights add mirrored taps first, and
// weights that are 8-bit taps times a power of two sum in 16 bits. The
// bodies apply when r, width and height are whole numbers small enough to
// be exact as floats and the image holds every pixel a tap reads, so no
// coordinate needs clamping; any other launch runs the rule.
namespace detail {

// The padded frame of a launch, its constants as whole numbers.
struct PaddedFrame {
    std::size_t radius, width, height;
};

inline std::optional<PaddedFrame> padded_frame(const Gather<Pixel>& image, float r, float width, float height) {
    // Below 2^24 every position, tap index and bound is exact as a float, so
    // the rule's float tests and coordinates are the integer ones.
    constexpr float kExact = 16777216.0f;
    const auto whole = [&](float f) { return f >= 0.0f && f < kExact && floor_f(f) == f; };
    if (!whole(r) || !whole(width) || !whole(height)) return std::nullopt;
    const PaddedFrame frame{std::size_t(r), std::size_t(width), std::size_t(height)};
    const std::size_t columns = frame.width + 2 * frame.radius, rows = frame.height + 2 * frame.radius;
    if (columns >= std::size_t(kExact) || rows >= std::size_t(kExact)) return std::nullopt;
    if (image.columns() < columns || image.rows() < rows) return std::nullopt;
    return frame;
}

// sums[k] = the sum over taps t of weights[t] x sources[t][k], for k in
// [begin, end), with an odd count of taps. The centre tap starts the sums,
// and each pass over them adds the pair of taps mirrored about it: a weight
// times the two channels' sum when the pair's weights are equal, as a
// symmetric kernel has them, which halves the products. (Sums held in
// registers across a variable count of taps lead GCC to unroll and jam the
// loops instead of vectorising them.)
[[gnu::always_inline]] inline void tap_sums_impl(const std::uint8_t* const* sources, const std::uint32_t* weights,
                                                 std::size_t taps, std::size_t begin, std::size_t end,
                                                 std::uint32_t* sums) {
    const std::size_t centre = taps / 2;
    for (std::size_t k = begin; k < end; ++k) sums[k] = weights[centre] * sources[centre][k];
    for (std::size_t t = 0; t < centre; ++t) {
        const std::uint8_t *a = sources[t], *b = sources[taps - 1 - t];
        const std::uint32_t wa = weights[t], wb = weights[taps - 1 - t];
        if (wa == wb)
            for (std::size_t k = begin; k < end; ++k) sums[k] += wa * (std::uint32_t{a[k]} + b[k]);
        else
            for (std::size_t k = begin; k < end; ++k) sums[k] += wa * a[k] + wb * b[k];
    }
}
CORVEL_SIMD_CLONES(plain_tap_sums, tap_sums_impl,
                   (const std::uint8_t* const* sources, const std::uint32_t* weights, std::size_t taps,
                    std::size_t begin, std::size_t end, std::uint32_t* sums),
                   (sources, weights, taps, begin, end, sums))

// The float at or above `bound`, a positive double.
inline float float_at_or_above(double bound) {
    float f = static_cast<float>(bound);
    if (double(f) < bound) f = std::nextafter(f, INFINITY);
    return f;
}

// What a launch's weights tell of its sums: whether they can be negative,
// and a bound on their magnitude (the weights' magnitudes times 255).
struct SumRange {
    bool nonNegative = false;
    std::int64_t largest = INT64_MAX;
};

// What the vector lanes may skip in a divisor's quotients. Sums that are
// never negative and stay below 2^31, so they never wrap, give the quotient
// of a divisor 2^k as sum >> k; quotients that never exceed 255 keep their
// low byte when packed with saturation, without a mask.
struct QuotientShortcuts {
    int shift = -1;  // k, or -1 where the divisor is no power of two
    bool inByteRange = false;

    QuotientShortcuts() = default;
    QuotientShortcuts(Int d, SumRange sums) {
        if (!sums.nonNegative || sums.largest >= (std::int64_t{1} << 31) || d <= 0) return;
        const auto divisor = static_cast<std::uint32_t>(d.value());
        if (std::has_single_bit(divisor)) shift = std::countr_zero(divisor);
        inByteRange = sums.largest / d.value() <= 255;
    }
};

// The low 8 bits of Int(sum) / d for a fixed d and sums below 2^22 in
// magnitude, in float: trunc(sum x m), with m the float at or above
// (1 + 2^-30) / |d| and the sign of d. Then 1 < m x |d| < 1 + 2^-23 + 2^-29,
// and with the product's rounding |sum| x |m| lies between |sum / d| and
// |sum / d| x (1 + 2^-22): below the next integer, which a quotient that is
// no integer lies at least 1 / |d| below, and never below the quotient's
// integer part, a float the product cannot round past. A divisor of 0
// multiplies by 0, as Int division gives 0.
class NarrowQuotient {
public:
    static constexpr std::int64_t kSumLimit = std::int64_t{1} << 22;

    explicit NarrowQuotient(Int d, SumRange sums = {}) : multiplier_(multiplier(d)), shortcuts_(d, sums) {}

    std::uint8_t operator()(std::uint32_t sum) const {
        const float q = static_cast<float>(static_cast<std::int32_t>(sum)) * multiplier_;
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(q));
    }
    float multiplier() const { return multiplier_; }
    const QuotientShortcuts& shortcuts() const { return shortcuts_; }

private:
    static float multiplier(Int d) {
        if (d == 0) return 0.0f;
        const float m = float_at_or_above((1.0 + 0x1p-30) / std::fabs(double(d.value())));
        return d < 0 ? -m : m;
    }

    float multiplier_;
    QuotientShortcuts shortcuts_;
};

// The low 8 bits of Int(sum) / d for a fixed d and sums below 2^24 in
// magnitude: t = trunc(|sum| x m), with m the float at or above the double
// nearest 1 / |d|, is Q = trunc(|sum| / |d|) or Q + 1, and Q + 1 exactly when
// t x |d| > |sum|. The product is never below Q: |sum| x m is at least
// |sum| / |d| x (1 - 2^-53), which rounds to a float no smaller than Q. For
// |d| of 1 and 2, m is exact, and so is t. Otherwise m x |d| < 1 + 2^-23 +
// 2^-52, and with the product's rounding |sum| x m exceeds |sum| / |d| by
// less than 2^24 x 1.5 x 2^-23 / |d| = 3 / |d|, while |sum| / |d| lies at most
// Q + 1 - 1 / |d|: t stays below Q + 1 + 2 / |d| < Q + 2. The sign is that of
// sum x d; a divisor of 0 multiplies by 0, as Int division gives 0, and
// t x |d| stays below 2^25, so it needs no wrap-around.
class WideQuotient {
public:
    static constexpr std::int64_t kSumLimit = std::int64_t{1} << 24;

    explicit WideQuotient(Int d, SumRange sums = {})
        : multiplier_(d == 0 ? 0.0f : float_at_or_above(1.0 / std::fabs(double(d.value())))),
          magnitude_(d < 0 ? 0u - static_cast<std::uint32_t>(d.value()) : static_cast<std::uint32_t>(d.value())),
          divisor_(static_cast<std::uint32_t>(d.value())),
          shortcuts_(d, sums) {}

    std::uint8_t operator()(std::uint32_t sum) const {
        const std::uint32_t a = static_cast<std::int32_t>(sum) < 0 ? 0u - sum : sum;
        auto t = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<float>(static_cast<std::int32_t>(a)) * multiplier_));
        if (t * magnitude_ > a) --t;
        const std::uint32_t negate = static_cast<std::int32_t>(sum ^ divisor_) < 0 ? ~0u : 0u;
        return static_cast<std::uint8_t>((t ^ negate) - negate);
    }
    float multiplier() const { return multiplier_; }
    std::uint32_t magnitude() const { return magnitude_; }
    std::uint32_t divisor() const { return divisor_; }
    const QuotientShortcuts& shortcuts() const { return shortcuts_; }

private:
    float multiplier_;
    std::uint32_t magnitude_;  // |d|, 2^31 for INT_MIN
    std::uint32_t divisor_;
    QuotientShortcuts shortcuts_;
};

// out[k] = q(sums[k]) for k below n.
template <class Quotient>
[[gnu::always_inline]] inline void quotients_impl(const std::uint32_t* sums, std::size_t n, Quotient q,
                                                  std::uint8_t* out) {
    for (std::size_t k = 0; k < n; ++k) out[k] = q(sums[k]);
}
CORVEL_SIMD_CLONES(quotients, quotients_impl<NarrowQuotient>,
                   (const std::uint32_t* sums, std::size_t n, NarrowQuotient q, std::uint8_t* out),
                   (sums, n, q, out))
CORVEL_SIMD_CLONES(quotients, quotients_impl<WideQuotient>,
                   (const std::uint32_t* sums, std::size_t n, WideQuotient q, std::uint8_t* out),
                   (sums, n, q, out))
CORVEL_SIMD_CLONES(quotients, quotients_impl<ByteQuotient>,
                   (const std::uint32_t* sums, std::size_t n, ByteQuotient q, std::uint8_t* out),
                   (sums, n, q, out))

// The weights of a launch's taps: as the rule's 32-bit words, and, when
// every weight fits in 16 bits, in pairs for the 16-bit multiply-add. Word p
// of the pairs holds the weight of tap 2p in its low half and that of tap
// 2p + 1 in its high half, 0 past the last tap. When the weights are also
// symmetric, the pairs of `mirrored` are those of the terms the taps make
// when each is added to its mirror image first: term t < r, the taps t and
// 2r - t at the weight of tap t, then the centre tap, term r.
//
// Weights that are never negative and, divided by the largest power of two
// 2^byteShift that divides them all, make 8-bit fixed-point taps (as a
// binomial kernel does) are also held as those quotients in `bytePairs`:
// in pairs as `pairs` holds them, tap 2p's in the low byte. Each pair's
// weights add up to at most 128 and all to at most 257, so that the sums of
// 8-bit channels they weigh stay below 2^15 for a pair and 2^16 for all:
// 16-bit lanes hold them.
struct TapWeights {
    std::vector<std::uint32_t> words, pairs, mirrored, bytePairs;
    int byteShift = 0;
    bool inRowsApart = false;  // the taps read rows apart, not the pixels of one row

    explicit TapWeights(const Gather<Int>& weights, std::size_t taps) {
        bool narrow = true;
        for (std::size_t i = 0; i < taps; ++i) {
            const std::int32_t w = weights(Int(static_cast<std::int32_t>(i))).value();
            words.push_back(static_cast<std::uint32_t>(w));
            narrow = narrow && w >= INT16_MIN && w <= INT16_MAX;
        }
        hold_byte_pairs();
        if (!narrow) return;
        for (std::size_t i = 0; i < taps; i += 2)
            pairs.push_back((words[i] & 0xFFFFu) | (i + 1 < taps ? words[i + 1] << 16 : 0u));
        const std::size_t centre = taps / 2;
        if (!std::equal(words.begin(), words.begin() + std::ptrdiff_t(centre), words.rbegin())) return;
        for (std::size_t t = 0; t <= centre; t += 2)
            mirrored.push_back((words[t] & 0xFFFFu) | (t + 1 <= centre ? words[t + 1] << 16 : 0u));
    }

    // Some paired form of the weights.
    bool paired() const { return !pairs.empty() || !bytePairs.empty(); }

private:
    void hold_byte_pairs() {
        std::uint32_t common = 0;
        for (std::uint32_t w : words) {
            if (static_cast<std::int32_t>(w) < 0) return;
            common |= w;
        }
        byteShift = common == 0 ? 0 : std::countr_zero(common);
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < words.size(); i += 2) {
            const std::uint32_t a = words[i] >> byteShift, b = i + 1 < words.size() ? words[i + 1] >> byteShift : 0;
            if (a + b > 128 || a > 127 || b > 127) break;
            total += a + b;
            bytePairs.push_back(a | b << 8);
        }
        if (bytePairs.size() != (words.size() + 1) / 2 || total > 257) bytePairs.clear();
    }
};

#if defined(__x86_64__) || defined(__i386__)
// The multiply-add takes 16-bit lanes in pairs, a channel of tap 2p beside
// the same channel of tap 2p + 1, and gives a x wa + b x wb in 32 bits. With
// channels a, b in [0, 255] and weights in [-32768, 32767] that sum lies
// within 2 x 255 x 32768 < 2^31 of 0, so it is exact (the instruction's one
// wrapping case, two products of -32768 by -32768, needs a lane of -32768).
// Adding the exact pair sums with 32-bit wrap-around gives the total modulo
// 2^32, which is what the rule's wrapping sum of its products is; the odd
// tap pairs with a copy of itself at weight 0. Symmetric weights take terms
// in place of taps: a tap and its mirror image added in 16-bit lanes (by
// the multiply-add of bytes with ones, at most 510), the centre tap alone,
// and the pair sums of terms lie within 2 x 510 x 32768 < 2^31 of 0; the
// odd term pairs with zeros.
//
// Lanes are the two instruction sets' registers; their steps take and give
// vectors only in memory, as a call without the instruction set may. In
// each 128-bit half of a register, unpacking bytes a and b, then those with
// zeros, gives the pairs in channel order (as does unpacking the words of
// terms, unpacked from bytes the same way); the AVX2 halves are put back
// together when the sums are stored, and packing within the halves puts the
// quotients' bytes in order. Quotient lanes compute what the quotients'
// scalar forms compute, in the same float operations, or shift.
struct Sse41Lanes {
    static constexpr std::size_t kBytes = 16;
    // The sums of channels 0-3, 4-7, 8-11 and 12-15.
    struct Sums {
        __m128i s[4];
    };
    [[gnu::target("sse4.1")]] static void add_pair(Sums& sums, const std::uint8_t* a, const std::uint8_t* b,
                                                   std::uint32_t pair) {
        const __m128i w = _mm_set1_epi32(static_cast<std::int32_t>(pair)), zero = _mm_setzero_si128();
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i low = _mm_unpacklo_epi8(x, y), high = _mm_unpackhi_epi8(x, y);
        sums.s[0] = _mm_add_epi32(sums.s[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), w));
        sums.s[1] = _mm_add_epi32(sums.s[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), w));
        sums.s[2] = _mm_add_epi32(sums.s[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), w));
        sums.s[3] = _mm_add_epi32(sums.s[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), w));
    }
    // The 16-bit terms of channels 0-7 and 8-15.
    struct Terms {
        __m128i low, high;
    };
    [[gnu::target("sse4.1")]] static void mirrored_term(Terms& term, const std::uint8_t* a, const std::uint8_t* b) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i ones = _mm_set1_epi8(1);
        term.low = _mm_maddubs_epi16(_mm_unpacklo_epi8(x, y), ones);
        term.high = _mm_maddubs_epi16(_mm_unpackhi_epi8(x, y), ones);
    }
    [[gnu::target("sse4.1")]] static void centre_term(Terms& term, const std::uint8_t* a) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), zero = _mm_setzero_si128();
        term.low = _mm_unpacklo_epi8(x, zero);
        term.high = _mm_unpackhi_epi8(x, zero);
    }
    [[gnu::target("sse4.1")]] static void add_terms(Sums& sums, const Terms& u, const Terms& v, std::uint32_t pair) {
        const __m128i w = _mm_set1_epi32(static_cast<std::int32_t>(pair));
        sums.s[0] = _mm_add_epi32(sums.s[0], _mm_madd_epi16(_mm_unpacklo_epi16(u.low, v.low), w));
        sums.s[1] = _mm_add_epi32(sums.s[1], _mm_madd_epi16(_mm_unpackhi_epi16(u.low, v.low), w));
        sums.s[2] = _mm_add_epi32(sums.s[2], _mm_madd_epi16(_mm_unpacklo_epi16(u.high, v.high), w));
        sums.s[3] = _mm_add_epi32(sums.s[3], _mm_madd_epi16(_mm_unpackhi_epi16(u.high, v.high), w));
    }
    [[gnu::target("sse4.1")]] static void add_term(Sums& sums, const Terms& u, std::uint32_t pair) {
        add_terms(sums, u, Terms{_mm_setzero_si128(), _mm_setzero_si128()}, pair);
    }
    // Byte weights: 16-bit sums, kept in Terms, and from them the 32-bit
    // sums times 2^shift, or the quotients by a divisor 2^shift of those.
    [[gnu::target("sse4.1")]] static void add_byte_pair(Terms& sums, const std::uint8_t* a, const std::uint8_t* b,
                                                        std::uint32_t pair) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i w = _mm_set1_epi16(static_cast<std::int16_t>(pair));
        sums.low = _mm_add_epi16(sums.low, _mm_maddubs_epi16(_mm_unpacklo_epi8(x, y), w));
        sums.high = _mm_add_epi16(sums.high, _mm_maddubs_epi16(_mm_unpackhi_epi8(x, y), w));
    }
    [[gnu::target("sse4.1")]] static void widen(Sums& sums, const Terms& words, int shift) {
        const __m128i zero = _mm_setzero_si128(), count = _mm_cvtsi32_si128(shift);
        sums.s[0] = _mm_sll_epi32(_mm_unpacklo_epi16(words.low, zero), count);
        sums.s[1] = _mm_sll_epi32(_mm_unpackhi_epi16(words.low, zero), count);
        sums.s[2] = _mm_sll_epi32(_mm_unpacklo_epi16(words.high, zero), count);
        sums.s[3] = _mm_sll_epi32(_mm_unpackhi_epi16(words.high, zero), count);
    }
    [[gnu::target("sse4.1")]] static void store_shifted_words(const Terms& words, int shift, bool inByteRange,
                                                              std::uint8_t* out) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        __m128i low = _mm_srl_epi16(words.low, count), high = _mm_srl_epi16(words.high, count);
        if (!inByteRange) {
            low = _mm_and_si128(low, _mm_set1_epi16(0xFF));
            high = _mm_and_si128(high, _mm_set1_epi16(0xFF));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    }
    [[gnu::target("sse4.1")]] static void store(const Sums& sums, std::uint32_t* out) {
        for (int n = 0; n < 4; ++n) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * n), sums.s[n]);
    }
    [[gnu::target("sse4.1")]] static __m128i quotient_lanes(__m128i s, const NarrowQuotient& q) {
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(s), _mm_set1_ps(q.multiplier())));
    }
    [[gnu::target("sse4.1")]] static __m128i quotient_lanes(__m128i s, const WideQuotient& q) {
        const __m128i a = _mm_abs_epi32(s);
        const __m128i t = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(a), _mm_set1_ps(q.multiplier())));
        const __m128i over = _mm_cmpgt_epi32(_mm_mullo_epi32(t, _mm_set1_epi32(int(q.magnitude()))), a);
        const __m128i negate = _mm_srai_epi32(_mm_xor_si128(s, _mm_set1_epi32(int(q.divisor()))), 31);
        return _mm_sub_epi32(_mm_xor_si128(_mm_add_epi32(t, over), negate), negate);
    }
    template <class Quotient>
    [[gnu::target("sse4.1")]] static void store_quotients(const Sums& sums, const Quotient& quotient,
                                                          std::uint8_t* out) {
        const QuotientShortcuts& shortcuts = quotient.shortcuts();
        __m128i q[4];
        if (shortcuts.shift >= 0)
            for (int n = 0; n < 4; ++n) q[n] = _mm_srl_epi32(sums.s[n], _mm_cvtsi32_si128(shortcuts.shift));
        else
            for (int n = 0; n < 4; ++n) q[n] = quotient_lanes(sums.s[n], quotient);
        if (!shortcuts.inByteRange)
            for (int n = 0; n < 4; ++n) q[n] = _mm_and_si128(q[n], _mm_set1_epi32(0xFF));
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    }
};

struct Avx2Lanes {
    static constexpr std::size_t kBytes = 32;
    // The sums of channels 0-3 and 16-19, 4-7 and 20-23, 8-11 and 24-27,
    // 12-15 and 28-31.
    struct Sums {
        __m256i s[4];
    };
    [[gnu::target("avx2")]] static void add_pair(Sums& sums, const std::uint8_t* a, const std::uint8_t* b,
                                                 std::uint32_t pair) {
        const __m256i w = _mm256_set1_epi32(static_cast<std::int32_t>(pair)), zero = _mm256_setzero_si256();
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        const __m256i low = _mm256_unpacklo_epi8(x, y), high = _mm256_unpackhi_epi8(x, y);
        sums.s[0] = _mm256_add_epi32(sums.s[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), w));
        sums.s[1] = _mm256_add_epi32(sums.s[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), w));
        sums.s[2] = _mm256_add_epi32(sums.s[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), w));
        sums.s[3] = _mm256_add_epi32(sums.s[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), w));
    }
    // The 16-bit terms of channels 0-7 and 16-23, 8-15 and 24-31.
    struct Terms {
        __m256i low, high;
    };
    [[gnu::target("avx2")]] static void mirrored_term(Terms& term, const std::uint8_t* a, const std::uint8_t* b) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        const __m256i ones = _mm256_set1_epi8(1);
        term.low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), ones);
        term.high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), ones);
    }
    [[gnu::target("avx2")]] static void centre_term(Terms& term, const std::uint8_t* a) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), zero = _mm256_setzero_si256();
        term.low = _mm256_unpacklo_epi8(x, zero);
        term.high = _mm256_unpackhi_epi8(x, zero);
    }
    [[gnu::target("avx2")]] static void add_terms(Sums& sums, const Terms& u, const Terms& v, std::uint32_t pair) {
        const __m256i w = _mm256_set1_epi32(static_cast<std::int32_t>(pair));
        sums.s[0] = _mm256_add_epi32(sums.s[0], _mm256_madd_epi16(_mm256_unpacklo_epi16(u.low, v.low), w));
        sums.s[1] = _mm256_add_epi32(sums.s[1], _mm256_madd_epi16(_mm256_unpackhi_epi16(u.low, v.low), w));
        sums.s[2] = _mm256_add_epi32(sums.s[2], _mm256_madd_epi16(_mm256_unpacklo_epi16(u.high, v.high), w));
        sums.s[3] = _mm256_add_epi32(sums.s[3], _mm256_madd_epi16(_mm256_unpackhi_epi16(u.high, v.high), w));
    }
    [[gnu::target("avx2")]] static void add_term(Sums& sums, const Terms& u, std::uint32_t pair) {
        add_terms(sums, u, Terms{_mm256_setzero_si256(), _mm256_setzero_si256()}, pair);
    }
    [[gnu::target("avx2")]] static void add_byte_pair(Terms& sums, const std::uint8_t* a, const std::uint8_t* b,
                                                      std::uint32_t pair) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        const __m256i w = _mm256_set1_epi16(static_cast<std::int16_t>(pair));
        sums.low = _mm256_add_epi16(sums.low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), w));
        sums.high = _mm256_add_epi16(sums.high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), w));
    }
    [[gnu::target("avx2")]] static void widen(Sums& sums, const Terms& words, int shift) {
        const __m256i zero = _mm256_setzero_si256();
        const __m128i count = _mm_cvtsi32_si128(shift);
        sums.s[0] = _mm256_sll_epi32(_mm256_unpacklo_epi16(words.low, zero), count);
        sums.s[1] = _mm256_sll_epi32(_mm256_unpackhi_epi16(words.low, zero), count);
        sums.s[2] = _mm256_sll_epi32(_mm256_unpacklo_epi16(words.high, zero), count);
        sums.s[3] = _mm256_sll_epi32(_mm256_unpackhi_epi16(words.high, zero), count);
    }
    [[gnu::target("avx2")]] static void store_shifted_words(const Terms& words, int shift, bool inByteRange,
                                                            std::uint8_t* out) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        __m256i low = _mm256_srl_epi16(words.low, count), high = _mm256_srl_epi16(words.high, count);
        if (!inByteRange) {
            low = _mm256_and_si256(low, _mm256_set1_epi16(0xFF));
            high = _mm256_and_si256(high, _mm256_set1_epi16(0xFF));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(low, high));
    }
    [[gnu::target("avx2")]] static void store(const Sums& sums, std::uint32_t* out) {
        auto* to = reinterpret_cast<__m256i*>(out);
        const __m256i* s = sums.s;
        _mm256_storeu_si256(to, _mm256_permute2x128_si256(s[0], s[1], 0x20));
        _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(s[2], s[3], 0x20));
        _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(s[0], s[1], 0x31));
        _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(s[2], s[3], 0x31));
    }
    [[gnu::target("avx2")]] static __m256i quotient_lanes(__m256i s, const NarrowQuotient& q) {
        return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(s), _mm256_set1_ps(q.multiplier())));
    }
    [[gnu::target("avx2")]] static __m256i quotient_lanes(__m256i s, const WideQuotient& q) {
        const __m256i a = _mm256_abs_epi32(s);
        const __m256i t = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(a), _mm256_set1_ps(q.multiplier())));
        const __m256i over = _mm256_cmpgt_epi32(_mm256_mullo_epi32(t, _mm256_set1_epi32(int(q.magnitude()))), a);
        const __m256i negate = _mm256_srai_epi32(_mm256_xor_si256(s, _mm256_set1_epi32(int(q.divisor()))), 31);
        return _mm256_sub_epi32(_mm256_xor_si256(_mm256_add_epi32(t, over), negate), negate);
    }
    template <class Quotient>
    [[gnu::target("avx2")]] static void store_quotients(const Sums& sums, const Quotient& quotient,
                                                        std::uint8_t* out) {
        const QuotientShortcuts& shortcuts = quotient.shortcuts();
        __m256i q[4];
        if (shortcuts.shift >= 0)
            for (int n = 0; n < 4; ++n) q[n] = _mm256_srl_epi32(sums.s[n], _mm_cvtsi32_si128(shortcuts.shift));
        else
            for (int n = 0; n < 4; ++n) q[n] = quotient_lanes(sums.s[n], quotient);
        if (!shortcuts.inByteRange)
            for (int n = 0; n < 4; ++n) q[n] = _mm256_and_si256(q[n], _mm256_set1_epi32(0xFF));
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
};

// The vertical pass's taps read as many rows as there are taps, a run of
// each for each run of outputs: from the second-level cache or memory, which
// the processor does not fetch ahead for so many rows. The cache line 16
// lines on, far enough ahead for memory's latency, is fetched as a chunk
// starts a line's worth of bytes (as an address, which may lie past the
// row).
[[gnu::always_inline]] inline void fetch_ahead(const std::uint8_t* p) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 1024));
}

// The sums of symmetric weights' taps over the bytes [c, c + Lanes::kBytes)
// by their terms, taken in pairs, the weights of `mirrored`.
template <class Lanes>
[[gnu::always_inline]] inline void add_mirrored_taps(typename Lanes::Sums& sums, const std::uint8_t* const* sources,
                                                     const std::uint32_t* mirrored, std::size_t taps, std::size_t c) {
    const std::size_t last = taps - 1, centre = last / 2;
    typename Lanes::Terms u, v;
    std::size_t t = 0;
    for (; t + 1 < centre; t += 2) {
        Lanes::mirrored_term(u, sources[t] + c, sources[last - t] + c);
        Lanes::mirrored_term(v, sources[t + 1] + c, sources[last - t - 1] + c);
        Lanes::add_terms(sums, u, v, mirrored[t / 2]);
    }
    Lanes::centre_term(v, sources[centre] + c);
    if (t < centre) {
        Lanes::mirrored_term(u, sources[t] + c, sources[last - t] + c);
        Lanes::add_terms(sums, u, v, mirrored[t / 2]);
    } else {
        Lanes::add_term(sums, v, mirrored[t / 2]);
    }
}

// Where the sums of a chunk go: into `sums`, or divided into `out`.
// The 16-bit sums of byte weights go there as 32-bit sums, times 2^shift,
// or as their quotients by a power of two 2^k, k >= shift, shifted by k -
// shift (every sum is then at least 0 and below 2^31).
struct StoreSums {
    std::uint32_t* sums;
    template <class Lanes>
    [[gnu::always_inline]] void put(const typename Lanes::Sums& s, std::size_t c) const {
        Lanes::store(s, sums + c);
    }
    template <class Lanes>
    [[gnu::always_inline]] void put_words(const typename Lanes::Terms& words, int shift, std::size_t c) const {
        typename Lanes::Sums s;
        Lanes::widen(s, words, shift);
        put<Lanes>(s, c);
    }
};
template <class Quotient>
struct StoreQuotients {
    Quotient quotient;
    std::uint8_t* out;
    template <class Lanes>
    [[gnu::always_inline]] void put(const typename Lanes::Sums& s, std::size_t c) const {
        Lanes::store_quotients(s, quotient, out + c);
    }
    template <class Lanes>
    [[gnu::always_inline]] void put_words(const typename Lanes::Terms& words, int shift, std::size_t c) const {
        const QuotientShortcuts& shortcuts = quotient.shortcuts();
        if (shortcuts.shift >= shift) {
            Lanes::store_shifted_words(words, shortcuts.shift - shift, shortcuts.inByteRange, out + c);
            return;
        }
        typename Lanes::Sums s;
        Lanes::widen(s, words, shift);
        put<Lanes>(s, c);
    }
};

// The paired sums of the whole chunks of [0, channels), put by `sink`;
// returns where they end. Everything the loop reads is first copied into
// locals, which the compiler need not read again after each store of bytes
// (such a store could change any memory), and for a count of taps known at
// compile time (`Taps`, else 0), of weights in bytes or symmetric, keeps in
// registers.
template <class Lanes, std::size_t Taps, class Sink>
[[gnu::always_inline]] inline std::size_t paired_chunks(const std::uint8_t* const* sources, const TapWeights& weights,
                                                        std::size_t channels, const Sink sink) {
    const std::size_t taps = Taps != 0 ? Taps : weights.words.size(), pairCount = weights.pairs.size();
    const bool fetchAhead = weights.inRowsApart;
    const std::uint32_t* pairs = weights.pairs.data();
    const std::uint32_t* mirrored = weights.mirrored.empty() ? nullptr : weights.mirrored.data();
    const std::uint32_t* bytePairs = weights.bytePairs.empty() ? nullptr : weights.bytePairs.data();
    const int byteShift = weights.byteShift;
    std::array<const std::uint8_t*, Taps + 1> heldSources{};
    std::array<std::uint32_t, (Taps + 3) / 4> heldMirrored{};
    std::array<std::uint32_t, (Taps + 1) / 2> heldBytePairs{};
    if constexpr (Taps != 0) {
        std::copy_n(sources, Taps + 1, heldSources.begin());
        sources = heldSources.data();
        if (bytePairs != nullptr) {
            std::copy_n(bytePairs, heldBytePairs.size(), heldBytePairs.begin());
            bytePairs = heldBytePairs.data();
        } else {
            std::copy_n(mirrored, heldMirrored.size(), heldMirrored.begin());
            mirrored = heldMirrored.data();
        }
    }
    std::size_t c = 0;
    for (; c + Lanes::kBytes <= channels; c += Lanes::kBytes) {
        if (bytePairs != nullptr) {
            typename Lanes::Terms words{};
            for (std::size_t p = 0; p < (taps + 1) / 2; ++p)
                Lanes::add_byte_pair(words, sources[2 * p] + c, sources[2 * p + 1] + c, bytePairs[p]);
            sink.template put_words<Lanes>(words, byteShift, c);
        } else {
            typename Lanes::Sums s{};
            if (Taps != 0 || mirrored != nullptr)
                add_mirrored_taps<Lanes>(s, sources, mirrored, taps, c);
            else
                for (std::size_t p = 0; p < pairCount; ++p)
                    Lanes::add_pair(s, sources[2 * p] + c, sources[2 * p + 1] + c, pairs[p]);
            sink.template put<Lanes>(s, c);
        }
        if (fetchAhead && c % 64 == 0)
            for (std::size_t t = 0; t < taps; ++t) fetch_ahead(sources[t] + c);
    }
    return c;
}

// The same for any weights, the common small kernels of byte or symmetric
// weights with their count of taps fixed.
template <class Lanes, class Sink>
[[gnu::always_inline]] inline std::size_t paired_chunks(const std::uint8_t* const* sources, const TapWeights& weights,
                                                        std::size_t channels, const Sink sink) {
    if (!weights.mirrored.empty() || !weights.bytePairs.empty()) switch (weights.words.size()) {
            case 3: return paired_chunks<Lanes, 3>(sources, weights, channels, sink);
            case 5: return paired_chunks<Lanes, 5>(sources, weights, channels, sink);
            case 7: return paired_chunks<Lanes, 7>(sources, weights, channels, sink);
            case 9: return paired_chunks<Lanes, 9>(sources, weights, channels, sink);
        }
    return paired_chunks<Lanes, 0>(sources, weights, channels, sink);
}

// The sums of tap_sums_impl over [0, channels) from 16-bit pairs, `sources`
// holding one pointer past the taps, a copy of the last; with a quotient,
// out[k] = quotient(sums[k]) instead, the sums kept in registers but for the
// last channels. The clones below inline every step into themselves.
template <class Lanes, class Quotient>
[[gnu::always_inline]] inline void paired_tap_sums_impl(const std::uint8_t* const* sources, const TapWeights& weights,
                                                        std::size_t channels, std::uint32_t* sums,
                                                        const Quotient* quotient, std::uint8_t* out) {
    std::size_t c = quotient == nullptr
                        ? paired_chunks<Lanes>(sources, weights, channels, StoreSums{sums})
                        : paired_chunks<Lanes>(sources, weights, channels, StoreQuotients<Quotient>{*quotient, out});
    tap_sums_impl(sources, weights.words.data(), weights.words.size(), c, channels, sums);
    if (quotient != nullptr)
        for (; c < channels; ++c) out[c] = (*quotient)(sums[c]);
}
template <class Quotient>
[[gnu::target("sse4.1"), gnu::flatten]] void paired_tap_sums_sse41(const std::uint8_t* const* sources,
                                                                  const TapWeights& weights, std::size_t channels,
                                                                  std::uint32_t* sums, const Quotient* quotient,
                                                                  std::uint8_t* out) {
    paired_tap_sums_impl<Sse41Lanes>(sources, weights, channels, sums, quotient, out);
}
template <class Quotient>
[[gnu::target("avx2"), gnu::flatten]] void paired_tap_sums_avx2(const std::uint8_t* const* sources,
                                                               const TapWeights& weights, std::size_t channels,
                                                               std::uint32_t* sums, const Quotient* quotient,
                                                               std::uint8_t* out) {
    paired_tap_sums_impl<Avx2Lanes>(sources, weights, channels, sums, quotient, out);
}
#endif

// The paired sums, and quotients, where the weights and the processor have
// them: false otherwise.
template <class Quotient>
bool paired_tap_sums(const std::uint8_t* const* sources, const TapWeights& weights, std::size_t channels,
                     std::uint32_t* sums, const Quotient* quotient, std::uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
    if (weights.paired()) switch (kernels::simd_level()) {
            case kernels::SimdLevel::Avx2:
                paired_tap_sums_avx2(sources, weights, channels, sums, quotient, out);
                return true;
            case kernels::SimdLevel::Sse41:
                paired_tap_sums_sse41(sources, weights, channels, sums, quotient, out);
                return true;
            case kernels::SimdLevel::Baseline: break;
        }
#endif
    return false;
}

// sums[k] = the sum over taps t of weights[t] x sources[t][k], for k below
// `channels`, `sources` holding one pointer past the taps, a copy of the last.
inline void tap_sums(const std::uint8_t* const* sources, const TapWeights& weights, std::size_t channels,
                     std::uint32_t* sums) {
    if (!paired_tap_sums<NarrowQuotient>(sources, weights, channels, sums, nullptr, nullptr))
        plain_tap_sums(sources, weights.words.data(), weights.words.size(), 0, channels, sums);
}

// The same sums, then out[k] = quotient(sums[k]).
template <class Quotient>
void tap_quotients(const std::uint8_t* const* sources, const TapWeights& weights, std::size_t channels,
                   std::uint32_t* sums, const Quotient& quotient, std::uint8_t* out) {
    // Float quotients of paired sums are taken as the sums are made.
    if constexpr (!std::is_same_v<Quotient, ByteQuotient>)
        if (paired_tap_sums(sources, weights, channels, sums, &quotient, out)) return;
    tap_sums(sources, weights, channels, sums);
    quotients(sums, channels, quotient, out);
}

template <bool Horizontal>
void weighted_pass_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using kernels::KernelId;
    constexpr auto rule = Horizontal ? &gaussian_blur_x<kernels::Compute> : &gaussian_blur_y<kernels::Compute>;
    constexpr kernels::Codes codes =
        kernels::codes_of(Horizontal ? KernelId::GaussianBlur_Kernel_X : KernelId::GaussianBlur_Kernel_Y);
    const Gather<Pixel> image = kernels::gather_argument<Pixel>(context, 0);
    const float r = kernels::constant_argument<float>(context, 4);
    const std::optional<PaddedFrame> frame = padded_frame(image, r, kernels::constant_argument<float>(context, 5),
                                                          kernels::constant_argument<float>(context, 6));
    if (!frame || (first < end && !context.inDomain(end - 1))) {
        kernels::cpu_body<rule, codes>(context, first, end);
        return;
    }
    const Gather<Int> divisors = kernels::gather_argument<Int>(context, 3);
    const std::size_t radius = frame->radius, taps = 2 * radius + 1;
    TapWeights weights(kernels::gather_argument<Int>(context, 2), taps);
    weights.inRowsApart = !Horizontal;
    // The bound is held at 2^62, far above every limit it is compared with.
    SumRange sumRange{true, 0};
    for (std::uint32_t word : weights.words) {
        const auto w = std::int64_t{static_cast<std::int32_t>(word)};
        sumRange.largest = std::min(sumRange.largest + std::abs(w) * 255, std::int64_t{1} << 62);
        sumRange.nonNegative = sumRange.nonNegative && w >= 0;
    }
    // The divisor the rule reads for the outputs in column or row `at`: the
    // table's entry at - r, read directly when the table reaches that far.
    const std::size_t extent = Horizontal ? frame->width : frame->height;
    const bool tableCoversFrame = divisors.rows() > 0 && divisors.columns() >= extent;
    const auto divisor = [&](std::size_t at) {
        return tableCoversFrame ? divisors.element(at - radius, 0)
                                : divisors(to_float(static_cast<std::int32_t>(at)) - r);
    };

    const auto blur_rows = [&]<class Quotient>(std::type_identity<Quotient>) {
        const auto quotient_of = [&](Int d) {
            if constexpr (std::is_same_v<Quotient, ByteQuotient>)
                return Quotient(d);
            else
                return Quotient(d, sumRange);
        };
        // Horizontally, the columns of the frame proper fall into runs of
        // equal divisors, each ending before `end`.
        struct Run {
            std::size_t end;
            Quotient quotient;
        };
        std::vector<Run> runs;
        if constexpr (Horizontal)
            for (std::size_t x = radius, end = frame->width + radius; x < end;) {
                const Int d = divisor(x);
                std::size_t runEnd = x + 1;
                while (runEnd < end && divisor(runEnd) == d) ++runEnd;
                runs.push_back({runEnd, quotient_of(d)});
                x = runEnd;
            }

        constexpr std::size_t kRun = 1024;  // pixels summed at once; their sums stay in the first-level cache
        std::array<std::uint32_t, 4 * kRun> sums;
        std::vector<const std::uint8_t*> sources(taps + 1);
        auto* const outputs = reinterpret_cast<std::uint8_t*>(context.argument(1).elements);
        // The taps of the outputs from (x0, y) on: tap i of the output at
        // (x, y) reads (x - r + i, y), or (x, y - r + i).
        const auto point_taps = [&](std::size_t y, std::size_t x0) {
            for (std::size_t i = 0; i < taps; ++i)
                sources[i] = reinterpret_cast<const std::uint8_t*>(image.row_data(Horizontal ? y : y - radius + i)) +
                             4 * (Horizontal ? x0 - radius + i : x0);
            sources[taps] = sources[taps - 1];
        };
        // Outputs [x0, x1) of row y, all inside the frame proper, x1 - x0 at
        // most kRun, divided by their columns' divisors.
        const auto blur_columns = [&](std::uint8_t* out, std::size_t x0, std::size_t x1) {
            auto run = std::partition_point(runs.begin(), runs.end(), [&](const Run& r) { return r.end <= x0; });
            if (run->end >= x1) {
                tap_quotients(sources.data(), weights, 4 * (x1 - x0), sums.data(), run->quotient, out + 4 * x0);
                return;
            }
            tap_sums(sources.data(), weights, 4 * (x1 - x0), sums.data());
            for (std::size_t a = x0; a < x1; ++run) {
                const std::size_t b = std::min(run->end, x1);
                quotients(sums.data() + 4 * (a - x0), 4 * (b - a), run->quotient, out + 4 * a);
                a = b;
            }
        };
        kernels::detail::for_each_row(context, first, end, [&](const kernels::detail::RowSpan& span) {
            std::uint8_t* const out = outputs + 4 * span.row * context.rowLength();
            // The outputs of the frame proper in this span: [from, to).
            const std::size_t from = std::max(span.begin, radius), to = std::min(span.end, frame->width + radius);
            if (span.row < radius || span.row >= frame->height + radius || from >= to) {
                std::fill(out + 4 * span.begin, out + 4 * span.end, 0);
                return;
            }
            std::fill(out + 4 * span.begin, out + 4 * from, 0);
            std::fill(out + 4 * to, out + 4 * span.end, 0);
            if constexpr (Horizontal) {
                for (std::size_t x0 = from; x0 < to; x0 += kRun) {
                    point_taps(span.row, x0);
                    blur_columns(out, x0, std::min(x0 + kRun, to));
                }
            } else {
                const Quotient quotient = quotient_of(divisor(span.row));
                for (std::size_t x0 = from; x0 < to; x0 += kRun) {
                    point_taps(span.row, x0);
                    tap_quotients(sources.data(), weights, 4 * (std::min(x0 + kRun, to) - x0), sums.data(), quotient,
                                  out + 4 * x0);
                }
            }
        });
    };
    // The float quotients hold for sums below their limits.
    if (sumRange.largest < NarrowQuotient::kSumLimit)
        blur_rows(std::type_identity<NarrowQuotient>{});
    else if (sumRange.largest < WideQuotient::kSumLimit)
        blur_rows(std::type_identity<WideQuotient>{});
    else
        blur_rows(std::type_identity<ByteQuotient>{});
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::GaussianBlur_Kernel_X, GaussianBlurX{},
                                 &detail::weighted_pass_rows<true>>
    GaussianBlur_Kernel_X{};
inline constexpr kernels::Kernel<kernels::KernelId::GaussianBlur_Kernel_Y, GaussianBlurY{},
                                 &detail::weighted_pass_rows<false>>
    GaussianBlur_Kernel_Y{};

}  // namespace corvel::effects
