// radial-blur: RadialBlur with the tables a host builds for a zoom blur.
#include <cmath>

#include "effect.h"
#include "zoom_tables.h"

namespace corvel::tool {
namespace {

const Param parameters[] = {
    int_param("taps", 16, 1, 256, "samples per pixel"),
    float_param("strength", 0.2f, 0.0f, 1.0f,
                "zoom of the last tap towards the centre (host-built 16.16 tables; the library's column term has "
                "no offset, so the zoom centre is the left edge of the middle row)"),
};

// Row term (y + C) x B >> 16 = centreY + (y - centreY) x B when C = centreY x (1 / B - 1).
Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool /*isRGB*/) {
    const int taps = args.integer("taps");
    const std::vector<int> factors = zoom_factors(taps, args.real("strength"));
    std::vector<int> offsets;
    const double centreY = in.height / 2.0;
    for (int f : factors) offsets.push_back(f == 0 ? 0 : int(std::lround(centreY * (65536.0 / f - 1.0))));
    Frame out(in.width, in.height);
    require_success(fx.RadialBlur(in.pixels.data(), out.pixels.data(), in.width, in.height, factors.data(), factors.data(),
                  offsets.data(), taps, taps));
    return out;
}

// All channels are averaged alike, so RGB and packed YUV frames take the same call.
const EffectRegistrar registrar{{
    .name = "radial-blur",
    .summary = "zoom blur from host-built 16.16 tables",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
