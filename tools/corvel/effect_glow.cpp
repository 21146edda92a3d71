// glow: the frame blurred twice and brightened by a linear dodge.
#include "effect.h"

namespace corvel::tool {
namespace {

// At the default amount of 0.5 a value of 100 becomes 150, while 200 would reach 300 and is
// capped. An amount of 0 leaves just the blur.
const Param parameters[] = {
    int_param("radius", 5, 0, 500, "box-blur radius in pixels of each of the four blur passes"),
    float_param("amount", 0.5f, 0.0f, 4.0f, "dodge strength: each colour value v becomes v + v x amount, capped"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    Frame out(in.width, in.height);
    // The radius is read with integer and the amount with real, matching how the table declares
    // them.
    require_success(fx.Glow(in.pixels.data(), out.pixels.data(), in.width, in.height, args.integer("radius"), args.real("amount"),
            isRGB ? 1 : 0));
    return out;
}

const EffectRegistrar registrar{{
    .name = "glow",
    .summary = "soft glow: the blurred frame, brightened",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
