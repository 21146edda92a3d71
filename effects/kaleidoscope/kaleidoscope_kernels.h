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

using kernels::Gather;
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
inline float skip_equal_turns(float theta) {
    const float magnitude = -theta;
    if (!(magnitude >= 16.0f && magnitude < 134217728.0f)) return theta;
    const auto units = [](float v) { return static_cast<std::int64_t>(std::ldexp(static_cast<double>(v), 21)); };
    const std::int64_t a = units(magnitude);
    const std::int64_t turn = units(kTwoPi);
    const std::int64_t binadeFloor = std::int64_t{1} << (std::ilogb(magnitude) + 21);
    if (a - turn < binadeFloor) return theta;
    const std::int64_t step = a - units(-(theta + kTwoPi));
    const std::int64_t additions = (a - turn - binadeFloor) / step + 1;
    return -static_cast<float>(std::ldexp(static_cast<double>(a - additions * step), -21));
}
}  // namespace detail

// The same result as turn_positive_stepwise in a few dozen steps for any
// angle, so that a large angleOffset costs no more than a small one.
inline float turn_positive(float theta) {
    while (theta <= 0.0f) {
        const float next = theta + kTwoPi;
        if (next == theta) break;
        theta = detail::skip_equal_turns(next);
    }
    return theta;
}

inline void kaleidoscope(Position at, Gather<Pixel> image, Pixel& out, Int width, Int height, float angleOffset,
                         float segments, Int centerX, Int centerY) {
    const float wedge = kPi / segments;
    const float dx = to_float(at.x) - to_float(width) / 2.0f;
    const float dy = to_float(at.y) - to_float(height) / 2.0f;
    float sx = to_float(centerX);
    float sy = to_float(centerY);
    if (!(dx == 0.0f && dy == 0.0f)) {
        const float rho = sqrt_f(dx * dx + dy * dy);
        float theta = acos_f(dx / rho);
        if (dy < 0.0f) theta = -theta;
        theta = turn_positive(theta - angleOffset);
        const Int k = to_int(theta / wedge);
        const float folded = (k & 1) != 0 ? (to_float(k) + 1.0f) * wedge - theta : theta - to_float(k) * wedge;
        sx = rho * cos_f(folded) + to_float(centerX);
        sy = rho * sin_f(folded) + to_float(centerY);
    }
    out = kernels::sample_bilinear(
        image, kernels::wrapped_sample_point(kernels::to_fixed(sx), kernels::to_fixed(sy), width, height), width,
        height);
}

inline constexpr kernels::Kernel<kernels::KernelId::Kaleidoscope_Kernel, &kaleidoscope> Kaleidoscope_Kernel{};

}  // namespace corvel::effects
