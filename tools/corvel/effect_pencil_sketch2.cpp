// pencil-sketch2: the three layers of a pencil drawing, saved as three images
// or composed into one.
//
// out.png is the bright gray base, out-edge.png the edge layer and
// out-gray.png the gray layer before brightening, both plain values shown
// as gray pixels (edges light on black). --compose true writes out.png
// alone: the base darkened by the edges, base x (255 - edge) / 255 per
// channel, so an edge of 255 draws a black line; the gray layer, the base
// before its brightening, takes no part.
#include <utility>
#include <vector>

#include "effect.h"

namespace corvel::tool {
namespace {

const Param parameters[] = {
    int_param("edge-threshold", 20, -2147483647 - 1, 2147483647,
              "a pixel is an edge where its squared luma gradient exceeds 100 x edge-threshold"),
    int_param("edge-value", 255, 0, 255, "darkness of the edge lines: the edge layer's value at edges"),
    bool_param("compose", false, "write one image, the base darkened by the edges, instead of the three layers"),
};

// A plain value 0 to 255 as a gray pixel.
Frame gray_pixels(const Frame& values) {
    Frame out(values.width, values.height);
    for (std::size_t i = 0; i < values.pixels.size(); ++i) {
        const unsigned int v = values.pixels[i];
        out.pixels[i] = pixel_of(v, v, v);
    }
    return out;
}

Frame composed(const Frame& base, const Frame& edges) {
    Frame out(base.width, base.height);
    for (std::size_t i = 0; i < base.pixels.size(); ++i) {
        const unsigned int keep = 255 - edges.pixels[i];
        const unsigned int p = base.pixels[i];
        out.pixels[i] = pixel_of(channel(p, 0) * keep / 255, channel(p, 1) * keep / 255, channel(p, 2) * keep / 255);
    }
    return out;
}

std::vector<Layer> apply(ICorvel& fx, const Frame& in, const Arguments& args, bool /*isRGB*/) {
    Frame base(in.width, in.height), edges(in.width, in.height), gray(in.width, in.height);
    require_success(fx.PencilSketch2(in.pixels.data(), base.pixels.data(), in.width, in.height, 0, args.integer("edge-threshold"),
                     args.integer("edge-value"), edges.pixels.data(), gray.pixels.data()));
    std::vector<Layer> layers;
    if (args.boolean("compose")) {
        layers.push_back({"", composed(base, edges)});
    } else {
        layers.push_back({"", std::move(base)});
        layers.push_back({"edge", gray_pixels(edges)});
        layers.push_back({"gray", gray_pixels(gray)});
    }
    return layers;
}

const EffectRegistrar registrar{{
    .name = "pencil-sketch2",
    .summary = "pencil layers: out.png, out-edge.png, out-gray.png, or one image (RGB only)",
    .parameters = parameters,
    .apply = nullptr,
    .acceptsYuv = false,
    .applyLayers = apply,
}};

}  // namespace
}  // namespace corvel::tool
