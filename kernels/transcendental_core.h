// The library's own exp, log, acos and atan2 of floats: the exact value
// rounded to double, then to float. Written in the common subset of C++ and
// OpenCL C, so that the library and an OpenCL device compile the very same
// text and agree on every bit.
//
// Each function first evaluates in double to within 2^-45 of the result and
// rounds y - 2^-42 |y| and y + 2^-42 |y| to float. Rounding to double and to
// float never decreases, so when the two agree the exact value, its double
// and that double's float lie between them and the float is settled. Where
// they differ (about one argument in 2^16), the function is evaluated again
// in double-double arithmetic to about 2^-100 and that value is rounded to
// double and then to float.
//
// Only +, -, *, /, the square root and conversions of doubles and integers
// are used: IEEE 754 has them correctly rounded, and so do C++ and OpenCL C
// for doubles. Every double operation is rounded on its own (contraction is
// off in both builds). Even a device whose square root erred by an ulp
// would give the same floats: the estimates' bounds leave room for it.
#ifndef CORVEL_KERNELS_TRANSCENDENTAL_CORE_H
#define CORVEL_KERNELS_TRANSCENDENTAL_CORE_H

#include "kernels/double_double_core.h"

#if defined(__OPENCL_C_VERSION__)
typedef uint tm_u32;
typedef ulong tm_u64;
#define TM_FUNCTION static inline
#define TM_TABLE __constant
#define TM_DOUBLE_OF_BITS(u) as_double(u)
#define TM_FLOAT_OF_BITS(u) as_float(u)
#define TM_BITS_OF_FLOAT(f) as_uint(f)
#define TM_BITS_OF_DOUBLE(d) as_ulong(d)
#define TM_SQRT(d) sqrt(d)
#else
#include <bit>
#include <cmath>
#include <cstdint>
namespace corvel::transcendental {
using namespace ::corvel::double_double;
typedef std::uint32_t tm_u32;
typedef std::uint64_t tm_u64;
#define TM_FUNCTION static inline
#define TM_TABLE constexpr
#define TM_DOUBLE_OF_BITS(u) std::bit_cast<double>(u)
#define TM_FLOAT_OF_BITS(u) std::bit_cast<float>(u)
#define TM_BITS_OF_FLOAT(f) std::bit_cast<tm_u32>(f)
#define TM_BITS_OF_DOUBLE(d) std::bit_cast<tm_u64>(d)
#define TM_SQRT(d) std::sqrt(d)
#endif

// The constants below were computed with Python's mpmath at 400 bits of
// precision; a pair is the value's double and the double of the remainder.

// ln 2 = kLn2Part1 + kLn2Part2 + kLn2Part3 to 2^-142: the first two parts
// have 44 and 40 significant bits, so that their products with an integer
// below 2^8 are exact.
TM_TABLE double kLn2Part1 = 0x1.62e42fefa3a00p-1;
TM_TABLE double kLn2Part2 = -0x1.0ca86c3898000p-49;
TM_TABLE double kLn2Part3 = -0x1.9ff0342542fc3p-90;

// pi / 2 to 2^-107.
TM_TABLE double kHalfPiHi = 0x1.921fb54442d18p+0;
TM_TABLE double kHalfPiLo = 0x1.1a62633145c07p-54;

// atan(j / 8) for j = 0 to 8, to 2^-107 of each value.
TM_TABLE double kAtanOfEighths[9][2] = {
    {0.0, 0.0},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// a + b to within 2^-104 (|a| + |b|).
TM_FUNCTION Dd tm_dd_add(Dd a, Dd b) {
    const Dd high = dd_two_sum(a.hi, b.hi);
    const Dd low = dd_two_sum(a.lo, b.lo);
    const Dd s = dd_fast_two_sum(high.hi, high.lo + low.hi);
    return dd_fast_two_sum(s.hi, s.lo + low.lo);
}

TM_FUNCTION Dd tm_dd_negate(Dd a) { return dd_make(-a.hi, -a.lo); }

// a / b: the quotient of the high parts, corrected by the remainder a - q b
// (computed in double-double, so its cancellation is exact enough).
TM_FUNCTION Dd tm_dd_div(Dd a, Dd b) {
    const double q = a.hi / b.hi;
    const Dd remainder = tm_dd_add(a, tm_dd_negate(dd_mul(b, dd_make(q, 0.0))));
    return dd_fast_two_sum(q, (remainder.hi + remainder.lo) / b.hi);
}

TM_FUNCTION Dd tm_dd_reciprocal(int n) { return tm_dd_div(dd_make(1.0, 0.0), dd_make((double)n, 0.0)); }

TM_FUNCTION double tm_pow2(int e) { return TM_DOUBLE_OF_BITS((tm_u64)(1023 + e) << 52); }

// Whether y, within 2^-43 |y| of the exact value, decides its float (see
// above). The bound's product and the two sums add at most 2^-52 |y| of
// rounding.
TM_FUNCTION bool tm_settled(double y) {
    const double margin = (y < 0.0 ? -y : y) * 0x1p-42;
    return (float)(y - margin) == (float)(y + margin);
}

// The quiet form of a NaN argument, and the NaN of an argument outside the
// domain (both with the bits glibc gives).
TM_FUNCTION float tm_quiet(tm_u32 bits) { return TM_FLOAT_OF_BITS(bits | 0x00400000u); }
TM_FUNCTION bool tm_is_nan(tm_u32 bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; }

// --- exp ---------------------------------------------------------------

// e^r for |r| <= 0.35, by its Taylor polynomial through r^13: the omitted
// terms are below 2^-57 and the rounding errors below 2^-51. Estrin's
// scheme, in powers r^2, r^4, r^8, keeps the chain of dependent operations
// short.
TM_TABLE double kExpTerms[14] = {
    1.0,           1.0,           1.0 / 2.0,           1.0 / 6.0,          1.0 / 24.0,
    1.0 / 120.0,   1.0 / 720.0,   1.0 / 5040.0,        1.0 / 40320.0,      1.0 / 362880.0,
    1.0 / 3628800.0, 1.0 / 39916800.0, 1.0 / 479001600.0, 1.0 / 6227020800.0,
};  // 1/0! to 1/13!

TM_FUNCTION double tm_exp_near_zero(double r) {
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double low = ((kExpTerms[0] + kExpTerms[1] * r) + (kExpTerms[2] + kExpTerms[3] * r) * r2) +
                       ((kExpTerms[4] + kExpTerms[5] * r) + (kExpTerms[6] + kExpTerms[7] * r) * r2) * r4;
    const double high = ((kExpTerms[8] + kExpTerms[9] * r) + (kExpTerms[10] + kExpTerms[11] * r) * r2) +
                        (kExpTerms[12] + kExpTerms[13] * r) * r4;
    return low + high * r8;
}

// The same series in double-double, nested as 1 + r (1 + r/2 (1 + r/3
// (...))) through r^24: the truncation is below 2^-120.
TM_FUNCTION Dd tm_exp_series(Dd r) {
    Dd s = dd_make(1.0, 0.0);
    for (int n = 24; n >= 1; --n) s = tm_dd_add(dd_make(1.0, 0.0), tm_dd_div(dd_mul(r, s), dd_make((double)n, 0.0)));
    return s;
}

// x = k ln 2 + t - k (kLn2Part2 + kLn2Part3), for x in [-104, 89]: returns
// k and sets t, both exact (|k| <= 150, and x - k kLn2Part1 lies below 1/2
// on a grid of 2^-44).
TM_FUNCTION double tm_exp_reduce(double x, double* t) {
    const double round_to_integer = 0x1.8p52;
    const double k = (x * 0x1.71547652b82fep+0 + round_to_integer) - round_to_integer;  // x / ln 2
    *t = x - k * kLn2Part1;
    return k;
}

// e^x = 2^k e^r, for x in [-104, 89], to within 2^-50 and to about 2^-104.
TM_FUNCTION double tm_exp_estimate(double x) {
    double t;
    const double k = tm_exp_reduce(x, &t);
    return tm_exp_near_zero((t - k * kLn2Part2) - k * kLn2Part3) * tm_pow2((int)k);
}
TM_FUNCTION Dd tm_exp_accurate(double x) {
    double t;
    const double k = tm_exp_reduce(x, &t);
    const Dd r = tm_dd_add(dd_two_sum(t, -k * kLn2Part2), dd_make(-k * kLn2Part3, 0.0));
    const Dd e = tm_exp_series(r);
    const double scale = tm_pow2((int)k);
    return dd_make(e.hi * scale, e.lo * scale);
}

// Below -104 the result is under half the least float, above 89 beyond the
// largest.
TM_FUNCTION float tm_exp(float x) {
    const tm_u32 bits = TM_BITS_OF_FLOAT(x);
    if (tm_is_nan(bits)) return tm_quiet(bits);
    if (x > 89.0f) return TM_FLOAT_OF_BITS(0x7F800000u);
    if (x < -104.0f) return 0.0f;
    const double y = tm_exp_estimate((double)x);
    if (tm_settled(y)) return (float)y;
    const Dd e = tm_exp_accurate((double)x);
    return (float)(e.hi + e.lo);
}

// --- log ---------------------------------------------------------------

// log m = 2 atanh s = 2 (s + s^3/3 + s^5/5 + ...) with s = (m - 1)/(m + 1),
// |s| <= 0.172, through s^19 (the omitted terms are below 2^-54 of the
// result), given z = s^2.
TM_TABLE double kLogTerms[9] = {
    1.0 / 3, 1.0 / 5, 1.0 / 7, 1.0 / 9, 1.0 / 11, 1.0 / 13, 1.0 / 15, 1.0 / 17, 1.0 / 19,
};

TM_FUNCTION double tm_log_series(double s, double z) {
    const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const double low = ((kLogTerms[0] + kLogTerms[1] * z) + (kLogTerms[2] + kLogTerms[3] * z) * z2) +
                       ((kLogTerms[4] + kLogTerms[5] * z) + (kLogTerms[6] + kLogTerms[7] * z) * z2) * z4;
    const double p = low + kLogTerms[8] * z8;
    const double twice = 2.0 * s;
    return twice + twice * z * p;
}

// The same series in double-double through s^41: the truncation is below
// 2^-106 of the result.
TM_FUNCTION Dd tm_log_series_accurate(Dd s) {
    const Dd z = dd_mul(s, s);
    Dd p = tm_dd_reciprocal(41);
    for (int n = 19; n >= 0; --n) p = tm_dd_add(tm_dd_reciprocal(2 * n + 1), dd_mul(z, p));
    return dd_mul(dd_make(2.0 * s.hi, 2.0 * s.lo), p);
}

// x = m 2^e with m in [sqrt(1/2), sqrt(2)), for a positive finite x (every
// float is a normal double, denormals included): returns m and sets e.
TM_FUNCTION double tm_log_split(double x, int* e) {
    const tm_u64 bits = TM_BITS_OF_DOUBLE(x);
    const double m = TM_DOUBLE_OF_BITS((bits & 0x000FFFFFFFFFFFFFu) | 0x3FF0000000000000u);
    const bool above = m > 0x1.6a09e667f3bcdp+0;  // sqrt(2)
    *e = (int)(bits >> 52) - 1023 + (above ? 1 : 0);
    return above ? 0.5 * m : m;
}

// log x = e ln 2 + log m, for a positive finite float x, to within 2^-50 and
// to about 2^-104. m - 1 and m + 1 are exact (m has 24 significant bits and
// lies within a factor 2 of 1), and so are e kLn2Part1 and e kLn2Part2
// (|e| <= 149).
TM_FUNCTION double tm_log_estimate(double x) {
    int e;
    const double m = tm_log_split(x, &e);
    const double s = (m - 1.0) / (m + 1.0);
    const double n = (double)e;
    return n * kLn2Part1 + (tm_log_series(s, s * s) + n * kLn2Part2);
}
TM_FUNCTION Dd tm_log_accurate(double x) {
    int e;
    const double m = tm_log_split(x, &e);
    const Dd log_m = tm_log_series_accurate(tm_dd_div(dd_make(m - 1.0, 0.0), dd_make(m + 1.0, 0.0)));
    const double n = (double)e;
    return tm_dd_add(dd_two_sum(n * kLn2Part1, n * kLn2Part2), tm_dd_add(log_m, dd_make(n * kLn2Part3, 0.0)));
}

TM_FUNCTION float tm_log(float x) {
    const tm_u32 bits = TM_BITS_OF_FLOAT(x);
    if (tm_is_nan(bits)) return tm_quiet(bits);
    if ((bits & 0x7FFFFFFFu) == 0) return TM_FLOAT_OF_BITS(0xFF800000u);
    if ((bits >> 31) != 0) return TM_FLOAT_OF_BITS(0xFFC00000u);
    if (bits == 0x7F800000u) return x;
    const double y = tm_log_estimate((double)x);
    if (tm_settled(y)) return (float)y;
    const Dd r = tm_log_accurate((double)x);
    return (float)(r.hi + r.lo);
}

// --- atan2 and acos ----------------------------------------------------

// The angle of a point (ax, ay) with ax, ay >= 0 and not both 0, or of
// (-ax, ay) when reflected, is base + sign A. A = atan(num / den) of the
// smaller coordinate over the larger, in [0, pi/4], and
//   atan(num / den) = atan(c) + atan(u), u = (num - c den) / (den + c num),
// for c = j / 8 nearest num / den, so that |u| <= 1/16. The base is
// quarter_turns pi/2: 0, or pi/2 when the coordinates were swapped
// (atan(t) = pi/2 - atan(1/t)), or pi for a reflection (pi - A), both
// giving pi/2 + A. The sum never cancels: A <= pi/4 is subtracted from
// pi/2 or pi.

// The octant as numbers, computed without a branch (the octant of a pixel's
// angle is at random): the base in quarter turns, and the sign of A.
typedef struct {
    double quarter_turns, sign;
} TmOctant;

TM_FUNCTION TmOctant tm_octant(bool swapped, bool reflect) {
    const int s = swapped ? 1 : 0, r = reflect ? 1 : 0;
    TmOctant o;
    o.quarter_turns = (double)(s + 2 * r * (1 - s));
    o.sign = 1.0 - 2.0 * (double)(s ^ r);
    return o;
}

// atan u for |u| <= 1/16: u (1 - z/3 + z^2/5 - ...) with z = u^2 through
// u^15; the omitted terms are below 2^-60 |u|.
TM_TABLE double kAtanTerms[7] = {
    -1.0 / 3, 1.0 / 5, -1.0 / 7, 1.0 / 9, -1.0 / 11, 1.0 / 13, -1.0 / 15,
};

TM_FUNCTION double tm_atan_near_zero(double u) {
    const double z = u * u, z2 = z * z, z4 = z2 * z2;
    const double p = ((kAtanTerms[0] + kAtanTerms[1] * z) + (kAtanTerms[2] + kAtanTerms[3] * z) * z2) +
                     ((kAtanTerms[4] + kAtanTerms[5] * z) + kAtanTerms[6] * z2) * z4;
    return u + u * z * p;
}

// The same series in double-double through u^27: the truncation is below
// 2^-110 |u|.
TM_FUNCTION Dd tm_atan_accurate(Dd u) {
    const Dd z = dd_mul(u, u);
    Dd p = tm_dd_negate(tm_dd_reciprocal(27));
    for (int n = 12; n >= 0; --n) {
        const Dd term = tm_dd_reciprocal(2 * n + 1);
        p = tm_dd_add((n & 1) != 0 ? tm_dd_negate(term) : term, dd_mul(z, p));
    }
    return dd_mul(u, p);
}

// The angle to within 2^-46: u = (t - c) / (1 + c t) from the rounded
// ratio t is within 2^-51 of its value, relative where c is 0, and A is at
// least atan(1/16) where c is not.
TM_FUNCTION double tm_angle_estimate(double ay, double ax, bool reflect) {
    const TmOctant o = tm_octant(ay > ax, reflect);
    const double num = ax < ay ? ax : ay, den = ax < ay ? ay : ax;  // minimum and maximum
    const double t = num / den;
    const int j = (int)(t * 8.0 + 0.5);
    const double c = 0.125 * (double)j;
    const double u = (t - c) / (1.0 + c * t);
    const double a = kAtanOfEighths[j][0] + (tm_atan_near_zero(u) + kAtanOfEighths[j][1]);
    return o.quarter_turns * kHalfPiHi + (o.sign * a + o.quarter_turns * kHalfPiLo);
}

// The angle to about 2^-102.
TM_FUNCTION Dd tm_angle_accurate(Dd ay, Dd ax, bool reflect) {
    const bool swapped = ay.hi > ax.hi;
    const TmOctant o = tm_octant(swapped, reflect);
    const Dd num = swapped ? ax : ay, den = swapped ? ay : ax;
    const int j = (int)(num.hi / den.hi * 8.0 + 0.5);
    const Dd c = dd_make(0.125 * (double)j, 0.0);
    const Dd u = tm_dd_div(tm_dd_add(num, tm_dd_negate(dd_mul(c, den))), tm_dd_add(den, dd_mul(c, num)));
    const Dd a = tm_dd_add(dd_make(kAtanOfEighths[j][0], kAtanOfEighths[j][1]), tm_atan_accurate(u));
    return tm_dd_add(dd_make(o.quarter_turns * kHalfPiHi, o.quarter_turns * kHalfPiLo),
                     dd_make(o.sign * a.hi, o.sign * a.lo));
}

// The square root rounded to double, refined by a Newton step in
// double-double: to about 2^-102.
TM_FUNCTION Dd tm_sqrt_accurate(Dd w) {
    const double g = TM_SQRT(w.hi);
    if (g == 0.0) return dd_make(0.0, 0.0);
    const Dd square = dd_two_product(g, g);
    const double remainder = ((w.hi - square.hi) - square.lo) + w.lo;
    return dd_fast_two_sum(g, remainder / (2.0 * g));
}

// acos x = the angle of (x, sqrt(1 - x^2)), for |x| <= 1 given as its
// magnitude and sign, to within 2^-48 and to about 2^-102. x^2 is exact,
// and 1 - x^2 is rounded at most once by 2^-53 of itself.
TM_FUNCTION double tm_acos_estimate(double magnitude, bool negative) {
    return tm_angle_estimate(TM_SQRT(1.0 - magnitude * magnitude), magnitude, negative);
}
TM_FUNCTION Dd tm_acos_accurate(double magnitude, bool negative) {
    const Dd sine = tm_sqrt_accurate(dd_two_sum(1.0, -(magnitude * magnitude)));
    return tm_angle_accurate(sine, dd_make(magnitude, 0.0), negative);
}

TM_FUNCTION float tm_acos(float x) {
    const tm_u32 bits = TM_BITS_OF_FLOAT(x);
    if (tm_is_nan(bits)) return tm_quiet(bits);
    if ((bits & 0x7FFFFFFFu) > 0x3F800000u) return TM_FLOAT_OF_BITS(0x7FC00000u);
    const double magnitude = (double)TM_FLOAT_OF_BITS(bits & 0x7FFFFFFFu);
    const bool negative = (bits >> 31) != 0;
    const double y = tm_acos_estimate(magnitude, negative);
    if (tm_settled(y)) return (float)y;
    const Dd r = tm_acos_accurate(magnitude, negative);
    return (float)(r.hi + r.lo);
}

// atan2 y x: the angle of (|x|, |y|), reflected for a negative x (-0
// included), negated for a negative y. Infinite coordinates count as 1
// against finite ones as 0, which gives the limits: pi/4 for two
// infinities, pi/2 or 0 for one. Two zeros give 0 or pi.
TM_FUNCTION float tm_atan2(float y, float x) {
    const tm_u32 y_bits = TM_BITS_OF_FLOAT(y), x_bits = TM_BITS_OF_FLOAT(x);
    if (tm_is_nan(x_bits)) return tm_quiet(x_bits);
    if (tm_is_nan(y_bits)) return tm_quiet(y_bits);
    const tm_u32 y_magnitude = y_bits & 0x7FFFFFFFu, x_magnitude = x_bits & 0x7FFFFFFFu;
    double ay = (double)TM_FLOAT_OF_BITS(y_magnitude), ax = (double)TM_FLOAT_OF_BITS(x_magnitude);
    if (y_magnitude == 0x7F800000u || x_magnitude == 0x7F800000u) {
        ay = y_magnitude == 0x7F800000u ? 1.0 : 0.0;
        ax = x_magnitude == 0x7F800000u ? 1.0 : 0.0;
    }
    if (ay == 0.0 && ax == 0.0) ax = 1.0;
    const bool reflect = (x_bits >> 31) != 0;
    const double estimate = tm_angle_estimate(ay, ax, reflect);
    float angle = (float)estimate;
    if (!tm_settled(estimate)) {
        const Dd r = tm_angle_accurate(dd_make(ay, 0.0), dd_make(ax, 0.0), reflect);
        angle = (float)(r.hi + r.lo);
    }
    return (y_bits >> 31) != 0 ? -angle : angle;
}

#if !defined(__OPENCL_C_VERSION__)
}  // namespace corvel::transcendental
#endif

#undef TM_FUNCTION
#undef TM_TABLE
#undef TM_DOUBLE_OF_BITS
#undef TM_FLOAT_OF_BITS
#undef TM_BITS_OF_FLOAT
#undef TM_BITS_OF_DOUBLE
#undef TM_SQRT

#endif
