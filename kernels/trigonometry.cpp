// sin_f and cos_f round the exact sine or cosine to double and then to float,
// as (float)sin((double)x) does with a correctly rounded double sin.
//
// The argument is reduced exactly: x = m 2^k with a 24-bit integer m, and
// x 2/pi mod 4 is m times a 192-bit window of the bits of 2/pi, an integer
// product. A double polynomial then gives the result to within 2^-47; where
// that leaves its rounding to float open (about one argument in 2^15), the
// function is evaluated again in double-double arithmetic to about 2^-100.
#include "kernels/trigonometry.h"

#include <bit>
#include <cstdint>

namespace corvel {
namespace {

// The bits of 2/pi, 32 to a word, after two zero words for the integer part
// and the bits above it. Word i bit b weighs 2^(b - 32 (i - 1)). Computed
// with Python's mpmath at 400 bits of precision:
//   v = 2 / pi; repeat: v *= 2**32; word = floor(v); v -= word
constexpr std::uint32_t kTwoOverPiBits[] = {
    0x00000000, 0x00000000, 0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0,
    0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A,
};

// A double-double: the unevaluated sum hi + lo with |lo| <= ulp(hi) / 2.
struct Dd {
    double hi, lo;
};

// pi / 2 = kHalfPi.hi + kHalfPi.lo to 2^-107 (the same mpmath computation).
constexpr Dd kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

// The exact sum, given |a| >= |b|.
Dd fast_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

Dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// The exact product, by Dekker's splitting into 26-bit halves (no fused
// multiply-add: the builds have none they agree on).
Dd two_product(double a, double b) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ca = kSplitter * a, cb = kSplitter * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Dd operator*(Dd a, Dd b) {
    const Dd p = two_product(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Dd operator/(Dd a, double b) {
    const double q = a.hi / b;
    const Dd p = two_product(q, b);
    return fast_two_sum(q, (((a.hi - p.hi) - p.lo) + a.lo) / b);
}

Dd one_minus(Dd a) {
    const Dd s = two_sum(1.0, -a.hi);
    return fast_two_sum(s.hi, s.lo - a.lo);
}

constexpr double pow2(int e) { return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + e) << 52); }

// The remainder of x = (quadrant + r / (pi/2)) pi/2 for 0 <= x < 2^20, with
// |r| <= pi/4 + 2^-30, to within 2^-51 |r|; adds the quadrant. pi/2 is split
// in 33, 33 and 53 bits, so that k times either of the first two is exact
// for k < 2^20, x - k P1 is exact (the two are within a factor of 2) and the
// remaining error is |k| 2^-123 plus two roundings of values near r.
double reduce_short(double x, unsigned& quadrant) {
    constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double kRoundToInteger = 0x1.8p52;
    constexpr double kP1 = 0x1.921fb544p+0, kP2 = 0x1.0b4611a6p-34, kP3 = 0x1.3198a2e037073p-69;
    const double k = (x * kTwoOverPi + kRoundToInteger) - kRoundToInteger;
    quadrant += static_cast<unsigned>(k);
    return ((x - k * kP1) - k * kP2) - k * kP3;
}

// The remainder r of |x| = (quadrant + r / (pi/2)) pi/2 modulo 2 pi, with
// |r| <= pi/4, for |x| >= 0.78125 given by its bits; adds the quadrant.
Dd reduce(std::uint32_t bits, unsigned& quadrant) {
    // |x| = m 2^k, m in [2^23, 2^24), k in [-24, 104].
    const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const int k = static_cast<int>(bits >> 23) - 150;

    // The window: the bits of 2/pi weighing 2^(31-k) down to 2^(-160-k).
    // The bits above it add multiples of 4 to x 2/pi, those below it less
    // than m 2^-160 < 2^-136; the product's bits 160 and 161 are the
    // quadrant and its bits below them the fraction.
    const int first = 32 + k;  // bit index of the window's top bit, from word 0's top bit
    const int word = first / 32, shift = first % 32;
    std::uint32_t product[6];
    std::uint64_t carry = 0;
    for (int j = 5; j >= 0; --j) {
        const std::uint64_t pair =
            (std::uint64_t{kTwoOverPiBits[word + j]} << 32) | kTwoOverPiBits[word + j + 1];
        const std::uint32_t window = static_cast<std::uint32_t>(pair >> (32 - shift));
        const std::uint64_t t = m * window + carry;
        product[5 - j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    quadrant += product[5] & 3u;

    // A fraction of 1/2 or more counts as the next quadrant, less 1: its
    // magnitude is then the two's complement (computed without a branch,
    // which would be taken at random).
    const bool negative = (product[4] & 0x80000000u) != 0;
    quadrant += negative;
    const std::uint32_t flip = negative ? 0xFFFFFFFFu : 0u;
    std::uint64_t borrow = negative;
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t v = std::uint64_t{product[i] ^ flip} + borrow;
        product[i] = static_cast<std::uint32_t>(v);
        borrow = v >> 32;
    }

    // The fraction's magnitude as a double-double: a, b, c are its bits,
    // weighing 2^-192 from c's lowest bit up, shifted left until a's top bit
    // is set.
    std::uint64_t a = (std::uint64_t{product[4]} << 32) | product[3];
    std::uint64_t b = (std::uint64_t{product[2]} << 32) | product[1];
    std::uint64_t c = std::uint64_t{product[0]} << 32;
    int scale = -192;
    for (int skip = 0; a == 0 && skip < 2; ++skip) {
        a = b;
        b = c;
        c = 0;
        scale -= 64;
    }
    if (a == 0) return {0.0, 0.0};
    const int lead = std::countl_zero(a);
    if (lead > 0) {
        a = (a << lead) | (b >> (64 - lead));
        b = (b << lead) | (c >> (64 - lead));
        scale -= lead;
    }
    const Dd fraction = fast_two_sum(static_cast<double>(a >> 11) * pow2(scale + 139),
                                     static_cast<double>(((a & 0x7FFu) << 42) | (b >> 22)) * pow2(scale + 86));
    const Dd r = fraction * kHalfPi;
    return negative ? Dd{-r.hi, -r.lo} : r;
}

// Taylor polynomials for |r| <= pi/4 through the terms in r^15 and r^16: the
// first omitted terms are below 2^-53 |sin r| and 2^-58 |cos r|, and the
// rounding errors of the evaluation below 2^-49 of the result. Estrin's
// scheme, in powers of z = r^2, keeps the chain of dependent operations short.
constexpr double kTerms[2][8] = {
    {1.0, -1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880, -1.0 / 39916800, 1.0 / 6227020800,
     -1.0 / 1307674368000},
    {-1.0 / 2, 1.0 / 24, -1.0 / 720, 1.0 / 40320, -1.0 / 3628800, 1.0 / 479001600, -1.0 / 87178291200,
     1.0 / 20922789888000},
};

double polynomial(const double (&t)[8], double z) {
    const double z2 = z * z, z4 = z2 * z2;
    const double low = (t[0] + t[1] * z) + z2 * (t[2] + t[3] * z);
    const double high = (t[4] + t[5] * z) + z2 * (t[6] + t[7] * z);
    return low + z4 * high;
}

// sin r = r P(z) and cos r = 1 + z Q(z), as one expression whose operands
// are indexed: the quadrant that picks the function is at random, and a
// branch on it would often be mispredicted.
double sin_or_cos_near_zero(double r, unsigned cosine) {
    const double z = r * r;
    const double factor[2] = {r, z};
    return static_cast<double>(cosine) + factor[cosine] * polynomial(kTerms[cosine], z);
}

// The same series in double-double, nested as 1 - z/(2 x 3) (1 - z/(4 x 5)
// (...)) for the sine and 1 - z/(1 x 2) (1 - z/(3 x 4) (...)) for the
// cosine, through r^27 and r^26: the truncation is below 2^-102 of the
// result.
Dd nested_series(Dd r, bool sine) {
    const Dd z = r * r;
    Dd s{1.0, 0.0};
    for (int n = 13; n >= 1; --n) {
        const int low = sine ? 2 * n : 2 * n - 1;
        s = one_minus((z * s) / static_cast<double>(low * (low + 1)));
    }
    return s;
}

Dd sin_accurate(Dd r) { return r * nested_series(r, true); }
Dd cos_accurate(Dd r) { return nested_series(r, false); }

// Whether y, within 2^-47 of the exact value, might round to float otherwise
// than the exact value rounded to double does: the float midpoints are
// doubles, and y lies within 2^13 double ulps (at least 2^-40 |y|) of one.
// Results below 2^-126 are the arguments themselves and exact.
bool near_float_midpoint(double y) {
    const std::uint64_t below_float_ulp = std::bit_cast<std::uint64_t>(y) & ((std::uint64_t{1} << 29) - 1);
    const std::uint64_t midpoint = std::uint64_t{1} << 28;
    const std::uint64_t distance =
        below_float_ulp > midpoint ? below_float_ulp - midpoint : midpoint - below_float_ulp;
    return distance <= (std::uint64_t{1} << 13);
}

// sin(quadrant pi/2 + r), negated when negate is set, to 2^-47 and to about
// 2^-100.
double estimate(double r, unsigned quadrant, bool negate) {
    const double y = sin_or_cos_near_zero(r, quadrant & 1u);
    return ((quadrant & 2u) != 0) != negate ? -y : y;
}
double accurate(Dd r, unsigned quadrant, bool negate) {
    const Dd s = (quadrant & 1u) != 0 ? cos_accurate(r) : sin_accurate(r);
    const double y = s.hi + s.lo;
    return ((quadrant & 2u) != 0) != negate ? -y : y;
}

// sin(x + quarter_turns pi/2) for finite x, negated when negate is set.
float sine(float x, unsigned quarter_turns, bool negate) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
    const double magnitude = std::bit_cast<float>(bits);
    const bool below_quarter_turn = bits < 0x3F480000u;  // 0.78125
    unsigned quadrant = quarter_turns;
    const double r = bits < 0x49800000u ? reduce_short(magnitude, quadrant)  // 2^20
                                        : reduce(bits, quadrant).hi;
    const double y = estimate(r, quadrant, negate);
    if (!near_float_midpoint(y)) return static_cast<float>(y);
    quadrant = quarter_turns;
    const Dd exact = below_quarter_turn ? Dd{magnitude, 0.0} : reduce(bits, quadrant);
    return static_cast<float>(accurate(exact, quadrant, negate));
}

bool is_finite(float x) { return (std::bit_cast<std::uint32_t>(x) & 0x7F800000u) != 0x7F800000u; }

// NaN for infinities, the quiet argument for NaN, as the C runtime does.
float not_a_number(float x) {
    const double d = x;
    return static_cast<float>(d - d);
}

}  // namespace

float sin_f(float x) {
    if (!is_finite(x)) return not_a_number(x);
    return sine(x, 0, (std::bit_cast<std::uint32_t>(x) >> 31) != 0);
}

float cos_f(float x) {
    if (!is_finite(x)) return not_a_number(x);
    return sine(x, 1, false);
}

}  // namespace corvel
