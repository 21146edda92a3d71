// replace-color: recolours the pixels close to a key colour, keeping luma.
#include "effect.h"

namespace corvel::tool {
namespace {

// The meaning of tolerance depends on the key. By the formula in frame.cpp the default red has U
// near 90 and V near 239, far from 128, so it is matched by hue and 30 means degrees.
const Param parameters[] = {
    colour_param("from", {255, 0, 0}, "the key colour, RGB or yuv:Y,U,V (studio range)"),
    colour_param("to", {0, 255, 0}, "the replacement colour, RGB or yuv:Y,U,V (its luma is not used)"),
    int_param("tolerance", 30, 0, 360,
              "for a gray key (U and V within 5 of 128): largest distance per channel; otherwise: largest hue "
              "difference in degrees"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    // Both colours are fetched as Y, U, V whichever notation the user typed, so the library call
    // needs one form only.
    const auto [fromY, fromU, fromV] = args.yuv_colour("from");
    const auto [toY, toU, toV] = args.yuv_colour("to");
    Frame out(in.width, in.height);
    // The replacement's Y is passed to fill its place in the argument list.
    require_success(fx.ReplaceColor(in.pixels.data(), out.pixels.data(), in.width, in.height, fromY, fromU, fromV, toY, toU, toV,
                    args.integer("tolerance"), isRGB ? 1 : 0));
    return out;
}

const EffectRegistrar registrar{{
    .name = "replace-color",
    .summary = "replace a key colour's chroma with another colour's",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
