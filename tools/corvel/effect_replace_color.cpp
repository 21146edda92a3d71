// replace-color: recolours the pixels close to a key colour, keeping luma.
#include "effect.h"

namespace corvel::tool {
namespace {

const Param parameters[] = {
    triple_param("from", {81, 90, 240}, "the key colour as Y,U,V (studio range; the default is red)"),
    triple_param("to", {145, 54, 34}, "the replacement colour as Y,U,V (its Y is not used; the default is green)"),
    int_param("tolerance", 30, 0, 360,
              "for a gray key (U and V within 5 of 128): largest distance per channel; otherwise: largest hue "
              "difference in degrees"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    const auto [fromY, fromU, fromV] = args.triple("from");
    const auto [toY, toU, toV] = args.triple("to");
    Frame out(in.width, in.height);
    fx.ReplaceColor(in.pixels.data(), out.pixels.data(), in.width, in.height, fromY, fromU, fromV, toY, toU, toV,
                    args.integer("tolerance"), isRGB ? 1 : 0);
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
