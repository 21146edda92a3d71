// Angles in single precision, and lane-wise forms of the library's arc
// cosine, sine and cosine for row bodies.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/arithmetic.h"
#include "kernels/simd.h"
#include "kernels/transcendental_core.h"
#include "kernels/trigonometry_core.h"

namespace corvel::kernels {

inline constexpr float kPi = 3.14159274f;
inline constexpr float kTwoPi = 6.28318548f;

// Row bodies evaluate acos_f, sin_f and cos_f over blocks of pixels in plain
// loops the compiler vectorises. Each lane computes the very estimate the
// library function computes first (the same double operations in the same
// order) and whether that estimate settles the float; where it does not, or
// where the argument lies outside the estimate's range, the caller takes the
// library function itself. So every lane gives the library's value.
namespace lanes {

// Square roots of n values in place, rounded as std::sqrt rounds them: a
// plain loop (sqrt sets no errno in these builds), vectorised per level.
template <class T>
[[gnu::always_inline]] inline void square_roots_impl(T* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sqrt(v[i]);
}
CORVEL_SIMD_CLONES(square_roots, square_roots_impl<float>, (float* v, std::size_t n), (v, n))
CORVEL_SIMD_CLONES(square_roots, square_roots_impl<double>, (double* v, std::size_t n), (v, n))

// Calls f(i) for every lane i whose flag is false. Such lanes are rare, so
// the flags are searched (memchr finds a false bool's zero byte) rather
// than tested one by one.
template <class F>
inline void for_each_unsettled(const bool* settled, std::size_t n, F&& f) {
    for (std::size_t i = 0; i < n; ++i) {
        const void* unsettled = std::memchr(settled + i, 0, n - i);
        if (unsettled == nullptr) return;
        i = std::size_t(static_cast<const bool*>(unsettled) - settled);
        f(i);
    }
}

// acos_f(x) takes the angle of (|x|, sqrt(1 - x^2)); this is the radicand,
// whose square root (square_roots) acos_of gets as `root`.
[[gnu::always_inline]] inline double acos_radicand(float x) {
    const double magnitude = std::fabs(double(x));
    return 1.0 - magnitude * magnitude;
}

// atan(j / 8) part `part` for j in [0, 8], gathered from the table by bit
// masks rather than an index or selects (neither is vectorised).
[[gnu::always_inline]] inline double atan_of_eighth(int j, int part) {
    std::uint64_t v = 0;
    for (int k = 0; k < 9; ++k)
        v |= -std::uint64_t(j == k) & std::bit_cast<std::uint64_t>(transcendental::kAtanOfEighths[k][part]);
    return std::bit_cast<double>(v);
}

// The estimate of acos_f(x) (tm_acos_estimate, that is tm_angle_estimate of
// (root, |x|) reflected for a negative x); `settled` tells whether it is
// acos_f(x), which it can be for |x| <= 1.
[[gnu::always_inline]] inline float acos_of(float x, double root, bool& settled) {
    using namespace transcendental;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    // Lanes outside [-1, 1] (NaN included) are not settled; they estimate
    // acos 0 so that no conversion below sees a NaN.
    const bool inRange = (bits & 0x7FFFFFFFu) <= 0x3F800000u;
    const double ax = double(pick(inRange, std::bit_cast<float>(bits & 0x7FFFFFFFu), 0.0f)), ay = pick(inRange, root, 1.0);
    const TmOctant o = tm_octant(ay > ax, (bits >> 31) != 0);
    const double num = ax < ay ? ax : ay, den = ax < ay ? ay : ax;
    const double t = num / den;
    const int j = int(t * 8.0 + 0.5);
    const double c = 0.125 * double(j);
    const double u = (t - c) / (1.0 + c * t);
    const double a = atan_of_eighth(j, 0) + (tm_atan_near_zero(u) + atan_of_eighth(j, 1));
    const double y = o.quarter_turns * kHalfPiHi + (o.sign * a + o.quarter_turns * kHalfPiLo);
    settled = inRange & tm_settled(y);
    return float(y);
}

// The estimates of sin_f(x) and cos_f(x) (trig_sine with quarter turns 0
// and 1), and whether both are the functions' values, which they can be for
// |x| < 2^20, where the short reduction serves. The series a quadrant picks
// is selected here from both.
[[gnu::always_inline]] inline bool sine_cosine_of(float x, float& sine, float& cosine) {
    using namespace trigonometry;
    const std::uint32_t signed_bits = std::bit_cast<std::uint32_t>(x), bits = signed_bits & 0x7FFFFFFFu;
    // Lanes from 2^20 on (NaN included) are not settled; they reduce 0, so
    // that the quadrant's conversion never sees a value out of its range.
    const bool shortReach = bits < 0x49800000u;
    std::uint32_t quadrant = 0;
    const double r = trig_reduce_short(double(pick(shortReach, std::bit_cast<float>(bits), 0.0f)), &quadrant);
    const double sineSeries = trig_near_zero(r, 0u), cosineSeries = trig_near_zero(r, 1u);
    // The sine in quadrant q, the cosine in quadrant q + 1.
    const double sineY = (quadrant & 1u) != 0 ? cosineSeries : sineSeries;
    const double cosineY = (quadrant & 1u) != 0 ? sineSeries : cosineSeries;
    const double s = ((quadrant & 2u) != 0) != ((signed_bits >> 31) != 0) ? -sineY : sineY;
    const double c = (((quadrant + 1u) & 2u) != 0) ? -cosineY : cosineY;
    sine = float(s);
    cosine = float(c);
    return shortReach & !trig_near_float_midpoint(s) & !trig_near_float_midpoint(c);
}

}  // namespace lanes
}  // namespace corvel::kernels
