// Laying an effect over a frame through a soft region: a rectangle or the
// ellipse inscribed in it, the effect inside or (inverted) outside. The four
// blends serve Dreamy and MoonLight under each effect's own kernel names.
//
// Inside the region the output mixes a first and a second pixel,
// (1 - t) * first + t * second per colour channel, with a weight t that
// rises from the region's edge inwards; channel 3 of a mixed pixel is 0.
// Outside the rectangle the first pixel passes unchanged, all four bytes.
// The first pixel is the frame for the plain blends and the effect for the
// inverted ones.
#pragma once

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::kernels {

// The half-open rectangle left <= x < right, top <= y < bottom.
struct Region {
    Int left, right, top, bottom;

    constexpr bool contains(Position at) const {
        return left <= at.x && top <= at.y && at.x < right && at.y < bottom;
    }
};

// Rectangle: t rises linearly from 0 on the border pixels to 1 at `feather`
// pixels inside; a `feather` of 0 or less gives a hard edge.
inline float rectangle_weight(Position at, const Region& region, float feather) {
    const Int d = min(min(at.x - region.left, region.right - 1 - at.x), min(at.y - region.top, region.bottom - 1 - at.y));
    const float distance = to_float(d);
    return feather > distance ? distance / feather : 1.0f;
}

// Ellipse inscribed in the rectangle: t is 1 up to the normalised squared
// radius 1 - `feather`, falls linearly to 0 at the ellipse and is 0 beyond
// it. A degenerate axis makes the radius infinite or NaN, so t is 0.
inline float ellipse_weight(Position at, const Region& region, float feather) {
    const Int w = region.right - region.left;
    const Int h = region.bottom - region.top;
    const float a2 = to_float((w * w) >> 2);
    const float b2 = to_float((h * h) >> 2);
    const float dx = to_float(at.x - (region.left + (w >> 1)));
    const float dy = to_float(at.y - (region.top + (h >> 1)));
    const float r = dx * dx / a2 + dy * dy / b2;
    const float full = 1.0f - feather;
    if (r <= 1.0f && full < r) return (1.0f - r) / feather;
    if (full >= r) return 1.0f;
    return 0.0f;
}

// (1 - t) * first + t * second in channels 0 to 2, each term and the sum
// rounded to single precision and truncated; channel 3 is 0.
inline Pixel mix(const Pixel& first, const Pixel& second, float t) {
    const float keep = 1.0f - t;
    Pixel out{};
    for (int c = 0; c < 3; ++c) out[c] = to_u8(keep * to_float(first[c]) + t * to_float(second[c]));
    return out;
}

using RegionWeight = float (*)(Position, const Region&, float);

// The element rule of one blend; `width` and `height` are not used.
template <RegionWeight Weight, bool Inverse>
void region_blend(Position at, const Pixel& base, const Pixel& effect, Pixel& out, Int /*width*/, Int /*height*/,
                  Int left, Int right, Int top, Int bottom, float feather) {
    const Pixel& first = Inverse ? effect : base;
    const Pixel& second = Inverse ? base : effect;
    const Region region{left, right, top, bottom};
    out = region.contains(at) ? mix(first, second, Weight(at, region, feather)) : first;
}

inline constexpr auto& box_blend = region_blend<&rectangle_weight, false>;
inline constexpr auto& box_blend_inverse = region_blend<&rectangle_weight, true>;
inline constexpr auto& circle_blend = region_blend<&ellipse_weight, false>;
inline constexpr auto& circle_blend_inverse = region_blend<&ellipse_weight, true>;

inline constexpr Kernel<KernelId::Dreamy_Blend_Box, &box_blend> Dreamy_Blend_Box{};
inline constexpr Kernel<KernelId::Dreamy_Blend_Box_Inverse, &box_blend_inverse> Dreamy_Blend_Box_Inverse{};
inline constexpr Kernel<KernelId::Dreamy_Blend_Circle, &circle_blend> Dreamy_Blend_Circle{};
inline constexpr Kernel<KernelId::Dreamy_Blend_Circle_Inverse, &circle_blend_inverse> Dreamy_Blend_Circle_Inverse{};
inline constexpr Kernel<KernelId::MoonLight_Blend_Box, &box_blend> MoonLight_Blend_Box{};
inline constexpr Kernel<KernelId::MoonLight_Blend_Box_Inverse, &box_blend_inverse> MoonLight_Blend_Box_Inverse{};
inline constexpr Kernel<KernelId::MoonLight_Blend_Circle, &circle_blend> MoonLight_Blend_Circle{};
inline constexpr Kernel<KernelId::MoonLight_Blend_Circle_Inverse, &circle_blend_inverse>
    MoonLight_Blend_Circle_Inverse{};

// The region shapes a caller may select; any other value selects nothing.
enum class RegionShape { Rectangle = 0, Ellipse = 1 };
constexpr bool is_region_shape(int shape) { return shape == 0 || shape == 1; }

// The rectangle's edge is a distance in pixels: half of `feather` times the
// shorter side, formed in double precision and rounded to single.
inline float rectangle_edge(const Region& region, float feather) {
    const Int side = min(region.right - region.left, region.bottom - region.top);
    return static_cast<float>(static_cast<double>(side.value()) * static_cast<double>(feather) * 0.5);
}

// One effect's four blend kernels, chosen by shape and inversion.
template <class Box, class BoxInverse, class Circle, class CircleInverse>
struct RegionBlends {
    Box box;
    BoxInverse boxInverse;
    Circle circle;
    CircleInverse circleInverse;

    // Mixes `base` and `effect` into `out` through the region; `shape` is a
    // valid region shape.
    template <class S>
    void operator()(S& base, S& effect, S& out, int width, int height, const Region& region, int shape,
                    float feather, bool inverse) const {
        const Int l = region.left, r = region.right, t = region.top, b = region.bottom;
        if (shape == static_cast<int>(RegionShape::Rectangle)) {
            const float edge = rectangle_edge(region, feather);
            if (inverse) {
                boxInverse(base, effect, out, width, height, l, r, t, b, edge);
            } else {
                box(base, effect, out, width, height, l, r, t, b, edge);
            }
        } else if (inverse) {
            circleInverse(base, effect, out, width, height, l, r, t, b, feather);
        } else {
            circle(base, effect, out, width, height, l, r, t, b, feather);
        }
    }
};

inline constexpr RegionBlends DreamyRegionBlends{Dreamy_Blend_Box, Dreamy_Blend_Box_Inverse, Dreamy_Blend_Circle,
                                                 Dreamy_Blend_Circle_Inverse};
inline constexpr RegionBlends MoonLightRegionBlends{MoonLight_Blend_Box, MoonLight_Blend_Box_Inverse,
                                                    MoonLight_Blend_Circle, MoonLight_Blend_Circle_Inverse};

}  // namespace corvel::kernels
