// PencilSketch2's own kernels: the layers of a pencil drawing computed on
// packed pixels. A contrast-raised colour and the studio-range luma of the
// frame come from one kernel with two outputs; the blurred colour becomes the
// gray layer, brightened into the base layer; the luma's Prewitt gradient
// marks the edge layer.
#pragma once

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Position;

// A gain of 4915 / 4096 (about 1.2) around 128, rounded, clamped to 0..255.
inline Int raised_contrast(Int c) { return clamp(128 + (((c - 128) * 4915 + 2048) >> 12), 0, 255); }

// The studio-range luma of a packed RGB pixel (channel 0 blue, 2 red).
inline Int luma_of(Int packed) {
    const kernels::Channels c = kernels::channels_of(packed);
    return kernels::studio_luma(c.c2, c.c1, c.c0);
}

// The luma is taken from the frame before its contrast is raised. `width`
// and `height` are not read.
inline void adjust_contrast(Int in, Int& contrast, Int& luma, Int /*width*/, Int /*height*/) {
    const kernels::Channels c = kernels::channels_of(in);
    contrast = kernels::packed_of({raised_contrast(c.c0), raised_contrast(c.c1), raised_contrast(c.c2)});
    luma = luma_of(in);
}

inline void gray(Int in, Int& out) { out = luma_of(in); }

// The gray value plus 25, capped at 255, in channels 0 to 2.
inline void adjust_brightness(Int in, Int& out) {
    const Int g = min((in & 255) + 25, 255);
    out = g | (g << 8) | (g << 16);
}

// 100 x edgeThreshold as an exact product: thresholds beyond +-21474836
// would wrap in 32 bits, and every squared gradient of 8-bit lumas lies far
// inside the clamp, so a huge threshold still means "no edge".
inline Int scaled_edge_threshold(Int edgeThreshold) { return clamp(edgeThreshold, -21474836, 21474836) * 100; }

// The squared Prewitt gradient (all weights 1) of the luma around (x, y).
inline Int squared_gradient(const Gather<Int>& luma, Int x, Int y) {
    const Int gy = luma(x - 1, y + 1) + luma(x, y + 1) + luma(x + 1, y + 1) - luma(x - 1, y - 1) - luma(x, y - 1) -
                   luma(x + 1, y - 1);
    const Int gx = luma(x + 1, y - 1) + luma(x + 1, y) + luma(x + 1, y + 1) - luma(x - 1, y - 1) - luma(x - 1, y) -
                   luma(x - 1, y + 1);
    return gx * gx + gy * gy;
}

// An edge is a squared gradient above 100 x edgeThreshold, marked with
// edgeValue capped at 255 (a negative edgeValue is written as it is); the
// outermost rows and columns are never edges.
inline void layer_edge(Position at, Gather<Int> luma, Int& out, Int edgeThreshold, Int edgeValue, Int width,
                       Int height) {
    const bool border = at.x == 0 || at.y == 0 || at.x >= width - 1 || at.y >= height - 1;
    if (border) {
        out = 0;
    } else if (scaled_edge_threshold(edgeThreshold) < squared_gradient(luma, at.x, at.y)) {
        out = min(edgeValue, 255);
    } else {
        out = 0;
    }
}

inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_AdjustContrast, &adjust_contrast>
    PencilSketch2_Kernel_AdjustContrast{};
inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_Gray, &gray> PencilSketch2_Kernel_Gray{};
inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_AdjustBrightness, &adjust_brightness>
    PencilSketch2_Kernel_AdjustBrightness{};
inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_GetLayerEdge, &layer_edge>
    PencilSketch2_Kernel_GetLayerEdge{};

}  // namespace corvel::effects
