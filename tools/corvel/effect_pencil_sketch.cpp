// pencil-sketch: PencilSketch with a stroke texture made from --seed, as a
// host would make it.
#include <cstdint>
#include <vector>

#include "effect.h"

namespace corvel::tool {
namespace {

const Param parameters[] = {
    int_param("dodge-radius", 8, 0, 1000, "box-blur radius of the negative that dodges the lightness"),
    int_param("edge-threshold", 20, -1, 20000, "a pixel is an edge when its squared gradient exceeds 100 x this"),
    int_param("edge-strength", 40, -255, 255, "amount taken from the gray of edge pixels"),
    int_param("stroke", 24, 0, 255, "largest stroke value: each diagonal line gets 0 to this"),
    int_param("seed", 1, 0, 2147483647, "seed of the stroke texture"),
    bool_param("gray", false, "a gray sketch instead of a coloured one"),
};

// The texture: one value per diagonal line, 2 x (width + height) - 2 in all
// (the lines of constant x + y, then those of constant x - y). Entry k is
// (s >> 16) % (stroke + 1) for the k-th state s of s = 1664525 s +
// 1013904223 (mod 2^32), starting from the seed.
std::vector<int> stroke_texture(int width, int height, int stroke, int seed) {
    std::vector<int> texture(2 * (std::size_t(width) + std::size_t(height)) - 2);
    std::uint32_t s = std::uint32_t(seed);
    for (int& v : texture) {
        s = s * 1664525u + 1013904223u;
        v = int((s >> 16) % std::uint32_t(stroke + 1));
    }
    return texture;
}

Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool /*isRGB*/) {
    const std::vector<int> texture =
        stroke_texture(in.width, in.height, args.integer("stroke"), args.integer("seed"));
    Frame out(in.width, in.height);
    require_success(fx.PencilSketch(in.pixels.data(), out.pixels.data(), in.width, in.height, args.integer("dodge-radius"),
                    args.integer("edge-threshold"), args.integer("edge-strength"), texture.data(),
                    !args.boolean("gray")));
    return out;
}

const EffectRegistrar registrar{{
    .name = "pencil-sketch",
    .summary = "textured pencil sketch, coloured or gray (RGB only)",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = false,
}};

}  // namespace
}  // namespace corvel::tool
