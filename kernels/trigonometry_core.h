// The library's own sine and cosine of a float: the exact value rounded to
// double, then to float. Written in the common subset of C++ and OpenCL C, so
// that the library compiles it and the OpenCL device builds the very same
// text into every pass that computes a sine or a cosine.
//
// The argument is reduced exactly: x = m 2^k with a 24-bit integer m, and
// x 2/pi mod 4 is m times a 192-bit window of the bits of 2/pi, an integer
// product. A double polynomial then gives the result to within 2^-47; where
// that leaves its rounding to float open (about one argument in 2^15), the
// function is evaluated again in double-double arithmetic to about 2^-100.
//
// The common subset: C-style casts and structs, pointers instead of
// references, no operator overloading, and the few spellings that differ
// behind the macros below. Every double operation is rounded on its own
// (contraction is off in both builds).
#ifndef CORVEL_KERNELS_TRIGONOMETRY_CORE_H
#define CORVEL_KERNELS_TRIGONOMETRY_CORE_H

#include "kernels/double_double_core.h"

#if defined(__OPENCL_C_VERSION__)
typedef uint trig_u32;
typedef ulong trig_u64;
#define TRIG_FUNCTION static inline
#define TRIG_TABLE __constant
#define TRIG_DOUBLE_OF_BITS(u) as_double(u)
#define TRIG_FLOAT_OF_BITS(u) as_float(u)
#define TRIG_BITS_OF_FLOAT(f) as_uint(f)
#define TRIG_BITS_OF_DOUBLE(d) as_ulong(d)
#define TRIG_LEADING_ZEROS(u) ((int)clz(u))
#else
#include <bit>
#include <cstdint>
namespace corvel::trigonometry {
using namespace ::corvel::double_double;
typedef std::uint32_t trig_u32;
typedef std::uint64_t trig_u64;
#define TRIG_FUNCTION static inline
#define TRIG_TABLE constexpr
#define TRIG_DOUBLE_OF_BITS(u) std::bit_cast<double>(u)
#define TRIG_FLOAT_OF_BITS(u) std::bit_cast<float>(u)
#define TRIG_BITS_OF_FLOAT(f) std::bit_cast<trig_u32>(f)
#define TRIG_BITS_OF_DOUBLE(d) std::bit_cast<trig_u64>(d)
#define TRIG_LEADING_ZEROS(u) std::countl_zero(u)
#endif

// The bits of 2/pi, 32 to a word, after two zero words for the integer part
// and the bits above it. Word i bit b weighs 2^(b - 32 (i - 1)). Computed
// with Python's mpmath at 400 bits of precision:
//   v = 2 / pi; repeat: v *= 2**32; word = floor(v); v -= word
TRIG_TABLE trig_u32 kTwoOverPiBits[11] = {
    0x00000000u, 0x00000000u, 0xA2F9836Eu, 0x4E441529u, 0xFC2757D1u, 0xF534DDC0u,
    0xDB629599u, 0x3C439041u, 0xFE5163ABu, 0xDEBBC561u, 0xB7246E3Au,
};

// Taylor polynomials for |r| <= pi/4 through the terms in r^15 and r^16: the
// first omitted terms are below 2^-53 |sin r| and 2^-58 |cos r|, and the
// rounding errors of the evaluation below 2^-49 of the result.
TRIG_TABLE double kTerms[2][8] = {
    {1.0, -1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880, -1.0 / 39916800, 1.0 / 6227020800.0,
     -1.0 / 1307674368000.0},
    {-1.0 / 2, 1.0 / 24, -1.0 / 720, 1.0 / 40320, -1.0 / 3628800, 1.0 / 479001600, -1.0 / 87178291200.0,
     1.0 / 20922789888000.0},
};

TRIG_FUNCTION Dd trig_dd_div(Dd a, double b) {
    const double q = a.hi / b;
    const Dd p = dd_two_product(q, b);
    return dd_fast_two_sum(q, (((a.hi - p.hi) - p.lo) + a.lo) / b);
}

TRIG_FUNCTION Dd trig_one_minus(Dd a) {
    const Dd s = dd_two_sum(1.0, -a.hi);
    return dd_fast_two_sum(s.hi, s.lo - a.lo);
}

TRIG_FUNCTION double trig_pow2(int e) { return TRIG_DOUBLE_OF_BITS((trig_u64)(1023 + e) << 52); }

// The remainder of x = (quadrant + r / (pi/2)) pi/2 for 0 <= x < 2^20, with
// |r| <= pi/4 + 2^-30, to within 2^-51 |r|; adds the quadrant. pi/2 is split
// in 33, 33 and 53 bits, so that k times either of the first two is exact
// for k < 2^20, x - k P1 is exact (the two are within a factor of 2) and the
// remaining error is |k| 2^-123 plus two roundings of values near r.
TRIG_FUNCTION double trig_reduce_short(double x, trig_u32* quadrant) {
    const double two_over_pi = 0x1.45f306dc9c883p-1;
    const double round_to_integer = 0x1.8p52;
    const double p1 = 0x1.921fb544p+0, p2 = 0x1.0b4611a6p-34, p3 = 0x1.3198a2e037073p-69;
    const double k = (x * two_over_pi + round_to_integer) - round_to_integer;
    *quadrant += (trig_u32)k;
    return ((x - k * p1) - k * p2) - k * p3;
}

// The remainder r of |x| = (quadrant + r / (pi/2)) pi/2 modulo 2 pi, with
// |r| <= pi/4, for |x| >= 0.78125 given by its bits; adds the quadrant.
TRIG_FUNCTION Dd trig_reduce(trig_u32 bits, trig_u32* quadrant) {
    // |x| = m 2^k, m in [2^23, 2^24), k in [-24, 104].
    const trig_u64 m = (bits & 0x7FFFFFu) | 0x800000u;
    const int k = (int)(bits >> 23) - 150;

    // The window: the bits of 2/pi weighing 2^(31-k) down to 2^(-160-k).
    // The bits above it add multiples of 4 to x 2/pi, those below it less
    // than m 2^-160 < 2^-136; the product's bits 160 and 161 are the
    // quadrant and its bits below them the fraction.
    const int first = 32 + k;  // bit index of the window's top bit, from word 0's top bit
    const int word = first / 32, shift = first % 32;
    trig_u32 product[6];
    trig_u64 carry = 0;
    for (int j = 5; j >= 0; --j) {
        const trig_u64 pair = ((trig_u64)kTwoOverPiBits[word + j] << 32) | kTwoOverPiBits[word + j + 1];
        const trig_u32 window = (trig_u32)(pair >> (32 - shift));
        const trig_u64 t = m * window + carry;
        product[5 - j] = (trig_u32)t;
        carry = t >> 32;
    }
    *quadrant += product[5] & 3u;

    // A fraction of 1/2 or more counts as the next quadrant, less 1: its
    // magnitude is then the two's complement (computed without a branch,
    // which would be taken at random).
    const trig_u32 negative = product[4] >> 31;
    *quadrant += negative;
    const trig_u32 flip = 0u - negative;
    trig_u64 borrow = negative;
    for (int i = 0; i < 5; ++i) {
        const trig_u64 v = (trig_u64)(product[i] ^ flip) + borrow;
        product[i] = (trig_u32)v;
        borrow = v >> 32;
    }

    // The fraction's magnitude as a double-double: a, b, c are its bits,
    // weighing 2^-192 from c's lowest bit up, shifted left until a's top bit
    // is set.
    trig_u64 a = ((trig_u64)product[4] << 32) | product[3];
    trig_u64 b = ((trig_u64)product[2] << 32) | product[1];
    trig_u64 c = (trig_u64)product[0] << 32;
    int scale = -192;
    for (int skip = 0; a == 0 && skip < 2; ++skip) {
        a = b;
        b = c;
        c = 0;
        scale -= 64;
    }
    if (a == 0) return dd_make(0.0, 0.0);
    const int lead = TRIG_LEADING_ZEROS(a);
    if (lead > 0) {
        a = (a << lead) | (b >> (64 - lead));
        b = (b << lead) | (c >> (64 - lead));
        scale -= lead;
    }
    const Dd fraction = dd_fast_two_sum((double)(a >> 11) * trig_pow2(scale + 139),
                                              (double)(((a & 0x7FFu) << 42) | (b >> 22)) * trig_pow2(scale + 86));
    // pi / 2 to 2^-107 (the same mpmath computation).
    const Dd r = dd_mul(fraction, dd_make(0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54));
    return negative != 0 ? dd_make(-r.hi, -r.lo) : r;
}

// Estrin's scheme, in powers of z = r^2, keeps the chain of dependent
// operations short.
TRIG_FUNCTION double trig_polynomial(trig_u32 cosine, double z) {
    const double z2 = z * z, z4 = z2 * z2;
    const double low = (kTerms[cosine][0] + kTerms[cosine][1] * z) + z2 * (kTerms[cosine][2] + kTerms[cosine][3] * z);
    const double high = (kTerms[cosine][4] + kTerms[cosine][5] * z) + z2 * (kTerms[cosine][6] + kTerms[cosine][7] * z);
    return low + z4 * high;
}

// sin r = r P(z) and cos r = 1 + z Q(z), as one expression whose operands
// are indexed: the quadrant that picks the function is at random, and a
// branch on it would often be mispredicted.
TRIG_FUNCTION double trig_near_zero(double r, trig_u32 cosine) {
    const double z = r * r;
    const double factor[2] = {r, z};
    return (double)cosine + factor[cosine] * trig_polynomial(cosine, z);
}

// The same series in double-double, nested as 1 - z/(2 x 3) (1 - z/(4 x 5)
// (...)) for the sine and 1 - z/(1 x 2) (1 - z/(3 x 4) (...)) for the
// cosine, through r^27 and r^26: the truncation is below 2^-102 of the
// result.
TRIG_FUNCTION Dd trig_nested_series(Dd r, bool sine) {
    const Dd z = dd_mul(r, r);
    Dd s = dd_make(1.0, 0.0);
    for (int n = 13; n >= 1; --n) {
        const int low = sine ? 2 * n : 2 * n - 1;
        s = trig_one_minus(trig_dd_div(dd_mul(z, s), (double)(low * (low + 1))));
    }
    return s;
}

// Whether y, within 2^-47 of the exact value, might round to float otherwise
// than the exact value rounded to double does: the float midpoints are
// doubles, and y lies within 2^13 double ulps (at least 2^-40 |y|) of one.
// Results below 2^-126 are the arguments themselves and exact.
TRIG_FUNCTION bool trig_near_float_midpoint(double y) {
    const trig_u64 below_float_ulp = TRIG_BITS_OF_DOUBLE(y) & (((trig_u64)1 << 29) - 1);
    const trig_u64 midpoint = (trig_u64)1 << 28;
    const trig_u64 distance = below_float_ulp > midpoint ? below_float_ulp - midpoint : midpoint - below_float_ulp;
    return distance <= ((trig_u64)1 << 13);
}

// sin(quadrant pi/2 + r), negated when negate is set, to 2^-47 and to about
// 2^-100.
TRIG_FUNCTION double trig_estimate(double r, trig_u32 quadrant, bool negate) {
    const double y = trig_near_zero(r, quadrant & 1u);
    return ((quadrant & 2u) != 0) != negate ? -y : y;
}
TRIG_FUNCTION double trig_accurate(Dd r, trig_u32 quadrant, bool negate) {
    const Dd s = (quadrant & 1u) != 0 ? trig_nested_series(r, false) : dd_mul(r, trig_nested_series(r, true));
    const double y = s.hi + s.lo;
    return ((quadrant & 2u) != 0) != negate ? -y : y;
}

// sin(x + quarter_turns pi/2) for finite x, negated when negate is set.
TRIG_FUNCTION float trig_sine(float x, trig_u32 quarter_turns, bool negate) {
    const trig_u32 bits = TRIG_BITS_OF_FLOAT(x) & 0x7FFFFFFFu;
    const double magnitude = (double)TRIG_FLOAT_OF_BITS(bits);
    const bool below_quarter_turn = bits < 0x3F480000u;  // 0.78125
    trig_u32 quadrant = quarter_turns;
    const double r = bits < 0x49800000u ? trig_reduce_short(magnitude, &quadrant)  // 2^20
                                        : trig_reduce(bits, &quadrant).hi;
    const double y = trig_estimate(r, quadrant, negate);
    if (!trig_near_float_midpoint(y)) return (float)y;
    quadrant = quarter_turns;
    const Dd exact = below_quarter_turn ? dd_make(magnitude, 0.0) : trig_reduce(bits, &quadrant);
    return (float)trig_accurate(exact, quadrant, negate);
}

// NaN for infinities, the quiet argument for NaN, with the bits an x86
// subtraction x - x gives, on every device.
TRIG_FUNCTION float trig_not_a_number(trig_u32 bits) {
    const bool infinite = (bits & 0x7FFFFFFFu) == 0x7F800000u;
    return TRIG_FLOAT_OF_BITS(infinite ? 0xFFC00000u : bits | 0x00400000u);
}

TRIG_FUNCTION bool trig_is_finite(trig_u32 bits) { return (bits & 0x7F800000u) != 0x7F800000u; }

TRIG_FUNCTION float trig_sin(float x) {
    const trig_u32 bits = TRIG_BITS_OF_FLOAT(x);
    if (!trig_is_finite(bits)) return trig_not_a_number(bits);
    return trig_sine(x, 0u, (bits >> 31) != 0);
}

TRIG_FUNCTION float trig_cos(float x) {
    const trig_u32 bits = TRIG_BITS_OF_FLOAT(x);
    if (!trig_is_finite(bits)) return trig_not_a_number(bits);
    return trig_sine(x, 1u, false);
}

#if !defined(__OPENCL_C_VERSION__)
}  // namespace corvel::trigonometry
#endif

#undef TRIG_FUNCTION
#undef TRIG_TABLE
#undef TRIG_DOUBLE_OF_BITS
#undef TRIG_FLOAT_OF_BITS
#undef TRIG_BITS_OF_FLOAT
#undef TRIG_BITS_OF_DOUBLE
#undef TRIG_LEADING_ZEROS

#endif
