// color-edge: a colour edge map of the softened frame.
#include "effect.h"

namespace corvel::tool {
namespace {

// A larger radius softens fine detail before the gradients are taken, so fewer small edges
// survive; 0 is the lowest value accepted.
const Param parameters[] = {
    int_param("blur-radius", 2, 0, 1000, "box-blur radius in pixels before the edges are taken"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    Frame out(in.width, in.height);
    // The conditional turns the bool into the integer 1 or 0 that tells the library how to read
    // the pixels' channels.
    require_success(fx.ColorEdge(in.pixels.data(), out.pixels.data(), in.width, in.height, args.integer("blur-radius"),
                 isRGB ? 1 : 0));
    return out;
}

const EffectRegistrar registrar{{
    .name = "color-edge",
    .summary = "colour edge map: each channel's gradient, flat areas black",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
