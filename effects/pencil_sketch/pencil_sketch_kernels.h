// PencilSketch's own kernels. The frame's lightness is colour-dodged with a
// blurred negative of itself and darkened, cut along edges and stretched,
// roughened with the host's diagonal strokes, and turned back into colour
// (or gray) with the hue and saturation of the source pixel.
//
// Frame-sized data are packed integers: RGB pixels, HLS pixels (hue in bits
// 0-7, saturation 8-15, lightness 16-23, each a component of the HLS model
// reduced to 8 bits) or plain gray values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernels/color_conversion.h"
#include "kernels/row_loops.h"
#include "kernels/element_types.h"
#include "kernels/hls.h"
#include "kernels/frame_interior.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"

namespace corvel::effects {

using kernels::DBool;
using kernels::DGather;
using kernels::DInt;
using kernels::DPosition;
using kernels::Gather;
using kernels::Position;

// The contrast stretch about 128 in 12-bit fixed point (1.2998).
inline constexpr Int kSketchContrast = 5324;

template <class D = kernels::Compute>
inline DInt<D> hls_hue8(DInt<D> hls) {
    return hls & 255;
}
template <class D = kernels::Compute>
inline DInt<D> hls_saturation8(DInt<D> hls) {
    return (hls >> 8) & 255;
}
template <class D = kernels::Compute>
inline DInt<D> hls_lightness8(DInt<D> hls) {
    return (hls >> 16) & 255;
}

template <class D = kernels::Compute>
inline void calculate_hls(const DInt<D>& pixel, DInt<D>& out) {
    const kernels::HlsOf<D> c = kernels::rgb_to_hls<D>(pixel);
    out = (c.hue >> 8) | (c.saturation >> 8) << 8 | (c.lightness >> 8) << 16;
}

template <class D = kernels::Compute>
inline void negative_lightness(const DInt<D>& hls, DInt<D>& out) {
    out = 255 - hls_lightness8<D>(hls);
}

// The lightness dodged by the blurred negative, less 55; very dark pixels
// fade towards 0 instead of being lifted.
template <class D = kernels::Compute>
inline void dodge_and_darken(const DInt<D>& hls, const DInt<D>& blurredNegative, DInt<D>& out) {
    using I = DInt<D>;
    const I l = hls_lightness8<D>(hls);
    const I a = blurredNegative;
    const I q = select(a == 255, I(255), min(l * 256 / (255 - a), 255));
    const I b = max(q - 55, 0);
    out = select(l > 32, b, l * (b + 32 - l) / 32);
}

// A pixel's 3 x 3 neighbourhood: n[row][column], top row and left column first.
template <class I>
struct NeighbourhoodOf {
    I n[3][3];
};
using Neighbourhood = NeighbourhoodOf<Int>;

// The sum of the squared gradients: right column less left, bottom row less top.
template <class I>
inline I squared_gradient(const NeighbourhoodOf<I>& a) {
    const I gx = a.n[0][2] + a.n[1][2] + a.n[2][2] - a.n[0][0] - a.n[1][0] - a.n[2][0];
    const I gy = a.n[2][0] + a.n[2][1] + a.n[2][2] - a.n[0][0] - a.n[0][1] - a.n[0][2];
    return gx * gx + gy * gy;
}

// An edge pixel (squared gradient above 100 x threshold) loses `strength`;
// then the contrast stretch about 128.
template <class I, class B>
inline I cut_and_stretch(const I& gray, const B& mayBeEdge, const I& squaredGradient, const I& threshold,
                  const I& strength, const I& contrast) {
    const I m = select(mayBeEdge && squaredGradient > threshold * 100, strength, I(0));
    const I o = max(gray - m, 0);
    return clamp((((o - 128) * contrast + 2048) >> 12) + 128, 0, 255);
}

template <class D = kernels::Compute>
inline void edge_cut_and_contrast(DPosition<D> at, DInt<D> width, DInt<D> height, DGather<D, Int> gray, DInt<D>& out,
                           DInt<D> threshold, DInt<D> strength, DInt<D> contrast) {
    using I = DInt<D>;
    const DBool<D> mayBeEdge = kernels::is_interior<D>(at, width, height);  // the outermost rows and columns never are
    I squared = 0;
    when(mayBeEdge, [&] {
        NeighbourhoodOf<I> a;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a.n[r][c] = gray(at.x + (c - 1), at.y + (r - 1));
        squared = squared_gradient(a);
    });
    out = cut_and_stretch(gray(at.x, at.y), mayBeEdge, squared, threshold, strength, contrast);
}

namespace detail {

// cut_and_stretch of an interior pixel, its choice of the strength made on
// a plain value: the rule's choice between Int objects is made on their
// addresses here, and the loop would not vectorise.
[[gnu::always_inline]] inline Int cut_and_stretch_flat(Int gray, Int squaredGradient, Int threshold,
                                                       std::int32_t strength, Int contrast) {
    const Int m = squaredGradient > threshold * 100 ? strength : 0;
    return clamp((((max(gray - m, 0) - 128) * contrast + 2048) >> 12) + 128, 0, 255);
}

// n interior pixels of a row whose neighbourhoods lie inside the gray
// image, the image's three rows around them given from the column left of
// the first pixel on.
[[gnu::always_inline]] inline void edge_cut_run(const std::int32_t* above, const std::int32_t* here,
                                                const std::int32_t* below, Int threshold, Int strength, Int contrast,
                                                std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Neighbourhood a{{{above[i], above[i + 1], above[i + 2]},
                               {here[i], here[i + 1], here[i + 2]},
                               {below[i], below[i + 1], below[i + 2]}}};
        out[i] = cut_and_stretch_flat(a.n[1][1], squared_gradient(a), threshold, strength.value(), contrast).value();
    }
}
CORVEL_SIMD_CLONES(edge_cut_simd, edge_cut_run,
                   (const std::int32_t* above, const std::int32_t* here, const std::int32_t* below, Int threshold,
                    Int strength, Int contrast, std::int32_t* out, std::size_t n),
                   (above, here, below, threshold, strength, contrast, out, n))

// The edge stage over runs of rows: pixels whose neighbourhood lies inside
// the gray image and the frame read it straight from its three rows; the
// others (the outermost rows and columns, or launches whose width and
// height reach past the image) take the rule.
inline void edge_cut_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using kernels::constant_argument;
    using kernels::coordinate;
    const Int width = constant_argument<Int>(context, 0), height = constant_argument<Int>(context, 1);
    const Gather<Int> gray = kernels::gather_argument<Int>(context, 2);
    const Int threshold = constant_argument<Int>(context, 4), strength = constant_argument<Int>(context, 5),
              contrast = constant_argument<Int>(context, 6);
    const std::size_t rowLength = context.rowLength();
    // The interior columns end at width - 2 as the rule computes it, and
    // before the image's last column.
    const std::int64_t lastInterior = (width - 2).value();
    const std::size_t columnsEnd =
        gray.columns() < 2 || lastInterior < 1
            ? 1
            : static_cast<std::size_t>(std::min<std::int64_t>(lastInterior + 1, std::int64_t(gray.columns()) - 1));
    std::int32_t* out = kernels::output_run<std::int32_t>(context, 3, 0);
    end = kernels::detail::domain_end(context, first, end);
    kernels::detail::for_each_row(context, first, end, [&](const kernels::detail::RowSpan& span) {
        const Int y = coordinate(span.row);
        const std::size_t rowStart = span.row * rowLength;
        const auto by_rule = [&](std::size_t from, std::size_t to) {
            for (std::size_t x = from; x < to; ++x) {
                Int value;
                edge_cut_and_contrast({coordinate(x), y}, width, height, gray, value, threshold, strength, contrast);
                out[rowStart + x] = value.value();
            }
        };
        const bool rowInside = span.row >= 1 && span.row + 1 < gray.rows() && y <= height - 2;
        const std::size_t innerBegin = rowInside ? std::clamp<std::size_t>(1, span.begin, span.end) : span.end;
        const std::size_t innerEnd = std::clamp(columnsEnd, innerBegin, span.end);
        by_rule(span.begin, innerBegin);
        if (innerBegin < innerEnd) {
            const auto row = [&](std::size_t r) { return reinterpret_cast<const std::int32_t*>(gray.row_data(r)); };
            const std::size_t left = innerBegin - 1;
            edge_cut_simd(row(span.row - 1) + left, row(span.row) + left, row(span.row + 1) + left, threshold, strength,
                          contrast, out + rowStart + innerBegin, innerEnd - innerBegin);
        }
        by_rule(innerEnd, span.end);
    });
}

}  // namespace detail

// The strokes of the pixel's two diagonals, each addition capped at 255;
// nothing is raised from below.
template <class D = kernels::Compute>
inline void add_strokes(DPosition<D> at, DInt<D> width, DInt<D> height, DGather<D, Int> gray, DInt<D>& out,
                 DGather<D, Int> strokes) {
    using I = DInt<D>;
    const I x = at.x, y = at.y;
    const I s = min(gray(x, y) + strokes(x + y), 255);
    out = min(s + strokes(width + height * 2 - 2 + x - y), 255);
}

// The HLS pixel's hue and saturation with the textured lightness; where the
// blurred negative v is 32 or less (near white surroundings) the channels
// are pulled towards v. Without the colour flag: the studio luma as gray.
template <class D = kernels::Compute>
inline void sketch_colour(DInt<D> /*width*/, DInt<D> /*height*/, const DInt<D>& hls, const DInt<D>& blurredNegative,
                   const DInt<D>& textured, DInt<D>& out, DInt<D> colourFlag) {
    using I = DInt<D>;
    kernels::ChannelsOf<D> c = kernels::hls_to_rgb<D>(hls_hue8<D>(hls), hls_saturation8<D>(hls), textured & 255);
    const I v = blurredNegative;
    when(v <= 32, [&] {
        c.c0 = min((v * (32 - v) + c.c0 * v) / 32, 255);
        c.c1 = min((v * (32 - v) + c.c1 * v) / 32, 255);
        c.c2 = min((v * (32 - v) + c.c2 * v) / 32, 255);
    });
    when(colourFlag == 0, [&] {
        const I gray = min(kernels::studio_luma(c.c2, c.c1, c.c0), 255);
        c = kernels::ChannelsOf<D>{gray, gray, gray};
    });
    out = c.c0 | c.c1 << 8 | c.c2 << 16;
}

namespace detail {

// Row loops of the per-pixel stages: the rules' values, computed by the HLS
// model's flat forms and small_quotient so that they vectorise.

[[gnu::always_inline]] inline void calculate_hls_run(const std::int32_t* pixels, std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const kernels::Hls c = kernels::rgb_to_hls_flat(pixels[i]);
        out[i] = ((c.hue >> 8) | (c.saturation >> 8) << 8 | (c.lightness >> 8) << 16).value();
    }
}
CORVEL_SIMD_CLONES(calculate_hls_simd, calculate_hls_run, (const std::int32_t* pixels, std::int32_t* out, std::size_t n),
                   (pixels, out, n))

[[gnu::always_inline]] inline void negative_lightness_run(const std::int32_t* hls, std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = (255 - hls_lightness8(Int(hls[i]))).value();
}
CORVEL_SIMD_CLONES(negative_lightness_simd, negative_lightness_run,
                   (const std::int32_t* hls, std::int32_t* out, std::size_t n), (hls, out, n))

[[gnu::always_inline]] inline void dodge_and_darken_run(const std::int32_t* hls, const std::int32_t* blurredNegative,
                                                        std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Int l = hls_lightness8(Int(hls[i])), a = blurredNegative[i];
        // A divisor of 0 (a = 255) becomes 1: the rule's 255 wherever the
        // lightness counts (l = 0 comes out 0 whatever the dodge). A negative
        // one becomes 2^24: a quotient of 0, which darkens to 0 as the
        // rule's negative quotients do.
        const Int d = 255 - a;
        const Int q = min(kernels::small_quotient(l * 256, kernels::at_least_1(d) + ((d >> 31) & 0xFFFFFF)), 255);
        const Int b = max(q - 55, 0);
        out[i] = select(l > 32, b, l * (b + 32 - l) / 32).value();
    }
}
CORVEL_SIMD_CLONES(dodge_and_darken_simd, dodge_and_darken_run,
                   (const std::int32_t* hls, const std::int32_t* blurredNegative, std::int32_t* out, std::size_t n),
                   (hls, blurredNegative, out, n))

// A channel pulled towards a blurred negative v of 32 or less; the rule's
// v (32 - v) + channel v as one product, which wraps alike.
[[gnu::always_inline]] inline Int pulled_channel(Int v, Int channel) {
    return select(v <= 32, min(v * (32 - v + channel) / 32, 255), channel);
}

[[gnu::always_inline]] inline void sketch_colour_run(const std::int32_t* hls, const std::int32_t* blurredNegative,
                                                     const std::int32_t* textured, std::int32_t* out, std::size_t n,
                                                     std::int32_t colourMask) {
    for (std::size_t i = 0; i < n; ++i) {
        const Int p = hls[i], v = blurredNegative[i];
        const kernels::Channels rgb = kernels::hls_to_rgb_flat(hls_hue8(p), hls_saturation8(p), Int(textured[i]) & 255);
        const Int b = pulled_channel(v, rgb.c0), g = pulled_channel(v, rgb.c1), r = pulled_channel(v, rgb.c2);
        const Int gray = min(kernels::studio_luma(r, g, b), 255);
        const Int colourPixel = b | g << 8 | r << 16, grayPixel = gray | gray << 8 | gray << 16;
        out[i] = ((colourPixel & colourMask) | (grayPixel & ~colourMask)).value();
    }
}
CORVEL_SIMD_CLONES(sketch_colour_simd, sketch_colour_run,
                   (const std::int32_t* hls, const std::int32_t* blurredNegative, const std::int32_t* textured,
                    std::int32_t* out, std::size_t n, std::int32_t colourMask),
                   (hls, blurredNegative, textured, out, n, colourMask))

inline void sketch_colour_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using namespace kernels;
    sketch_colour_simd(input_run<std::int32_t>(context, 2, first), input_run<std::int32_t>(context, 3, first),
                       input_run<std::int32_t>(context, 4, first), output_run<std::int32_t>(context, 5, first),
                       run_length(context, first, end), constant_argument<Int>(context, 6) != 0 ? -1 : 0);
}

// The strokes of a run of pixels whose reads all lie inside the gray row
// and the strokes: the stroke arrays start at the run's two diagonals.
[[gnu::always_inline]] inline void add_strokes_run(const std::int32_t* gray, const std::int32_t* firstStrokes,
                                                   const std::int32_t* secondStrokes, std::int32_t* out,
                                                   std::size_t n) {
    for (std::size_t x = 0; x < n; ++x)
        out[x] = min(min(Int(gray[x]) + firstStrokes[x], 255) + secondStrokes[x], 255).value();
}
CORVEL_SIMD_CLONES(add_strokes_simd, add_strokes_run,
                   (const std::int32_t* gray, const std::int32_t* firstStrokes, const std::int32_t* secondStrokes,
                    std::int32_t* out, std::size_t n),
                   (gray, firstStrokes, secondStrokes, out, n))

// Rows whose reads lie inside the gray image and the strokes take the
// loop; the others, where the gathers clamp, the rule.
inline void add_strokes_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using namespace kernels;
    const Int width = constant_argument<Int>(context, 0), height = constant_argument<Int>(context, 1);
    const Gather<Int> gray = gather_argument<Int>(context, 2), strokes = gather_argument<Int>(context, 4);
    const auto* strokeValues = reinterpret_cast<const std::int32_t*>(strokes.row_data(0));
    const auto strokeCount = static_cast<std::int64_t>(strokes.rows() == 0 ? 0 : strokes.columns());
    std::int32_t* out = output_run<std::int32_t>(context, 3, 0);
    end = kernels::detail::domain_end(context, first, end);
    kernels::detail::for_each_row(context, first, end, [&](const kernels::detail::RowSpan& span) {
        const std::size_t rowStart = span.row * context.rowLength();
        const auto y = static_cast<std::int64_t>(span.row);
        // The second diagonal's index less x, wrapped as the rule's sum wraps.
        const std::int64_t second = (width + height * 2 - 2 - coordinate(span.row)).value();
        const auto inside = [&](std::int64_t from, std::int64_t to) { return from >= 0 && to < strokeCount; };
        const auto b = static_cast<std::int64_t>(span.begin), e = static_cast<std::int64_t>(span.end) - 1;
        if (span.row < gray.rows() && span.end <= gray.columns() && inside(y + b, y + e) &&
            inside(second + b, second + e) && second + e <= INT32_MAX) {
            add_strokes_simd(reinterpret_cast<const std::int32_t*>(gray.row_data(span.row)) + b,
                             strokeValues + y + b, strokeValues + second + b, out + rowStart + b, span.end - span.begin);
        } else {
            cpu_body<&add_strokes<Compute>, codes_of(KernelId::PencilSketch_Kernel_AddRandomTextureValue)>(
                context, rowStart + span.begin, rowStart + span.end);
        }
    });
}

}  // namespace detail

CORVEL_RULE_FAMILY(CalculateHls, calculate_hls);
CORVEL_RULE_FAMILY(NegativeLightness, negative_lightness);
CORVEL_RULE_FAMILY(DodgeAndDarken, dodge_and_darken);
CORVEL_RULE_FAMILY(EdgeCutAndContrast, edge_cut_and_contrast);
CORVEL_RULE_FAMILY(AddStrokes, add_strokes);
CORVEL_RULE_FAMILY(SketchColour, sketch_colour);

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::PencilSketch_Kernel_CalculateHSL, CalculateHls{},
                                      &kernels::streamed_rows<&detail::calculate_hls_simd>> PencilSketch_Kernel_CalculateHSL{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_Inverse, NegativeLightness{},
                                      &kernels::streamed_rows<&detail::negative_lightness_simd>> PencilSketch_Kernel_Inverse{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_BlendLayerDodge_AdjustBrightness, DodgeAndDarken{},
                                      &kernels::streamed_rows<&detail::dodge_and_darken_simd>>
    PencilSketch_Kernel_BlendLayerDodge_AdjustBrightness{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_GetLayerEdge_SubstractLayer_AdjustContrast,
                        EdgeCutAndContrast{}, &detail::edge_cut_rows>
    PencilSketch_Kernel_GetLayerEdge_SubstractLayer_AdjustContrast{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_AddRandomTextureValue, AddStrokes{},
                                      &detail::add_strokes_rows>
    PencilSketch_Kernel_AddRandomTextureValue{};
inline constexpr Kernel<KernelId::PencilSketch_Kernel_LoadLayerHSL_BlendLayer, SketchColour{},
                                      &detail::sketch_colour_rows>
    PencilSketch_Kernel_LoadLayerHSL_BlendLayer{};

}  // namespace corvel::effects
