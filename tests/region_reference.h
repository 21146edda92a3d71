// A plain reference of the soft-region overlay, written from its description
// with native arithmetic (test regions are small, so nothing overflows).
#pragma once

#include <algorithm>
#include <cstdint>

#include "tests/frame_support.h"

namespace corvel::testing {

struct RegionCase {
    int left, right, top, bottom;
    int shape;  // 0 rectangle, 1 ellipse
    float feather;
    bool inverse;
};

// The weight of the pixel (x, y) inside the region.
inline float reference_weight(const RegionCase& g, int x, int y) {
    if (g.shape == 0) {
        const float edge = static_cast<float>(std::min(g.right - g.left, g.bottom - g.top) * double(g.feather) * 0.5);
        const int d = std::min({x - g.left, g.right - 1 - x, y - g.top, g.bottom - 1 - y});
        return edge > float(d) ? float(d) / edge : 1.0f;
    }
    const int w = g.right - g.left, h = g.bottom - g.top;
    const float a2 = float((w * w) / 4), b2 = float((h * h) / 4);
    const float dx = float(x - (g.left + w / 2)), dy = float(y - (g.top + h / 2));
    const float r = dx * dx / a2 + dy * dy / b2;
    const float full = 1.0f - g.feather;
    if (r <= 1.0f && full < r) return (1.0f - r) / g.feather;
    return full >= r ? 1.0f : 0.0f;
}

// `base` overlaid with `effect` through the region.
inline Frame reference_overlay(const Frame& base, const Frame& effect, int width, int height, const RegionCase& g) {
    Frame out(base.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const std::uint32_t first = g.inverse ? effect[i] : base[i];
            const std::uint32_t second = g.inverse ? base[i] : effect[i];
            if (!(x >= g.left && x < g.right && y >= g.top && y < g.bottom)) {
                out[i] = first;
                continue;
            }
            const float t = reference_weight(g, x, y);
            int c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = int((1.0f - t) * float(channel(first, k)) + t * float(channel(second, k)));
            out[i] = pack(c[0], c[1], c[2]);
        }
    }
    return out;
}

}  // namespace corvel::testing
