// ColorEdge's edge map: per colour channel, the length of the central
// differences across the pixel, capped at 255. The differences are not
// halved, so a step of s in one direction gives s.
//
// The rule is the reference; the row body reads the three rows around a run
// straight from the stream wherever no read needs clamping, in a plain loop
// compiled for each instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/element_types.h"
#include "kernels/frame_interior.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"
#include "kernels/row_loops.h"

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

using kernels::word_channel;

// gradient_length(gx, gy) from gx^2 + gy^2 for channel differences (at most
// 2 x 255^2), without a square root: such a sum is exact in float, and the
// float root of a non-square integer below 361^2 lies further below the next
// integer (more than 1 / 722) than its rounding error (2^-16), so it
// truncates to the integer square root, found here bit by bit. It stops at
// 255, where the rule caps the length.
[[gnu::always_inline]] inline Int capped_root(Int squaredLength) {
    Int root = 0;
#pragma GCC unroll 8
    for (int k = 7; k >= 0; --k) {
        const Int trial = root + (1 << k);
        root = trial * trial <= squaredLength ? trial : root;
    }
    return root;
}

// The edge map of n interior pixels from the rows above, at and below them,
// each from the pixel left of the first.
[[gnu::always_inline]] inline void color_edge_impl(const std::uint32_t* above, const std::uint32_t* here,
                                                   const std::uint32_t* below, std::uint32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t word = 0;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            const Int gx = word_channel(here[i + 2], c) - word_channel(here[i], c);
            const Int gy = word_channel(below[i + 1], c) - word_channel(above[i + 1], c);
            word |= kernels::word_of(capped_root(gx * gx + gy * gy)) << (8 * c);
        }
        out[i] = word;
    }
}
CORVEL_SIMD_CLONES(color_edge_loop, color_edge_impl,
                   (const std::uint32_t* above, const std::uint32_t* here, const std::uint32_t* below,
                    std::uint32_t* out, std::size_t n),
                   (above, here, below, out, n))

inline void color_edge_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const Gather<Pixel> in = kernels::gather_argument<Pixel>(context, 0);
    const std::size_t rowLength = context.rowLength();
    kernels::for_each_interior_run(
        context, first, end, kernels::constant_argument<Int>(context, 2), kernels::constant_argument<Int>(context, 3),
        in.columns(), in.rows(),
        kernels::cpu_body<&color_edge<kernels::Compute>, kernels::codes_of(kernels::KernelId::ColorEdge_Kernel_Sub)>,
        [&](std::size_t row, std::size_t begin, std::size_t stop) {
            color_edge_loop(kernels::gather_row<std::uint32_t>(in, row - 1) + begin - 1, kernels::gather_row<std::uint32_t>(in, row) + begin - 1,
                            kernels::gather_row<std::uint32_t>(in, row + 1) + begin - 1,
                            kernels::output_run<std::uint32_t>(context, 1, row * rowLength + begin), stop - begin);
        });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::ColorEdge_Kernel_Sub, ColorEdge{}, &detail::color_edge_rows>
    ColorEdge_Kernel_Sub{};

}  // namespace corvel::effects
