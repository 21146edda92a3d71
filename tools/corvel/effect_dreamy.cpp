// dreamy: a soft, glowing focus through a soft region.
#include "effect.h"
#include "soft_region.h"

namespace corvel::tool {
namespace {

// The four constants after blur-radius are the same ones moonlight lists, so both effects offer
// the same region options.
const Param parameters[] = {
    int_param("blur-radius", 10, 0, 1000, "radius of the box blur"),
    kRegionParam, kShapeParam, kFeatherParam, kInverseParam,
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    // The region is worked out against the input frame, because its bounds are handed on as
    // positions for this frame.
    const SoftRegion r = soft_region(args, in);
    Frame out(in.width, in.height);
    // The bounds go in as top, bottom, right, left, with right before left.
    require_success(fx.Dreamy(in.pixels.data(), out.pixels.data(), in.width, in.height, args.integer("blur-radius"), r.bounds.top,
              r.bounds.bottom, r.bounds.right, r.bounds.left, isRGB, r.shape, r.feather, r.inverse));
    return out;
}

const EffectRegistrar registrar{{
    .name = "dreamy",
    .summary = "soft, glowing focus through a soft region",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
