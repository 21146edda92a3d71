// abstractionism: a blurred, posterised frame with an embossed relief.
#include "effect.h"

namespace corvel::tool {
namespace {

// The lower bound of 1 on step rules out a quantisation step of zero. At the default of 48 a
// channel value of 200 is cut to 192, which is 4 x 48.
const Param parameters[] = {
    float_param("relief-strength", 1.0f, -16.0f, 16.0f,
                "factor of the emboss relief added to every channel (0: none, negative: light and shade swapped)"),
    int_param("blur-radius", 3, 0, 1000, "box-blur radius in pixels before the quantisation"),
    int_param("step", 48, 1, 255, "quantisation step: each channel is cut down to a multiple of it"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    Frame out(in.width, in.height);
    // One width and one height describe both buffers, so out has to be created at the input's size
    // before its pixel pointer is passed.
    require_success(fx.Abstractionism(in.pixels.data(), out.pixels.data(), in.width, in.height, args.real("relief-strength"),
                      args.integer("blur-radius"), args.integer("step"), isRGB ? 1 : 0));
    return out;
}

const EffectRegistrar registrar{{
    .name = "abstractionism",
    .summary = "posterised colours with an embossed relief",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
