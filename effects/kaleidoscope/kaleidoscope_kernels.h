// Mirror wedges: each output pixel's polar angle around the frame centre is
// folded into the first of 2 x segments wedges (odd wedges mirrored), and the
// input is sampled at that angle and distance around the host's centre, with
// the input tiling the plane.
#pragma once

#include <cmath>
#include <cstdint>

#include "kernels/angles.h"
#include "kernels/bilinear_sampler.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::DBool;
using kernels::DDouble;
using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DInt64;
using kernels::DPixel;
using kernels::DPosition;
using kernels::kPi;
using kernels::kTwoPi;
using kernels::Pixel;
using kernels::Position;

// Adds 2 pi, one single-precision addition at a time, while theta <= 0. An
// angle that one addition no longer changes (too large, or infinite) is left
// as it is; NaN fails the test at once.
inline float turn_positive_stepwise(float theta) {
    while (theta <= 0.0f) {
        const float next = theta + kTwoPi;
        if (next == theta) break;
        theta = next;
    }
    return theta;
}

namespace detail {
// Where |theta| >= 16 the exact sum theta + 2 pi never falls halfway between
// two floats, so while the sums stay in theta's binade every addition moves
// theta by the same amount. Takes all those additions at once, exactly, in
// units of 2^-21 (the last bit of 2 pi); below 2^27 every value is a whole
// number of units that fits 64 bits, and above it an addition is lost anyway.
// Scaling a double by a power of two is exact here, and the binade's
// exponent is that of the float's bits (a normal number).
template <class D>
inline DFloat<D> skip_equal_turns(DFloat<D> theta) {
    using F = DFloat<D>;
    using L = DInt64<D>;
    const F magnitude = -theta;
    F result = theta;
    when(magnitude >= 16.0f && magnitude < 134217728.0f, [&] {
        const auto units = [](const F& v) { return truncate_to_int64(to_double(v) * DDouble<D>(0x1p21)); };
        const L a = units(magnitude);
        const L turn = units(F(kTwoPi));
        const DInt<D> exponent = ((float_bits(magnitude) >> 23) & 255) - 127;
        const L binadeFloor = shift_left(L(1), exponent + 21);
        when(!(a - turn < binadeFloor), [&] {
            const L step = a - units(-(theta + kTwoPi));
            const L additions = (a - turn - binadeFloor) / step + 1;
            result = -narrow_to_float(to_double(a - additions * step) * DDouble<D>(0x1p-21));
        });
    });
    return result;
}
}  // namespace detail

// The same result as turn_positive_stepwise in a few dozen steps for any
// angle, so that a large angleOffset costs no more than a small one.
template <class D = kernels::Compute>
inline DFloat<D> turn_positive(DFloat<D> theta) {
    DBool<D> stuck = false;
    while_loop([&] { return theta <= 0.0f && !stuck; },
               [&] {
                   const DFloat<D> next = theta + kTwoPi;
                   stuck = next == theta;
                   theta = select(stuck, theta, detail::skip_equal_turns<D>(next));
               });
    return theta;
}

template <class D>
inline void kaleidoscope(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DInt<D> width, DInt<D> height,
                  DFloat<D> angleOffset, DFloat<D> segments, DInt<D> centerX, DInt<D> centerY) {
    using F = DFloat<D>;
    const F wedge = kPi / segments;
    const F dx = to_float(at.x) - to_float(width) / 2.0f;
    const F dy = to_float(at.y) - to_float(height) / 2.0f;
    F sx = to_float(centerX);
    F sy = to_float(centerY);
    when(!(dx == 0.0f && dy == 0.0f), [&] {
        const F rho = sqrt_f(dx * dx + dy * dy);
        F theta = acos_f(dx / rho);
        when(dy < 0.0f, [&] { theta = -theta; });
        theta = turn_positive<D>(theta - angleOffset);
        const DInt<D> k = to_int(theta / wedge);
        const F folded = select((k & 1) != 0, (to_float(k) + 1.0f) * wedge - theta, theta - to_float(k) * wedge);
        sx = rho * cos_f(folded) + to_float(centerX);
        sy = rho * sin_f(folded) + to_float(centerY);
    });
    out = kernels::sample_bilinear<D>(
        image, kernels::wrapped_sample_point<D>(kernels::to_fixed(sx), kernels::to_fixed(sy), width, height), width,
        height);
}

CORVEL_RULE_FAMILY(Kaleidoscope, kaleidoscope);

inline constexpr kernels::Kernel<kernels::KernelId::Kaleidoscope_Kernel, Kaleidoscope{}> Kaleidoscope_Kernel{};

}  // namespace corvel::effects
