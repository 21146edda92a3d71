// The separable box blur many effects share: each pass averages a window of
// 2 x radius + 1 elements along one axis, cut off at the frame edge, so the
// divisor is the number of elements inside. Four variants differ only in the
// stream kind and the channels they average; one rule per variant and axis
// serves every kernel name of the variant.
//
// The rule sums its window directly and is the reference. The row bodies
// compute the same sums with running totals, so their cost does not grow
// with the radius: window sums are 32-bit wrapping integers, and adding the
// elements that enter and subtracting those that leave gives exactly the
// direct sum.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <vector>

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::kernels {

enum class Axis { Horizontal, Vertical };

// Per-channel sums or averages of a window; a variant uses its first kLanes.
template <class D>
using LanesOf = std::array<DInt<D>, 4>;
using Lanes = LanesOf<Compute>;

// Variants: which channels of an element are summed, and how the averages
// become the output element. Both take the values of any domain.
struct FourChannelBox {
    using Element = Pixel;
    static constexpr int kLanes = 4;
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

// Each window sum divided by the window size, as Int division computes it.
template <class V>
Lanes averages(const Lanes& sums, const WindowDivisor& divisor) {
    Lanes a{};
    for (int k = 0; k < V::kLanes; ++k) a[k] = divisor.divide(sums[k]);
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
    static BoxOutput from(const brt::KernelContext&) { return {}; }
    typename V::Element operator()(const Lanes& a) const { return V::output(a); }
};

namespace detail {

template <class V, class Finish>
void store_span(const brt::KernelContext& context, const RowSpan& span, std::size_t x, const Finish& finish,
                const Lanes& a) {
    const std::size_t i = span.row * context.rowLength() + x;
    if (context.inDomain(i)) store_output(context, 1, i, finish(a));
}


}  // namespace detail

// Horizontal pass over whole rows: per row a table of running totals
// P(k) = sum of the first k elements, so a window sums to P(end) - P(start).
// Columns past the stream repeat its last element, as the clamped gather does.
template <class V, class Finish>
void box_blur_rows_x(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Gather<typename V::Element> image = gather_argument<typename V::Element>(context, 0);
    const Int width = constant_argument<Int>(context, 2);
    const Int radius = constant_argument<Int>(context, 4);
    const Finish finish = Finish::from(context);
    const std::size_t columns = image.columns();
    const Int stored = coordinate(columns);
    const std::size_t tableLength = static_cast<std::size_t>(clamp(width, 0, stored).value());
    std::vector<Lanes> totals(tableLength + 1);

    detail::for_each_row(context, first, end, [&](const detail::RowSpan& span) {
        if (image.rows() == 0 || columns == 0) {
            for (std::size_t x = span.begin; x < span.end; ++x) detail::store_span<V>(context, span, x, finish, {});
            return;
        }
        const std::size_t row = std::min(span.row, image.rows() - 1);
        for (std::size_t c = 0; c < tableLength; ++c) {
            const Lanes v = V::lanes(image.element(c, row));
            for (int k = 0; k < V::kLanes; ++k) totals[c + 1][k] = totals[c][k] + v[k];
        }
        const Lanes last = V::lanes(image.element(columns - 1, row));
        const Int tableEnd = coordinate(tableLength);
        auto total = [&](Int k) {
            if (k <= tableEnd) return totals[static_cast<std::size_t>(k.value())];
            Lanes t = totals[columns];
            for (int lane = 0; lane < V::kLanes; ++lane) t[lane] += (k - stored) * last[lane];
            return t;
        };
        WindowDivisor divisor(0);
        Int n = 0;
        for (std::size_t x = span.begin; x < span.end; ++x) {
            const Window w = box_window(coordinate(x), radius, width);
            Lanes sums{};
            if (!w.empty()) {
                const Lanes high = total(w.end), low = total(w.start);
                for (int k = 0; k < V::kLanes; ++k) sums[k] = high[k] - low[k];
            }
            // Inside the frame every window has the same size.
            if (w.size() != n) divisor = WindowDivisor(n = w.size());
            detail::store_span<V>(context, span, x, finish, averages<V>(sums, divisor));
        }
    });
}

// Vertical pass: column sums of the current window, moved down the rows of
// the range by adding the rows that enter and subtracting those that leave.
// The first row of a range sums its window directly. Rows past the stream
// repeat its last row, so they enter as a multiple of it.
template <class V, class Finish>
void box_blur_rows_y(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using Element = typename V::Element;
    const Gather<Element> image = gather_argument<Element>(context, 0);
    const Int height = constant_argument<Int>(context, 3);
    const Int radius = constant_argument<Int>(context, 4);
    const Finish finish = Finish::from(context);
    const std::size_t rowLength = context.rowLength();
    const std::size_t columns = image.columns();
    const Int rows = coordinate(image.rows());

    if (first >= end) return;

    // Columns of the range: a part of one row, or whole rows.
    const bool oneRow = first / rowLength == (end - 1) / rowLength;
    const std::size_t firstColumn = oneRow ? first % rowLength : 0;
    const std::size_t stop = oneRow ? (end - 1) % rowLength + 1 : rowLength;
    std::vector<Lanes> sums(stop - firstColumn);

    // Adds `times` x the lanes of input row `row` to the column sums.
    auto add_row = [&](std::size_t row, Int times) {
        const std::size_t direct = std::min(stop, columns);
        for (std::size_t x = firstColumn; x < direct; ++x) {
            const Lanes v = V::lanes(image.element(x, row));
            for (int k = 0; k < V::kLanes; ++k) sums[x - firstColumn][k] += v[k] * times;
        }
        const Lanes v = V::lanes(image.element(columns - 1, row));
        for (std::size_t x = std::max(firstColumn, columns); x < stop; ++x)
            for (int k = 0; k < V::kLanes; ++k) sums[x - firstColumn][k] += v[k] * times;
    };
    // Adds (sign = 1) or subtracts (sign = -1) the rows [a, b) of the frame.
    auto add_rows = [&](Int a, Int b, Int sign) {
        for (Int c = a; c < min(b, rows); ++c) add_row(static_cast<std::size_t>(c.value()), sign);
        const Int repeats = b - max(a, rows);
        if (repeats > 0) add_row(static_cast<std::size_t>((rows - 1).value()), repeats * sign);
    };

    const bool emptyImage = rows == 0 || columns == 0;
    Window previous{0, 0};
    bool running = false;
    detail::for_each_row(context, first, end, [&](const detail::RowSpan& span) {
        const Window w = box_window(coordinate(span.row), radius, height);
        if (w.empty() || emptyImage) {
            for (std::size_t x = span.begin; x < span.end; ++x) detail::store_span<V>(context, span, x, finish, {});
            running = false;
            return;
        }
        if (running && previous.start <= w.start && previous.end <= w.end) {
            add_rows(previous.end, w.end, 1);
            add_rows(previous.start, w.start, -1);
        } else {
            std::fill(sums.begin(), sums.end(), Lanes{});
            add_rows(w.start, w.end, 1);
        }
        previous = w;
        running = true;
        const WindowDivisor divisor(w.size());
        for (std::size_t x = span.begin; x < span.end; ++x)
            detail::store_span<V>(context, span, x, finish, averages<V>(sums[x - firstColumn], divisor));
    });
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
