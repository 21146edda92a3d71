// pen-ink: a pen-and-ink drawing that keeps the hue and saturation.
#include "effect.h"

namespace corvel::tool {
namespace {

// The default of 0.4 puts the limit at 128 x 0.4 = 51.2, so lightness levels up to 51 turn black.
// The top of the range, 2.0, gives 256 and so covers the whole scale.
const Param parameters[] = {
    float_param("ink-threshold", 0.4f, 0.0f, 2.0f,
                "darkness threshold: lightness levels up to 128 x threshold become black (from 255 / 128 on: all)"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    Frame out(in.width, in.height);
    require_success(fx.PenInk(in.pixels.data(), out.pixels.data(), in.width, in.height, args.real("ink-threshold"), isRGB));
    return out;
}

const EffectRegistrar registrar{{
    .name = "pen-ink",
    .summary = "pen and ink: sharpened strokes on lightened flat areas, in the picture's colours",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
