// woodcut: a black-and-white print from the luma's coarse and fine blurs.
#include "effect.h"

namespace corvel::tool {
namespace {

// The fine blur has no option of its own: the default coarse radius of 10 gives it a radius of 2,
// and changing one changes both.
const Param parameters[] = {
    float_param("coarse-radius", 10.0f, 0.0f, 1000.0f,
                "radius in pixels of the coarse blur (below 1 counts as 1); the fine blur has a fifth of it"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    Frame out(in.width, in.height);
    // The radius is a float here, unlike the integer blur radii of the other effects, so it has to
    // be read with real.
    require_success(fx.Woodcut(in.pixels.data(), out.pixels.data(), in.width, in.height, args.real("coarse-radius"), isRGB ? 1 : 0));
    return out;
}

const EffectRegistrar registrar{{
    .name = "woodcut",
    .summary = "black-and-white print: black where the frame is darker than its surroundings",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
