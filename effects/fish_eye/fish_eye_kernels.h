// A logarithmic lens over a circle around a centre: inside the circle each
// pixel samples the point on its own ray at a remapped distance, with the
// centre and the rim left in place; outside, the frame is copied.
#pragma once

#include <algorithm>

#include "kernels/bilinear_sampler.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// The constants of one call, computed once on the host; each is rounded to
// single precision.
struct LensConstants {
    float radius;         // of the circle, in pixels
    float radiusSquared;
    Int radiusWhole;      // passed to the kernel, which does not read it
    float logOfRim;       // ln(1 + strength x radius)
    float radialScale;
    float logFactor;
};

// noInverse: the bulge (distances shrink towards the centre); otherwise the
// pinch, its inverse.
inline LensConstants lens_constants(int width, int height, float strength, float radiusFraction, bool noInverse) {
    LensConstants c{};
    c.radius = 0.5f * radiusFraction * to_float(std::min(width, height));
    c.radiusSquared = c.radius * c.radius;
    c.radiusWhole = to_int(radiusFraction);
    c.logOfRim = log_f(1.0f + strength * c.radius);
    c.radialScale = noInverse ? 1.0f / strength : strength;
    c.logFactor = noInverse ? c.logOfRim / c.radius : c.radius / c.logOfRim;
    return c;
}

// The distance a pixel at distance rho samples from.
inline float bulged_distance(float rho, float radialScale, float logFactor) {
    return (exp_f(rho * logFactor) - 1.0f) * radialScale;
}
inline float pinched_distance(float rho, float radialScale, float logFactor) {
    return log_f(1.0f + radialScale * rho) * logFactor;
}

template <float (*SourceDistance)(float, float, float)>
void fish_eye(Position at, Gather<Pixel> image, Pixel& out, Int width, Int height, float radialScale,
              Int /*radiusWhole*/, Int centerX, Int centerY, float radiusSquared, float logFactor) {
    const Int offsetX = at.x - centerX;
    const Int offsetY = at.y - centerY;
    const Int d2 = offsetX * offsetX + offsetY * offsetY;
    if (radiusSquared < to_float(d2)) {
        out = image(at.x, at.y);
        return;
    }
    Int x = centerX * 65536;
    Int y = centerY * 65536;
    if (!(at.x == centerX && at.y == centerY)) {
        const float dx = to_float(offsetX);
        const float dy = to_float(offsetY);
        const float rho = sqrt_f(to_float(d2));
        float theta = acos_f(dx / rho);
        if (dy < 0.0f) theta = -theta;
        const float distance = SourceDistance(rho, radialScale, logFactor);
        // A source point that is not a number passes both clamps and becomes
        // INT_MIN, which the gather clamps to the frame.
        const auto clamp_to_frame = [](float s, Int extent) {
            if (s < 0.0f) return 0.0f;
            if (s >= to_float(extent)) return to_float(extent - 1);
            return s;
        };
        x = kernels::to_fixed(clamp_to_frame(distance * cos_f(theta) + to_float(centerX), width));
        y = kernels::to_fixed(clamp_to_frame(distance * sin_f(theta) + to_float(centerY), height));
    }
    out = kernels::sample_bilinear(image, kernels::sample_point(x, y), width, height);
}

inline constexpr kernels::Kernel<kernels::KernelId::FishEye_Kernel_NoInverse, &fish_eye<&bulged_distance>>
    FishEye_Kernel_NoInverse{};
inline constexpr kernels::Kernel<kernels::KernelId::FishEye_Kernel_Inverse, &fish_eye<&pinched_distance>>
    FishEye_Kernel_Inverse{};

}  // namespace corvel::effects
