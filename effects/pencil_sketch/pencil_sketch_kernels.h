// PencilSketch's own kernels. The frame's lightness is colour-dodged with a
// blurred negative of itself and darkened, cut along edges and stretched,
// roughened with the host's diagonal strokes, and turned back into colour
// (or gray) with the hue and saturation of the source pixel.
//
// Frame-sized data are packed integers: RGB pixels, HLS pixels (hue in bits
// 0-7, saturation 8-15, lightness 16-23, each a component of the HLS model
// reduced to 8 bits) or plain gray values.
#pragma once

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/hls.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Position;

// The contrast stretch about 128 in 12-bit fixed point (1.2998).
inline constexpr Int kSketchContrast = 5324;

inline Int hls_hue8(Int hls) { return hls & 255; }
inline Int hls_saturation8(Int hls) { return (hls >> 8) & 255; }
inline Int hls_lightness8(Int hls) { return (hls >> 16) & 255; }

inline void calculate_hls(const Int& pixel, Int& out) {
    const kernels::Hls c = kernels::rgb_to_hls(pixel);
    out = (c.hue >> 8) | (c.saturation >> 8) << 8 | (c.lightness >> 8) << 16;
}

inline void negative_lightness(const Int& hls, Int& out) { out = 255 - hls_lightness8(hls); }

// The lightness dodged by the blurred negative, less 55; very dark pixels
// fade towards 0 instead of being lifted.
inline void dodge_and_darken(const Int& hls, const Int& blurredNegative, Int& out) {
    const Int l = hls_lightness8(hls);
    const Int a = blurredNegative;
    const Int q = a == 255 ? Int(255) : min(l * 256 / (255 - a), 255);
    const Int b = max(q - 55, 0);
    out = l > 32 ? b : l * (b + 32 - l) / 32;
}

// Edge pixels (squared gradient above 100 x threshold; never on the outermost
// rows and columns) lose `strength`; then the contrast stretch about 128.
inline void edge_cut_and_contrast(Position at, Int width, Int height, Gather<Int> gray, Int& out, Int threshold,
                                  Int strength, Int contrast) {
    const Int x = at.x, y = at.y;
    Int m = 0;
    if (x >= 1 && x <= width - 2 && y >= 1 && y <= height - 2) {
        const Int gx = gray(x + 1, y - 1) + gray(x + 1, y) + gray(x + 1, y + 1) - gray(x - 1, y - 1) -
                       gray(x - 1, y) - gray(x - 1, y + 1);
        const Int gy = gray(x - 1, y + 1) + gray(x, y + 1) + gray(x + 1, y + 1) - gray(x - 1, y - 1) -
                       gray(x, y - 1) - gray(x + 1, y - 1);
        if (gx * gx + gy * gy > threshold * 100) m = strength;
    }
    const Int o = max(gray(x, y) - m, 0);
    out = clamp((((o - 128) * contrast + 2048) >> 12) + 128, 0, 255);
}

// The strokes of the pixel's two diagonals, each addition capped at 255;
// nothing is raised from below.
inline void add_strokes(Position at, Int width, Int height, Gather<Int> gray, Int& out, Gather<Int> strokes) {
    const Int x = at.x, y = at.y;
    const Int s = min(gray(x, y) + strokes(x + y), 255);
    out = min(s + strokes(width + height * 2 - 2 + x - y), 255);
}

// The HLS pixel's hue and saturation with the textured lightness; where the
// blurred negative v is 32 or less (near white surroundings) the channels
// are pulled towards v. Without the colour flag: the studio luma as gray.
inline void sketch_colour(Int /*width*/, Int /*height*/, const Int& hls, const Int& blurredNegative,
                          const Int& textured, Int& out, Int colourFlag) {
    kernels::Channels c = kernels::hls_to_rgb(hls_hue8(hls), hls_saturation8(hls), textured & 255);
    const Int v = blurredNegative;
    if (v <= 32) {
        c.c0 = min((v * (32 - v) + c.c0 * v) / 32, 255);
        c.c1 = min((v * (32 - v) + c.c1 * v) / 32, 255);
        c.c2 = min((v * (32 - v) + c.c2 * v) / 32, 255);
    }
    if (colourFlag == 0) {
        const Int gray = min(kernels::studio_luma(c.c2, c.c1, c.c0), 255);
        c = {gray, gray, gray};
    }
    out = c.c0 | c.c1 << 8 | c.c2 << 16;
}

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::PencilSketch_Kernel_CalculateHSL, &calculate_hls> PencilSketch_Kernel_CalculateHSL{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_Inverse, &negative_lightness> PencilSketch_Kernel_Inverse{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_BlendLayerDodge_AdjustBrightness, &dodge_and_darken>
    PencilSketch_Kernel_BlendLayerDodge_AdjustBrightness{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_GetLayerEdge_SubstractLayer_AdjustContrast,
                        &edge_cut_and_contrast>
    PencilSketch_Kernel_GetLayerEdge_SubstractLayer_AdjustContrast{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_AddRandomTextureValue, &add_strokes>
    PencilSketch_Kernel_AddRandomTextureValue{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_LoadLayerHSL_BlendLayer, &sketch_colour>
    PencilSketch_Kernel_LoadLayerHSL_BlendLayer{};

}  // namespace corvel::effects
