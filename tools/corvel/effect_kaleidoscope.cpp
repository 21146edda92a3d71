// kaleidoscope: mirror wedges around the frame centre.
#include "effect.h"

namespace corvel::tool {
namespace {

// The centre defaults to -1, meaning the frame centre.
const Param parameters[] = {
    int_param("segments", 6, 1, 360, "mirror pairs; each wedge spans 180 / segments degrees"),
    float_param("angle", 0.0f, -1000.0f, 1000.0f, "rotation of the wedge pattern in radians"),
    int_param("center-x", -1, -1, 1 << 20, "column of the point the wedge is read around (-1: the middle)"),
    int_param("center-y", -1, -1, 1 << 20, "row of that point (-1: the middle)"),
};

// The default of 6 segments makes wedges of 180 / 6 = 30 degrees, and 6 mirror pairs of them fill
// the circle. The centre is settled here first, so the library call gets a real position and not
// the -1 default.
Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    const int centerX = args.integer("center-x") < 0 ? in.width / 2 : args.integer("center-x");
    const int centerY = args.integer("center-y") < 0 ? in.height / 2 : args.integer("center-y");
    Frame out(in.width, in.height);
    // The angle comes before the segment count, the reverse of the parameter table. Swapped, the
    // two would still compile through implicit number conversions.
    require_success(fx.Kaleidoscope(in.pixels.data(), out.pixels.data(), in.width, in.height, args.real("angle"),
                    args.integer("segments"), centerX, centerY, isRGB));
    return out;
}

const EffectRegistrar registrar{{
    .name = "kaleidoscope",
    .summary = "mirror kaleidoscope of wedges around the frame centre",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
