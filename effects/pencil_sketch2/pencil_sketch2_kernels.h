// PencilSketch2's own kernels: the layers of a pencil drawing computed on
// packed pixels. A contrast-raised colour and the studio-range luma of the
// frame come from one kernel with two outputs; the blurred colour becomes the
// gray layer, brightened into the base layer; the luma's Prewitt gradient
// marks the edge layer.
//
// The rules are the reference. The row bodies run them over runs of
// elements in plain loops compiled for each instruction set; the edge body
// reads the luma's rows directly inside the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/frame_interior.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"
#include "kernels/row_loops.h"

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

using kernels::int_of;
using kernels::word_of;

[[gnu::always_inline]] inline void adjust_contrast_impl(const std::uint32_t* in, std::uint32_t* contrast,
                                                        std::uint32_t* luma, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        Int c, y;
        raise_contrast(int_of(in[i]), c, y, 0, 0);
        contrast[i] = word_of(c);
        luma[i] = word_of(y);
    }
}
CORVEL_SIMD_CLONES(adjust_contrast_loop, adjust_contrast_impl,
                   (const std::uint32_t* in, std::uint32_t* contrast, std::uint32_t* luma, std::size_t n),
                   (in, contrast, luma, n))

[[gnu::always_inline]] inline void luma_layer_impl(const std::uint32_t* in, std::uint32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        Int y;
        luma_layer(int_of(in[i]), y);
        out[i] = word_of(y);
    }
}
CORVEL_SIMD_CLONES(luma_layer_loop, luma_layer_impl, (const std::uint32_t* in, std::uint32_t* out, std::size_t n),
                   (in, out, n))

[[gnu::always_inline]] inline void adjust_brightness_impl(const std::uint32_t* in, std::uint32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        Int g;
        adjust_brightness(int_of(in[i]), g);
        out[i] = word_of(g);
    }
}
CORVEL_SIMD_CLONES(adjust_brightness_loop, adjust_brightness_impl,
                   (const std::uint32_t* in, std::uint32_t* out, std::size_t n), (in, out, n))

inline void adjust_contrast_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first < end)
        adjust_contrast_loop(kernels::input_run<std::uint32_t>(context, 0, first), kernels::output_run<std::uint32_t>(context, 1, first),
                             kernels::output_run<std::uint32_t>(context, 2, first), end - first);
}

// The lumas around a pixel of an interior row, read as squared_gradient
// reads them: (dx, dy), both from -1 to 1, from the pixel.
struct LumaRows {
    const std::uint32_t* above;
    const std::uint32_t* here;
    const std::uint32_t* below;
    [[gnu::always_inline]] Int operator()(Int dx, Int dy) const {
        const std::uint32_t* row = dy < 0 ? above : dy > 0 ? below : here;
        return int_of(row[dx.value()]);
    }
    LumaRows operator+(std::size_t i) const { return {above + i, here + i, below + i}; }
};

// edge_mark with its mark taken once: its select, on references, keeps the
// compiler from vectorising the loop.
[[gnu::always_inline]] inline void layer_edge_impl(LumaRows rows, std::uint32_t* out, std::size_t n,
                                                   Int scaledThreshold, Int edgeValue) {
    const Int mark = min(edgeValue, 255);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = word_of(scaledThreshold < squared_gradient(rows + i, Int(0), Int(0)) ? mark : Int(0));
}
CORVEL_SIMD_CLONES(layer_edge_loop, layer_edge_impl,
                   (LumaRows rows, std::uint32_t* out, std::size_t n, Int scaledThreshold, Int edgeValue),
                   (rows, out, n, scaledThreshold, edgeValue))

inline void layer_edge_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Gather<Int> luma = kernels::gather_argument<Int>(context, 0);
    const Int scaledThreshold = scaled_edge_threshold(kernels::constant_argument<Int>(context, 2));
    const Int edgeValue = kernels::constant_argument<Int>(context, 3);
    const std::size_t rowLength = context.rowLength();
    kernels::for_each_interior_run(
        context, first, end, kernels::constant_argument<Int>(context, 4), kernels::constant_argument<Int>(context, 5),
        luma.columns(), luma.rows(),
        kernels::cpu_body<&layer_edge<kernels::Compute>,
                          kernels::codes_of(kernels::KernelId::PencilSketch2_Kernel_GetLayerEdge)>,
        [&](std::size_t row, std::size_t begin, std::size_t stop) {
            const LumaRows rows{kernels::gather_row<std::uint32_t>(luma, row - 1) + begin, kernels::gather_row<std::uint32_t>(luma, row) + begin,
                                kernels::gather_row<std::uint32_t>(luma, row + 1) + begin};
            layer_edge_loop(rows, kernels::output_run<std::uint32_t>(context, 1, row * rowLength + begin), stop - begin,
                            scaledThreshold, edgeValue);
        });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_AdjustContrast, RaiseContrast{},
                                 &detail::adjust_contrast_rows>
    PencilSketch2_Kernel_AdjustContrast{};
inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_Gray, LumaLayer{},
                                 &kernels::streamed_rows<&detail::luma_layer_loop>>
    PencilSketch2_Kernel_Gray{};
inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_AdjustBrightness, AdjustBrightness{},
                                 &kernels::streamed_rows<&detail::adjust_brightness_loop>>
    PencilSketch2_Kernel_AdjustBrightness{};
inline constexpr kernels::Kernel<kernels::KernelId::PencilSketch2_Kernel_GetLayerEdge, LayerEdge{},
                                 &detail::layer_edge_rows>
    PencilSketch2_Kernel_GetLayerEdge{};

}  // namespace corvel::effects
