// color-painting: a softened, lightened copy of the frame overlaid with gray
// lines from the difference of two blurs of its luminance.
#include "effect.h"

namespace corvel::tool {
namespace {

// The line detector works on the difference of two blurs, so it is the gap between edge-radius-1
// and edge-radius-2 that brings out lines; the defaults are 1 and 3. Nothing in this table ties
// the two together, and each has the full range of 0 to 500.
const Param parameters[] = {
    int_param("edge-radius-1", 1, 0, 500, "radius of the inner luminance blur of the line detector"),
    int_param("edge-radius-2", 3, 0, 500, "radius of the outer luminance blur of the line detector"),
    int_param("line-radius", 1, 0, 500, "radius of the blur that softens the lines"),
    int_param("color-radius", 4, 0, 500, "radius of the colour blur"),
    int_param("edge-contrast", 100, -100, 100,
              "contrast of the edges about their mean (0: none; 100: black and white)"),
    int_param("line-contrast", 40, -100, 100,
              "contrast of the softened lines about their mean (0: none; 100: black and white)"),
    int_param("color-level", 30, 0, 255, "black level of the colours (255: white)"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    Frame out(in.width, in.height);
    // Seven integers follow the frame size in the same order as the parameter table. They share
    // one type, so two swapped arguments would still compile and only show up as a wrong picture.
    require_success(fx.ColorPainting(in.pixels.data(), out.pixels.data(), in.width, in.height, args.integer("edge-radius-1"),
                     args.integer("edge-radius-2"), args.integer("line-radius"), args.integer("color-radius"),
                     args.integer("edge-contrast"), args.integer("line-contrast"), args.integer("color-level"),
                     isRGB));
    return out;
}

const EffectRegistrar registrar{{
    .name = "color-painting",
    .summary = "coloured drawing: soft, lightened colours under gray lines",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
