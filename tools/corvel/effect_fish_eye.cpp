// fisheye: a logarithmic lens that bulges or pinches a circle.
#include "effect.h"

namespace corvel::tool {
namespace {

// The strength starts just above zero, so a lens of strength 0 cannot be asked for. A radius of
// 1.0 on a 640 x 480 frame is half of 480, or 240 pixels.
const Param parameters[] = {
    float_param("strength", 0.05f, 0.0001f, 100.0f, "how strongly the lens distorts"),
    float_param("radius", 1.0f, 0.0f, 100.0f, "circle radius as a fraction of half the smaller side"),
    int_param("center-x", -1, -1, 1 << 20, "column of the circle's centre (-1: the middle)"),
    int_param("center-y", -1, -1, 1 << 20, "row of the circle's centre (-1: the middle)"),
    bool_param("pinch", false, "shrink the middle of the circle instead of magnifying it"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    // Column 0 is a valid centre, so a negative value stands for the middle: 640 columns give 320.
    // A centre beyond the frame's right edge is passed on as given.
    const int centerX = args.integer("center-x") < 0 ? in.width / 2 : args.integer("center-x");
    const int centerY = args.integer("center-y") < 0 ? in.height / 2 : args.integer("center-y");
    Frame out(in.width, in.height);
    // The last argument has the opposite sense to the option: it is true for a bulge and false
    // when pinch is set.
    require_success(fx.FishEye(in.pixels.data(), out.pixels.data(), in.width, in.height, args.real("strength"), args.real("radius"),
               centerX, centerY, isRGB, !args.boolean("pinch")));
    return out;
}

const EffectRegistrar registrar{{
    .name = "fisheye",
    .summary = "fish-eye lens over a circle: bulge, or pinch with --pinch",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
