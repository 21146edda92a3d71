// The soft region through which dreamy and moonlight lay their effect over
// the frame: the same four parameters in both effects' tables.
#pragma once

#include <string_view>

#include "effect.h"

namespace corvel::tool {

inline constexpr std::string_view kRegionShapes[] = {"box", "ellipse"};

inline constexpr Param kRegionParam = region_param("region", "the region, right and bottom exclusive");
inline constexpr Param kShapeParam =
    choice_param("shape", kRegionShapes, 0, "the rectangle, or the ellipse inscribed in it");
inline constexpr Param kFeatherParam = float_param(
    "feather", 0.3f, -10.0f, 10.0f, "soft edge: a fraction of half the shorter side (box), a band of r^2 (ellipse)");
inline constexpr Param kInverseParam = bool_param("inverse", false, "apply the effect outside the region");

struct SoftRegion {
    Bounds bounds;
    int shape;  // the library's selector: 0 box, 1 ellipse
    float feather;
    bool inverse;
};

// The region the arguments name; without --region, the whole frame.
inline SoftRegion soft_region(const Arguments& args, const Frame& in) {
    return {args.region("region").value_or(Bounds{0, 0, in.width, in.height}), args.choice("shape"),
            args.real("feather"), args.boolean("inverse")};
}

}  // namespace corvel::tool
