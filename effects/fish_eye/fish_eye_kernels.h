// A logarithmic lens over a circle around a centre: inside the circle each
// pixel samples the point on its own ray at a remapped distance, with the
// centre and the rim left in place; outside, the frame is copied.
#pragma once

#include <algorithm>

#include "kernels/bilinear_sampler.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Pixel;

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
struct Bulge {
    template <class F>
    static F distance(const F& rho, const F& radialScale, const F& logFactor) {
        return (exp_f(rho * logFactor) - 1.0f) * radialScale;
    }
};
struct Pinch {
    template <class F>
    static F distance(const F& rho, const F& radialScale, const F& logFactor) {
        return log_f(1.0f + radialScale * rho) * logFactor;
    }
};

template <class D, class Lens>
inline void fish_eye(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DInt<D> width, DInt<D> height,
              DFloat<D> radialScale, DInt<D> /*radiusWhole*/, DInt<D> centerX, DInt<D> centerY,
              DFloat<D> radiusSquared, DFloat<D> logFactor) {
    using I = DInt<D>;
    using F = DFloat<D>;
    const I offsetX = at.x - centerX;
    const I offsetY = at.y - centerY;
    const I d2 = offsetX * offsetX + offsetY * offsetY;
    when(
        radiusSquared < to_float(d2), [&] { out = image(at.x, at.y); },
        [&] {
            I x = centerX * 65536;
            I y = centerY * 65536;
            when(!(at.x == centerX && at.y == centerY), [&] {
                const F dx = to_float(offsetX);
                const F dy = to_float(offsetY);
                const F rho = sqrt_f(to_float(d2));
                F theta = acos_f(dx / rho);
                when(dy < 0.0f, [&] { theta = -theta; });
                const F distance = Lens::distance(rho, radialScale, logFactor);
                // A source point that is not a number passes both clamps and
                // becomes INT_MIN, which the gather clamps to the frame.
                const auto clamp_to_frame = [](const F& s, const I& extent) {
                    return select(s < 0.0f, F(0.0f), select(s >= to_float(extent), to_float(extent - 1), s));
                };
                x = kernels::to_fixed(clamp_to_frame(distance * cos_f(theta) + to_float(centerX), width));
                y = kernels::to_fixed(clamp_to_frame(distance * sin_f(theta) + to_float(centerY), height));
            });
            out = kernels::sample_bilinear<D>(image, kernels::sample_point<D>(x, y), width, height);
        });
}

template <class Lens>
struct FishEye {
    template <class D>
    static constexpr auto of = &fish_eye<D, Lens>;
};

inline constexpr kernels::Kernel<kernels::KernelId::FishEye_Kernel_NoInverse, FishEye<Bulge>{}>
    FishEye_Kernel_NoInverse{};
inline constexpr kernels::Kernel<kernels::KernelId::FishEye_Kernel_Inverse, FishEye<Pinch>{}> FishEye_Kernel_Inverse{};

}  // namespace corvel::effects
