// moonlight: streaks of light from the upper left and a cool tone, through a
// soft region.
#include "effect.h"
#include "soft_region.h"

namespace corvel::tool {
namespace {

const Param parameters[] = {
    int_param("streak-length", 20, 0, 10000, "pixels sampled along the diagonal"),
    kRegionParam, kShapeParam, kFeatherParam, kInverseParam,
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    const SoftRegion r = soft_region(args, in);
    Frame out(in.width, in.height);
    require_success(fx.MoonLight(in.pixels.data(), out.pixels.data(), in.width, in.height, args.integer("streak-length"),
                 r.bounds.top, r.bounds.bottom, r.bounds.right, r.bounds.left, isRGB, r.shape, r.feather, r.inverse));
    return out;
}

const EffectRegistrar registrar{{
    .name = "moonlight",
    .summary = "moonlit streaks and a cool tone through a soft region",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
