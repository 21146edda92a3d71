// The separable box blur many effects share: each pass averages a window of
// 2 x radius + 1 elements along one axis, cut off at the frame edge, so the
// divisor is the number of elements inside. Four variants differ only in the
// stream kind and the channels they average; one rule per variant and axis
// serves every kernel name of the variant.
//
// The rule sums its window directly and is the reference. The row bodies
// compute the same sums with running totals, so their cost does not grow
// with the radius: window sums are wrapping integers, of 16 bits where every
// window's sum fits them and of 32 bits otherwise, and adding the elements
// that enter and subtracting those that leave gives exactly the direct sum.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <vector>

#include "kernels/box_blur_rows.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::kernels {

enum class Axis { Horizontal, Vertical };

// Per-channel sums or averages of a window; a variant uses its first kLanes.
template <class D>
using LanesOf = std::array<DInt<D>, 4>;
using Lanes = LanesOf<Compute>;

// Variants: which channels of an element are summed, and how the averages
// become the output element. Both take the values of any domain. Where each
// byte of the output is the average of the same lane (kAverageBytes), row
// bodies store the averages as those bytes.
struct FourChannelBox {
    using Element = Pixel;
    static constexpr int kLanes = 4;
    static constexpr bool kAverageBytes = true;
    template <class P>
    static LanesOf<DomainOf<P>> lanes(const P& p) {
        return {p[0], p[1], p[2], p[3]};
    }
    template <class L>
    static auto output(const L& a) {
        return DPixel<DomainOf<typename L::value_type>>{{to_u8(a[0]), to_u8(a[1]), to_u8(a[2]), to_u8(a[3])}};
    }
};

struct PackedColourBox {
    using Element = Int;
    static constexpr int kLanes = 3;
    static constexpr bool kAverageBytes = true;  // bits 24-31 hold lane 3, which sums nothing
    template <class I>
    static LanesOf<DomainOf<I>> lanes(const I& v) {
        return {v & 255, (v >> 8) & 255, (v >> 16) & 255, 0};
    }
    template <class L>
    static auto output(const L& a) {
        return a[0] + a[1] * 256 + a[2] * 65536;
    }
};

struct PackedGrayBox {
    using Element = Int;
    static constexpr int kLanes = 1;
    static constexpr bool kAverageBytes = false;
    template <class I>
    static LanesOf<DomainOf<I>> lanes(const I& v) {
        return {v & 255, 0, 0, 0};
    }
    template <class L>
    static auto output(const L& a) {
        return a[0];
    }
};

struct ChannelZeroGrayBox {
    using Element = Pixel;
    static constexpr int kLanes = 1;
    static constexpr bool kAverageBytes = false;
    template <class P>
    static LanesOf<DomainOf<P>> lanes(const P& p) {
        return {p[0], 0, 0, 0};
    }
    template <class L>
    static auto output(const L& a) {
        const auto v = to_u8(a[0]);
        return DPixel<DomainOf<typename L::value_type>>{{v, v, v, v}};
    }
};

// The window [start, end) around `at`, cut off at 0 and at `extent`.
template <class I>
struct WindowOf {
    I start, end;
    auto empty() const { return !(start < end); }
    I size() const { return end - start; }
};
using Window = WindowOf<Int>;
template <class I>
inline WindowOf<I> box_window(const I& at, const I& radius, const I& extent) {
    return {max(0, at - radius), min(at + radius + 1, extent)};
}

// Each sum divided by the window size; an empty window averages to 0.
template <class V, class L>
inline L averages(const L& sums, const typename L::value_type& n) {
    L a{};
    for (int k = 0; k < V::kLanes; ++k) a[k] = sums[k] / n;
    return a;
}

// The averages of the window around the element at `at` along `A`.
template <class V, Axis A, class D>
inline LanesOf<D> box_average(DPosition<D> at, const DGather<D, typename V::Element>& image, DInt<D> width,
                       DInt<D> height, DInt<D> radius) {
    const bool horizontal = A == Axis::Horizontal;
    const WindowOf<DInt<D>> w = horizontal ? box_window(at.x, radius, width) : box_window(at.y, radius, height);
    LanesOf<D> sums{};
    for_range(w.start, w.end, [&](const DInt<D>& c) {
        const LanesOf<D> v = V::lanes(horizontal ? image(c, at.y) : image(at.x, c));
        for (int k = 0; k < V::kLanes; ++k) sums[k] += v[k];
    });
    return averages<V>(sums, w.size());
}

template <class D, class V, Axis A>
inline void box_blur(DPosition<D> at, DGather<D, typename V::Element> image, DValue<D, typename V::Element>& out,
              DInt<D> width, DInt<D> height, DInt<D> radius) {
    out = V::output(box_average<V, A, D>(at, image, width, height, radius));
}

template <class V, Axis A>
struct BoxBlur {
    template <class D>
    static constexpr auto of = &box_blur<D, V, A>;
};

// How a row body turns averages into the output element: a box blur stores
// them as its variant does; kernels that finish the blur with more work read
// their further constants here.
template <class V>
struct BoxOutput {
    static constexpr bool kAverageBytes = V::kAverageBytes;
    static BoxOutput from(const brt::KernelContext&) { return {}; }
    typename V::Element operator()(const Lanes& a) const { return V::output(a); }
};

namespace detail {

// The plain walk of the rule, finished as the row body finishes: for the
// launches the row bodies leave to it, whose streams do not cover the
// extents or whose extents pass kMaxFastWindow.
template <class V, Axis A, class Finish>
void box_blur_walk(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Gather<typename V::Element> image = gather_argument<typename V::Element>(context, 0);
    const Int width = constant_argument<Int>(context, 2);
    const Int height = constant_argument<Int>(context, 3);
    const Int radius = constant_argument<Int>(context, 4);
    const Finish finish = Finish::from(context);
    end = domain_end(context, first, end);
    for (std::size_t i = first; i < end; ++i) {
        const brt::Index at = context.indexof(i);
        const Position p{static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)};
        store_output(context, 1, i, finish(box_average<V, A, Compute>(p, image, width, height, radius)));
    }
}

// The elements of the span's row in the output, from column 0.
inline std::uint8_t* output_row(const brt::KernelContext& context, const RowSpan& span) {
    return reinterpret_cast<std::uint8_t*>(context.argument(1).elements) + span.row * context.rowLength() * 4;
}

// Whether the first `extent` elements along an axis of `stored` lie in the
// stream and are few enough for the fast division.
inline bool fast_extent(Int extent, std::size_t stored) {
    return extent >= 1 && extent <= kMaxFastWindow && static_cast<std::size_t>(extent.value()) <= stored;
}

}  // namespace detail

namespace detail {

// Horizontal pass over whole rows in lanes of type Sum: per row a table of
// running totals (the sums of the first c elements), so a window sums to
// the difference of two. Interior columns, whose windows lie inside the row
// and share one size, are averaged in one loop; the columns near the edges
// window by window.
template <class V, class Finish, class Sum>
void box_blur_rows_x_in(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using Element = typename V::Element;
    const Gather<Element> image = gather_argument<Element>(context, 0);
    const Int width = constant_argument<Int>(context, 2);
    const Int radius = constant_argument<Int>(context, 4);
    const Finish finish = Finish::from(context);
    const BoxRowLoops<V, Finish, Sum> loops;
    constexpr std::size_t stride = BoxRowLoops<V, Finish, Sum>::kStride;
    const std::int64_t n = width.value(), r = radius.value();
    // Windows hold at most min(width, 2 radius + 1) elements; none when the radius is negative.
    const std::int64_t largest = r < 0 ? 0 : std::min(n, 2 * r + 1);
    std::vector<float> reciprocals(static_cast<std::size_t>(largest) + 1);
    for (std::size_t size = 0; size < reciprocals.size(); ++size)
        reciprocals[size] = window_reciprocal(static_cast<std::int32_t>(size));
    const bool interior = r >= 0 && 2 * r + 1 <= n;
    const std::size_t interiorBegin = interior ? std::size_t(r) : 0, interiorEnd = interior ? std::size_t(n - r) : 0;
    std::vector<Sum> totals((std::size_t(n) + 1) * stride);

    auto edge_columns = [&](std::uint8_t* out, std::size_t from, std::size_t to) {
        for (std::size_t x = from; x < to; ++x) {
            const Window w = box_window(coordinate(x), radius, width);
            const std::size_t low = w.empty() ? 0 : std::size_t(w.start.value());
            const std::size_t high = w.empty() ? 0 : std::size_t(w.end.value());
            Lanes a{};
            for (std::size_t k = 0; k < stride; ++k) {
                const auto sum = static_cast<Sum>(totals[high * stride + k] - totals[low * stride + k]);
                a[k] = window_quotient(std::uint32_t{sum}, reciprocals[high - low]);
            }
            loops.put(out, x, finish, a);
        }
    };
    for_each_row(context, first, domain_end(context, first, end), [&](const RowSpan& span) {
        const std::size_t row = std::min(span.row, image.rows() - 1);
        loops.totals(reinterpret_cast<const std::uint8_t*>(image.row_data(row)), std::size_t(n), totals.data());
        std::uint8_t* out = output_row(context, span);
        const std::size_t middle = std::clamp(interiorBegin, span.begin, span.end);
        const std::size_t right = std::clamp(interiorEnd, middle, span.end);
        edge_columns(out, span.begin, middle);
        if (middle < right)
            loops.interior(totals.data(), middle, right, std::size_t(r), window_divisor<Sum>(std::int32_t(2 * r + 1)),
                           finish, out);
        edge_columns(out, right, span.end);
    });
}

// Vertical pass in lanes of type Sum: column sums of the current window,
// moved down the rows of the range; a window one row further down costs one
// add and one subtract per lane, fused with the averaging. The first row of
// a range, or one whose window does not follow the last, sums its window
// afresh, which reads 2 x radius + 1 rows: ranges much shorter than that
// cost more.
template <class V, class Finish, class Sum>
void box_blur_rows_y_in(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using Element = typename V::Element;
    const Gather<Element> image = gather_argument<Element>(context, 0);
    const Int height = constant_argument<Int>(context, 3);
    const Int radius = constant_argument<Int>(context, 4);
    const std::size_t rowLength = context.rowLength();
    const Finish finish = Finish::from(context);
    const BoxRowLoops<V, Finish, Sum> loops;
    // Columns of the range: a part of one row, or whole rows.
    const bool oneRow = first / rowLength == (end - 1) / rowLength;
    const std::size_t firstColumn = oneRow ? first % rowLength : 0;
    const std::size_t count = (oneRow ? (end - 1) % rowLength + 1 : rowLength) - firstColumn;
    std::vector<Sum> sums(count * BoxRowLoops<V, Finish, Sum>::kStride);

    auto row = [&](Int c) {
        return reinterpret_cast<const std::uint8_t*>(image.row_data(std::size_t(c.value()))) + firstColumn * 4;
    };
    auto add_rows = [&](Int from, Int to, bool subtract) {
        for (Int c = from; c < to; ++c) loops.add(sums.data(), row(c), count, subtract);
    };
    Window held{0, 0};  // the rows the sums hold; an empty window holds none
    for_each_row(context, first, end, [&](const RowSpan& span) {
        const Window found = box_window(coordinate(span.row), radius, height);
        const Window w = found.empty() ? Window{0, 0} : found;
        const Int entering = w.end - held.end, leaving = w.start - held.start;
        const bool follows = entering >= 0 && leaving >= 0;
        const auto d = window_divisor<Sum>(w.size().value());
        std::uint8_t* out = output_row(context, span) + firstColumn * 4;
        if (follows && entering == 1 && leaving == 1) {
            loops.slide(sums.data(), row(w.end - 1), row(held.start), count, d, finish, out);
        } else {
            if (follows && entering + leaving <= w.size()) {
                add_rows(held.end, w.end, false);
                add_rows(held.start, w.start, true);
            } else {
                std::fill(sums.begin(), sums.end(), Sum{0});
                add_rows(w.start, w.end, false);
            }
            loops.average(sums.data(), count, d, finish, out);
        }
        held = w;
    });
}

}  // namespace detail

// Horizontal pass over whole rows, in 16-bit lanes where every window is
// short and the interior's size has a short divisor (the edge columns
// divide by float reciprocals).
template <class V, class Finish>
void box_blur_rows_x(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using Element = typename V::Element;
    const Gather<Element> image = gather_argument<Element>(context, 0);
    const Int width = constant_argument<Int>(context, 2);
    const Int radius = constant_argument<Int>(context, 4);
    if (image.rows() == 0 || !detail::fast_extent(width, image.columns()))
        return detail::box_blur_walk<V, Axis::Horizontal, Finish>(context, first, end);
    const std::int64_t n = width.value(), r = radius.value();
    const std::int64_t largest = r < 0 ? 0 : std::min(n, 2 * r + 1);
    const bool interior = r >= 0 && 2 * r + 1 <= n;
    if (largest <= kMaxShortWindow && (!interior || kShortDivisors[std::size_t(2 * r + 1)]))
        return detail::box_blur_rows_x_in<V, Finish, std::uint16_t>(context, first, end);
    detail::box_blur_rows_x_in<V, Finish, std::uint32_t>(context, first, end);
}

// Vertical pass, in 16-bit lanes where every window size of the range, from
// radius + 1 to 2 x radius + 1 rows cut off at the height, has a short
// divisor.
template <class V, class Finish>
void box_blur_rows_y(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using Element = typename V::Element;
    const Gather<Element> image = gather_argument<Element>(context, 0);
    const Int height = constant_argument<Int>(context, 3);
    const Int radius = constant_argument<Int>(context, 4);
    if (!detail::fast_extent(height, image.rows()) || context.rowLength() > image.columns())
        return detail::box_blur_walk<V, Axis::Vertical, Finish>(context, first, end);
    end = detail::domain_end(context, first, end);
    if (first >= end) return;
    const std::int64_t h = height.value(), r = radius.value();
    // Rows past the height (where the output has more) have windows of any size down to 1.
    const bool pastHeight = (end - 1) / context.rowLength() >= std::size_t(h);
    if (r >= 0 && !pastHeight && short_divisors_cover(std::min(r + 1, h), std::min(2 * r + 1, h)))
        return detail::box_blur_rows_y_in<V, Finish, std::uint16_t>(context, first, end);
    detail::box_blur_rows_y_in<V, Finish, std::uint32_t>(context, first, end);
}

template <class V, Axis A, class Finish = BoxOutput<V>>
inline constexpr brook::CpuBody box_blur_rows =
    A == Axis::Horizontal ? &box_blur_rows_x<V, Finish> : &box_blur_rows_y<V, Finish>;

template <KernelId Id, class V, Axis A>
using BoxBlurKernel = Kernel<Id, BoxBlur<V, A>{}, box_blur_rows<V, A>>;

#define CORVEL_BOX_BLUR(name, variant, axis) inline constexpr BoxBlurKernel<KernelId::name, variant, axis> name{};
CORVEL_BOX_BLUR(Abstractionism_Kernel_Blur_X, FourChannelBox, Axis::Horizontal)
CORVEL_BOX_BLUR(ColorEdge_Kernel_Blur_X, FourChannelBox, Axis::Horizontal)
CORVEL_BOX_BLUR(Dreamy_Kernel_Blur_X, FourChannelBox, Axis::Horizontal)
CORVEL_BOX_BLUR(Glow_Kernel_Blur_X, FourChannelBox, Axis::Horizontal)
CORVEL_BOX_BLUR(Abstractionism_Kernel_Blur_Y, FourChannelBox, Axis::Vertical)
CORVEL_BOX_BLUR(ColorEdge_Kernel_Blur_Y, FourChannelBox, Axis::Vertical)
CORVEL_BOX_BLUR(Dreamy_Kernel_Blur_Y, FourChannelBox, Axis::Vertical)
CORVEL_BOX_BLUR(Glow_Kernel_Blur_Y, FourChannelBox, Axis::Vertical)
CORVEL_BOX_BLUR(ColorPainting_Kernel_Blur_X, PackedColourBox, Axis::Horizontal)
CORVEL_BOX_BLUR(PencilSketch2_Kernel_Blur_X, PackedColourBox, Axis::Horizontal)
CORVEL_BOX_BLUR(PenInk_Kernel_Blur_X, PackedColourBox, Axis::Horizontal)
CORVEL_BOX_BLUR(ColorPainting_Kernel_Blur_Y, PackedColourBox, Axis::Vertical)
CORVEL_BOX_BLUR(PencilSketch2_Kernel_Blur_Y, PackedColourBox, Axis::Vertical)
CORVEL_BOX_BLUR(PenInk_Kernel_Blur_Y, PackedColourBox, Axis::Vertical)
CORVEL_BOX_BLUR(ColorPainting_Kernel_GrayBlur_X, PackedGrayBox, Axis::Horizontal)
CORVEL_BOX_BLUR(PencilSketch_Kernel_GrayBlur_X, PackedGrayBox, Axis::Horizontal)
CORVEL_BOX_BLUR(ColorPainting_Kernel_GrayBlur_Y, PackedGrayBox, Axis::Vertical)
CORVEL_BOX_BLUR(PencilSketch_Kernel_GrayBlur_Y, PackedGrayBox, Axis::Vertical)
CORVEL_BOX_BLUR(ChinesePainting_Kernel_Blur_Gray_X, ChannelZeroGrayBox, Axis::Horizontal)
CORVEL_BOX_BLUR(Woodcut_Kernel_GrayBlur_X, ChannelZeroGrayBox, Axis::Horizontal)
CORVEL_BOX_BLUR(ChinesePainting_Kernel_Blur_Gray_Y, ChannelZeroGrayBox, Axis::Vertical)
CORVEL_BOX_BLUR(Woodcut_Kernel_GrayBlur_Y, ChannelZeroGrayBox, Axis::Vertical)
#undef CORVEL_BOX_BLUR

}  // namespace corvel::kernels
