// gaussian-blur: GaussianBlur with the weights and divisors a host derives
// from one radius, on a frame padded with a zero border.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "effect.h"

namespace corvel::tool {
namespace {

// At most 2001 taps of at most 1000 keep every sum of 255 * weight in an int.
const Param parameters[] = {
    int_param("radius", 8, 0, 1000, "blur radius in pixels; the Gaussian's sigma is radius / 3"),
};

// round(1000 exp(-i^2 / (2 sigma^2))) for i = -radius to radius, at least 1.
std::vector<int> gaussian_weights(int radius) {
    const double sigma = radius / 3.0;
    std::vector<int> weights;
    for (int i = -radius; i <= radius; ++i) {
        const double falloff = i == 0 ? 1.0 : std::exp(-double(i * i) / (2 * sigma * sigma));
        weights.push_back(std::max(1, int(std::lround(1000 * falloff))));
    }
    return weights;
}

// The divisor of each of `length` columns (or rows) sums only the weights
// whose taps land inside the frame: the zero border then adds nothing and
// takes nothing, so the edges keep their brightness.
std::vector<int> edge_norms(const std::vector<int>& weights, int length) {
    const int radius = int(weights.size() / 2);
    std::vector<int> norms(static_cast<std::size_t>(length));
    for (int x = 0; x < length; ++x) {
        const int firstTap = std::max(0, radius - x);
        const int endTap = std::min(2 * radius + 1, radius + length - x);
        norms[std::size_t(x)] = std::accumulate(weights.begin() + firstTap, weights.begin() + endTap, 0);
    }
    return norms;
}

// All channels are blurred alike, so RGB and packed YUV frames take the same call.
Frame apply(ICorvel& fx, const Frame& in, const Arguments& args, bool /*isRGB*/) {
    const int radius = args.integer("radius");
    const std::vector<int> weights = gaussian_weights(radius);
    const std::vector<int> columnNorms = edge_norms(weights, in.width);
    const std::vector<int> rowNorms = edge_norms(weights, in.height);

    Frame padded(in.width + 2 * radius, in.height + 2 * radius);
    for (int y = 0; y < in.height; ++y) std::copy_n(&in.at(0, y), in.width, &padded.at(radius, radius + y));
    require_success(fx.GaussianBlur(padded.pixels.data(), in.width, in.height, radius, weights.data(), columnNorms.data(),
                    rowNorms.data()));
    Frame out(in.width, in.height);
    for (int y = 0; y < in.height; ++y) std::copy_n(&padded.at(radius, radius + y), in.width, &out.at(0, y));
    return out;
}

const EffectRegistrar registrar{{
    .name = "gaussian-blur",
    .summary = "Gaussian blur whose edges keep their brightness",
    .parameters = parameters,
    .apply = apply,
    .acceptsYuv = true,
}};

}  // namespace
}  // namespace corvel::tool
