// PencilSketch2's own kernels: the layers of a pencil drawing computed on
// packed pixels. A contrast-raised colour and the studio-range luma of the
// frame come from one kernel with two outputs; the blurred colour becomes the
// gray layer, brightened into the base layer; the luma's Prewitt gradient
// marks the edge layer.
#pragma once

#include <algorithm>
#include <cstddef>

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/frame_interior.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::DGather;
using kernels::DInt;
using kernels::DPosition;
using kernels::Gather;
using kernels::Position;

// A gain of 4915 / 4096 (about 1.2) around 128, rounded, clamped to 0..255.
template <class D = kernels::Compute>
inline DInt<D> raised_contrast(DInt<D> c) {
    return clamp(128 + (((c - 128) * 4915 + 2048) >> 12), 0, 255);
}

// The studio-range luma of a packed RGB pixel (channel 0 blue, 2 red).
template <class D = kernels::Compute>
inline DInt<D> luma_of(DInt<D> packed) {
    const kernels::ChannelsOf<D> c = kernels::channels_of<D>(packed);
    return kernels::studio_luma(c.c2, c.c1, c.c0);
}

// The luma is taken from the frame before its contrast is raised. `width`
// and `height` are not read.
template <class D = kernels::Compute>
inline void raise_contrast(DInt<D> in, DInt<D>& contrast, DInt<D>& luma, DInt<D> /*width*/, DInt<D> /*height*/) {
    const kernels::ChannelsOf<D> c = kernels::channels_of<D>(in);
    contrast = kernels::packed_of<D>({raised_contrast<D>(c.c0), raised_contrast<D>(c.c1), raised_contrast<D>(c.c2)});
    luma = luma_of<D>(in);
}

template <class D = kernels::Compute>
inline void luma_layer(DInt<D> in, DInt<D>& out) {
    out = luma_of<D>(in);
}

// The gray value plus 25, capped at 255, in channels 0 to 2.
template <class D = kernels::Compute>
inline void adjust_brightness(DInt<D> in, DInt<D>& out) {
    const DInt<D> g = min((in & 255) + 25, 255);
    out = g | (g << 8) | (g << 16);
}

// 100 x edgeThreshold in the kernels' 32-bit arithmetic: beyond +-21474836
// the product wraps around.
template <class D = kernels::Compute>
inline DInt<D> scaled_edge_threshold(DInt<D> edgeThreshold) {
    return edgeThreshold * 100;
}

// The squared Prewitt gradient (all weights 1) around (x, y) of the lumas
// that `luma(x, y)` reads.
template <class I, class Luma>
inline I squared_gradient(const Luma& luma, const I& x, const I& y) {
    const I gy = luma(x - 1, y + 1) + luma(x, y + 1) + luma(x + 1, y + 1) - luma(x - 1, y - 1) - luma(x, y - 1) -
                 luma(x + 1, y - 1);
    const I gx = luma(x + 1, y - 1) + luma(x + 1, y) + luma(x + 1, y + 1) - luma(x - 1, y - 1) - luma(x - 1, y) -
                 luma(x - 1, y + 1);
    return gx * gx + gy * gy;
}

// An edge is a squared gradient above the scaled threshold, marked with
// edgeValue capped at 255 (a negative edgeValue is written as it is).
template <class D = kernels::Compute>
inline DInt<D> edge_mark(DInt<D> scaledThreshold, DInt<D> squaredGradient, DInt<D> edgeValue) {
    return select(scaledThreshold < squaredGradient, min(edgeValue, 255), DInt<D>(0));
}

template <class D = kernels::Compute>
inline void layer_edge(DPosition<D> at, DGather<D, Int> luma, DInt<D>& out, DInt<D> edgeThreshold, DInt<D> edgeValue,
                DInt<D> width, DInt<D> height) {
    when(
        !kernels::is_interior<D>(at, width, height), [&] { out = 0; },
        [&] {
            out = edge_mark<D>(scaled_edge_threshold<D>(edgeThreshold), squared_gradient(luma, at.x, at.y),
                               edgeValue);
        });
}

CORVEL_RULE_FAMILY(RaiseContrast, raise_contrast);
CORVEL_RULE_FAMILY(LumaLayer, luma_layer);
CORVEL_RULE_FAMILY(AdjustBrightness, adjust_brightness);
CORVEL_RULE_FAMILY(LayerEdge, layer_edge);

namespace detail {

// The contrast rule over a run of elements: cheaper than the generic walk,
// which costs more per element than this rule does.
inline void adjust_contrast_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    const std::byte* in = context.argument(0).elements;
    std::byte* contrastOut = context.argument(1).elements;
    std::byte* lumaOut = context.argument(2).elements;
    for (std::size_t i = first; i < end; ++i) {
        Int contrast, luma;
        raise_contrast(kernels::detail::load_element<Int>(in, i), contrast, luma, 0, 0);
        kernels::detail::store_element(contrastOut, i, contrast);
        kernels::detail::store_element(lumaOut, i, luma);
    }
}

// Pixels whose eight neighbours lie inside the luma stream read them
// straight from its rows, with the threshold scaled once per range; the
// others, where the gather clamps, take the rule.
inline void layer_edge_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    const Gather<Int> luma = kernels::gather_argument<Int>(context, 0);
    const Int edgeThreshold = kernels::constant_argument<Int>(context, 2);
    const Int edgeValue = kernels::constant_argument<Int>(context, 3);
    const Int width = kernels::constant_argument<Int>(context, 4);
    const Int height = kernels::constant_argument<Int>(context, 5);
    const Int scaledThreshold = scaled_edge_threshold(edgeThreshold);
    const std::size_t columns = luma.columns(), rows = luma.rows();
    const auto inside = [&](Int x, Int y) {
        return luma.element(static_cast<std::size_t>(x.value()), static_cast<std::size_t>(y.value()));
    };
    kernels::detail::for_each_row(context, first, end, [&](const kernels::detail::RowSpan& span) {
        const std::size_t rowStart = span.row * context.rowLength();
        const Int y = kernels::coordinate(span.row);
        const auto by_rule = [&](std::size_t from, std::size_t to) {
            for (std::size_t x = from; x < to; ++x) {
                Int out;
                layer_edge(Position{kernels::coordinate(x), y}, luma, out, edgeThreshold, edgeValue, width, height);
                kernels::store_output(context, 1, rowStart + x, out);
            }
        };
        const bool innerRow = span.row >= 1 && span.row + 1 < rows;
        const std::size_t innerBegin = innerRow ? std::clamp<std::size_t>(1, span.begin, span.end) : span.end;
        const std::size_t innerEnd = columns >= 2 ? std::clamp(columns - 1, innerBegin, span.end) : innerBegin;
        by_rule(span.begin, innerBegin);
        for (std::size_t x = innerBegin; x < innerEnd; ++x) {
            const Position at{kernels::coordinate(x), y};
            const Int out = !kernels::is_interior(at, width, height)
                                ? Int(0)
                                : edge_mark(scaledThreshold, squared_gradient(inside, at.x, at.y), edgeValue);
            kernels::store_output(context, 1, rowStart + x, out);
        }
        by_rule(innerEnd, span.end);
    });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_AdjustContrast, RaiseContrast{},
                                 &detail::adjust_contrast_rows>
    PencilSketch2_Kernel_AdjustContrast{};
inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_Gray, LumaLayer{}> PencilSketch2_Kernel_Gray{};
inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_AdjustBrightness, AdjustBrightness{}>
    PencilSketch2_Kernel_AdjustBrightness{};
inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_GetLayerEdge, LayerEdge{},
                                 &detail::layer_edge_rows>
    PencilSketch2_Kernel_GetLayerEdge{};

}  // namespace corvel::effects
