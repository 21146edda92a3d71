// ColorEdge's edge map: per colour channel, the length of the central
// differences across the pixel, capped at 255. The differences are not
// halved, so a step of s in one direction gives s.
//
// The rule is the reference; the row body reads the three rows around a run
// straight from the stream wherever no read needs clamping.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernels/element_types.h"
#include "kernels/frame_interior.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::DByte;
using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// sqrt(gx^2 + gy^2) in single precision, truncated; above 255 it is 255.
template <class D = kernels::Compute>
inline DByte<D> gradient_length(DInt<D> gx, DInt<D> gy) {
    const DFloat<D> m = sqrt_f(to_float(gx) * to_float(gx) + to_float(gy) * to_float(gy));
    return select(m > 255.0f, DByte<D>(255), to_u8(to_int(m)));
}

// The outermost rows and columns are (1, 1, 1, 0); inside, channel 3 is 0.
template <class D = kernels::Compute>
inline void color_edge(DPosition<D> at, DGather<D, Pixel> in, DPixel<D>& out, DInt<D> width, DInt<D> height) {
    using I = DInt<D>;
    when(
        kernels::is_interior<D>(at, width, height),
        [&] {
            const DPixel<D> right = in(at.x + 1, at.y), left = in(at.x - 1, at.y);
            const DPixel<D> down = in(at.x, at.y + 1), up = in(at.x, at.y - 1);
            for (int c = 0; c < 3; ++c)
                out[c] = gradient_length<D>(I(right[c]) - I(left[c]), I(down[c]) - I(up[c]));
            out[3] = 0;
        },
        [&] { out = kernels::pixel_constant<D>(Pixel{{1, 1, 1, 0}}); });
}

CORVEL_RULE_FAMILY(ColorEdge, color_edge);

namespace detail {

inline constexpr Pixel kEdgeBorder{{1, 1, 1, 0}};

inline void color_edge_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    const Gather<Pixel> in = kernels::gather_argument<Pixel>(context, 0);
    const Int width = kernels::constant_argument<Int>(context, 2);
    const Int height = kernels::constant_argument<Int>(context, 3);
    // Interior pixels, columns 1 to width - 2 of rows 1 to height - 2 (in
    // wrapping arithmetic, as the rule tests them), read one pixel beyond
    // themselves; where that stays inside the stream it is read directly.
    const std::int64_t lastColumn = (width - 2).value(), lastRow = (height - 2).value();
    if (lastColumn >= 1 && lastRow >= 1 &&
        (lastColumn + 1 >= std::int64_t(in.columns()) || lastRow + 1 >= std::int64_t(in.rows()))) {
        kernels::cpu_body<&color_edge<kernels::Compute>, kernels::codes_of(kernels::KernelId::ColorEdge_Kernel_Sub)>(context, first,
                                                                                                  end);
        return;
    }
    const std::size_t rowLength = context.rowLength();
    kernels::detail::for_each_row(context, first, end, [&](const kernels::detail::RowSpan& span) {
        const std::size_t rowStart = span.row * rowLength;
        // The interior columns of an interior row; none on the other rows.
        std::size_t begin = span.end, stop = span.end;
        if (kernels::is_interior(Position{1, kernels::coordinate(span.row)}, width, height)) {
            begin = std::clamp<std::size_t>(1, span.begin, span.end);
            stop = std::clamp<std::size_t>(std::size_t(lastColumn + 1), begin, span.end);
        }
        for (std::size_t x = span.begin; x < begin; ++x) kernels::store_output(context, 1, rowStart + x, kEdgeBorder);
        if (begin < stop) {
            const auto* above = reinterpret_cast<const std::uint8_t*>(in.row_data(span.row - 1));
            const auto* here = reinterpret_cast<const std::uint8_t*>(in.row_data(span.row));
            const auto* below = reinterpret_cast<const std::uint8_t*>(in.row_data(span.row + 1));
            auto* out = reinterpret_cast<std::uint8_t*>(context.argument(1).elements) + rowStart * 4;
            for (std::size_t x = begin; x < stop; ++x) {
                for (std::size_t c = 0; c < 3; ++c)
                    out[x * 4 + c] = gradient_length(Int(here[x * 4 + 4 + c]) - Int(here[x * 4 - 4 + c]),
                                                     Int(below[x * 4 + c]) - Int(above[x * 4 + c]));
                out[x * 4 + 3] = 0;
            }
        }
        for (std::size_t x = stop; x < span.end; ++x) kernels::store_output(context, 1, rowStart + x, kEdgeBorder);
    });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::ColorEdge_Kernel_Sub, ColorEdge{}, &detail::color_edge_rows>
    ColorEdge_Kernel_Sub{};

}  // namespace corvel::effects
