// bloom: star-shaped streaks from the bright parts of the frame.
#include "effect.h"

namespace corvel::tool {
namespace {

// The divisor starts at 1, so the division of the width cannot be by zero. With the defaults a
// frame 1920 pixels wide gives 1.0 x (1920 / 480), a step of 4 pixels between samples, so the
// streaks grow with the frame.
const Param parameters[] = {
    int_param("scale-divisor", 480, 1, 1000000, "the sample step is sample-spacing * (width / scale-divisor) pixels"),
    int_param("samples-per-ray", 8, 1, 256, "samples along each ray, the first at the pixel"),
    int_param("rays", 8, 1, 256, "number of rays"),
    float_param("peak-weight", 1.0f, 0.0f, 100.0f, "weight of the first sample, falling linearly along the ray"),
    float_param("angle-offset", 0.0f, -1000.0f, 1000.0f, "direction of the first ray, radians"),
    float_param("sample-spacing", 1.0f, -1000.0f, 1000.0f, "distance between samples, in steps of the scale"),
};

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool isRGB) {
    Frame out(in.width, in.height);
    // The literal 0 after scale-divisor is a fixed argument that no option controls; it has to
    // keep its place or the integers after it shift.
    require_success(fx.Bloom(in.pixels.data(), out.pixels.data(), in.width, in.height, args.integer("scale-divisor"), 0,
             args.integer("samples-per-ray"), args.integer("rays"), args.real("peak-weight"),
             args.real("angle-offset"), args.real("sample-spacing"), isRGB));
    return out;
}

const EffectRegistrar registrar{{
    .name = "bloom",
    .summary = "star-shaped streaks from bright areas (RGB only)",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = false,
}};

}  // namespace
}  // namespace corvel::tool
