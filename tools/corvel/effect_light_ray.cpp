// light-ray: LightRay with the factor tables a host builds for rays from a
// centre given as fractions of the frame.
#include "effect.h"
#include "zoom_tables.h"

namespace corvel::tool {
namespace {

// The centre is a fraction, not a pixel position, so one setting suits frames of different sizes
// and needs no special value for the middle.
const Param parameters[] = {
    int_param("taps", 16, 1, 256, "samples per pixel along the ray"),
    float_param("strength", 0.3f, 0.0f, 1.0f,
                "reach of the last sample towards the centre (host-built 16.16 factor tables)"),
    float_param("center-x", 0.5f, 0.0f, 1.0f, "column of the centre, as a fraction of the width"),
    float_param("center-y", 0.5f, 0.0f, 1.0f, "row of the centre, as a fraction of the height"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    const int taps = args.integer("taps");
    // The table is built from the same taps value that is passed to the call, which keeps the
    // sample count and the table in step.
    const std::vector<int> factors = zoom_factors(taps, args.real("strength"));
    // Scaling by width - 1 keeps the centre inside the frame: 1.0 gives the last column, 639 of
    // 640, and 0.5 gives 319.5, cut to 319.
    const int centerX = int(args.real("center-x") * float(in.width - 1));
    const int centerY = int(args.real("center-y") * float(in.height - 1));
    Frame out(in.width, in.height);
    // The same table serves both axes, so a sample moves towards the centre by the same proportion
    // in each.
    require_success(fx.LightRay(in.pixels.data(), out.pixels.data(), in.width, in.height, taps, taps, centerX, centerY, factors.data(),
                factors.data(), isRGB ? 1 : 0));
    return out;
}

const EffectRegistrar registrar{{
    .name = "light-ray",
    .summary = "light rays streaming from a centre, screen-blended",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
