// chinese-painting: the blurred luma, stretched around its mean and tinted warm.
#include "effect.h"

namespace corvel::tool {
namespace {

// One radius governs the four passes together; they cannot be set apart from the command's
// options.
const Param parameters[] = {
    int_param("blur-radius", 3, 0, 500, "box-blur radius in pixels of each of the four blur passes"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    Frame out(in.width, in.height);
    require_success(fx.ChinesePainting(in.pixels.data(), out.pixels.data(), in.width, in.height, args.integer("blur-radius"),
                       isRGB ? 1 : 0));
    return out;
}

// Designated initialisers must follow the order in which the struct declares its members, so a
// field added here has to go in at its declared place.
const EffectRegistrar registrar{{
    .name = "chinese-painting",
    .summary = "ink wash on warm paper: soft luma with stretched contrast",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
