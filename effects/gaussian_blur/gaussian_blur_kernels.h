// The two passes of the weighted blur on a padded image. Each output pixel of
// the frame proper is the weighted sum of 2r + 1 pixels along one axis divided
// by that column's (or row's) divisor; every border pixel becomes 0.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// Weighted sum of the 2r + 1 pixels from `start` along one axis: step (1, 0)
// for the horizontal pass, (0, 1) for the vertical one.
template <class D>
inline void weighted_pass(DPosition<D> at, const DGather<D, Pixel>& image, DPixel<D>& out, const DGather<D, Int>& weights,
                   const DGather<D, Int>& divisors, DFloat<D> r, DFloat<D> width, DFloat<D> height, bool horizontal) {
    using I = DInt<D>;
    using F = DFloat<D>;
    const F x = to_float(at.x);
    const F y = to_float(at.y);
    when(
        !(x >= r && y >= r && x < width + r && y < height + r), [&] { out = DPixel<D>{}; },
        [&] {
            I sum[4] = {0, 0, 0, 0};
            I c = to_int((horizontal ? x : y) - r);
            I i = 0;
            while_loop([&] { return to_float(i) < r * 2.0f + 1.0f; },
                       [&] {
                           const DPixel<D> p = horizontal ? image(c, at.y) : image(at.x, c);
                           const I w = weights(i);
                           for (int n = 0; n < 4; ++n) sum[n] += w * I(p[n]);
                           ++c;
                           ++i;
                       });
            const I d = divisors((horizontal ? x : y) - r);
            for (int n = 0; n < 4; ++n) out[n] = to_u8(sum[n] / d);
        });
}

template <class D>
inline void gaussian_blur_x(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DGather<D, Int> weights,
                     DGather<D, Int> columnDivisors, DFloat<D> r, DFloat<D> width, DFloat<D> height) {
    weighted_pass<D>(at, image, out, weights, columnDivisors, r, width, height, true);
}

template <class D>
inline void gaussian_blur_y(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DGather<D, Int> weights,
                     DGather<D, Int> rowDivisors, DFloat<D> r, DFloat<D> width, DFloat<D> height) {
    weighted_pass<D>(at, image, out, weights, rowDivisors, r, width, height, false);
}

CORVEL_RULE_FAMILY(GaussianBlurX, gaussian_blur_x);
CORVEL_RULE_FAMILY(GaussianBlurY, gaussian_blur_y);

// The row bodies compute the same sums for a run of a row's outputs at once:
// each tap adds its weight times every channel of the run's pixels to
// per-channel sums, a loop the compiler vectorises. Unsigned 32-bit sums wrap
// exactly as Int does. They apply when r, width and height are whole numbers
// small enough to be exact as floats and the image holds every pixel a tap
// reads, so no coordinate needs clamping; any other launch runs the rule.
namespace detail {

// The padded frame of a launch, its constants as whole numbers.
struct PaddedFrame {
    std::size_t radius, width, height;
};

inline std::optional<PaddedFrame> padded_frame(const Gather<Pixel>& image, float r, float width, float height) {
    // Below 2^24 every position, tap index and bound is exact as a float, so
    // the rule's float tests and coordinates are the integer ones.
    constexpr float kExact = 16777216.0f;
    const auto whole = [&](float f) { return f >= 0.0f && f < kExact && floor_f(f) == f; };
    if (!whole(r) || !whole(width) || !whole(height)) return std::nullopt;
    const PaddedFrame frame{std::size_t(r), std::size_t(width), std::size_t(height)};
    const std::size_t columns = frame.width + 2 * frame.radius, rows = frame.height + 2 * frame.radius;
    if (columns >= std::size_t(kExact) || rows >= std::size_t(kExact)) return std::nullopt;
    if (image.columns() < columns || image.rows() < rows) return std::nullopt;
    return frame;
}

// A tap's 32-bit weight as its 16-bit halves. weight x v, for v < 2^8, is
// low x v + (high x v) << 16, of which the second term keeps only the low 16
// bits of high x v: products of 16-bit values, which vector units multiply
// directly.
struct TapWeight {
    std::uint16_t low, high;
    explicit TapWeight(Int w)
        : low(static_cast<std::uint16_t>(w.value() & 0xFFFF)),
          high(static_cast<std::uint16_t>((w.value() >> 16) & 0xFFFF)) {}
};

// sums[k] += weight x source[k] over the channels of a run of pixels.
inline void add_tap(std::uint32_t* sums, const std::uint8_t* source, std::size_t channels, TapWeight weight) {
    for (std::size_t k = 0; k < channels; ++k) sums[k] += std::uint32_t{weight.low} * std::uint32_t{source[k]};
    if (weight.high == 0) return;
    for (std::size_t k = 0; k < channels; ++k)
        sums[k] += std::uint32_t{static_cast<std::uint16_t>(weight.high * source[k])} << 16;
}

template <bool Horizontal>
void weighted_pass_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using kernels::KernelId;
    constexpr auto rule = Horizontal ? &gaussian_blur_x<kernels::Compute> : &gaussian_blur_y<kernels::Compute>;
    constexpr kernels::Codes codes =
        kernels::codes_of(Horizontal ? KernelId::GaussianBlur_Kernel_X : KernelId::GaussianBlur_Kernel_Y);
    const Gather<Pixel> image = kernels::gather_argument<Pixel>(context, 0);
    const float r = kernels::constant_argument<float>(context, 4);
    const std::optional<PaddedFrame> frame = padded_frame(image, r, kernels::constant_argument<float>(context, 5),
                                                          kernels::constant_argument<float>(context, 6));
    if (!frame || (first < end && !context.inDomain(end - 1))) {
        kernels::cpu_body<rule, codes>(context, first, end);
        return;
    }
    const Gather<Int> weights = kernels::gather_argument<Int>(context, 2);
    const Gather<Int> divisors = kernels::gather_argument<Int>(context, 3);
    const std::size_t radius = frame->radius;
    std::vector<TapWeight> tapWeights;
    for (std::int32_t i = 0; i < std::int32_t(2 * radius + 1); ++i) tapWeights.emplace_back(weights(Int(i)));
    // The quotient of the outputs in column or row `at`, with the divisor the rule reads.
    const auto quotient = [&](std::size_t at) {
        return ByteQuotient(divisors(to_float(static_cast<std::int32_t>(at)) - r));
    };
    std::vector<ByteQuotient> columnQuotients;
    if constexpr (Horizontal)
        for (std::size_t x = radius; x < frame->width + radius; ++x) columnQuotients.push_back(quotient(x));

    constexpr std::size_t kRun = 256;  // pixels summed at once; their sums stay in the first-level cache
    std::array<std::uint32_t, 4 * kRun> sums;
    kernels::detail::for_each_row(context, first, end, [&](const kernels::detail::RowSpan& span) {
        const std::size_t y = span.row, rowStart = y * context.rowLength();
        auto* out = reinterpret_cast<std::uint8_t*>(context.argument(1).elements) + 4 * rowStart;
        // The outputs of the frame proper in this span: [from, to).
        const std::size_t from = std::max(span.begin, radius), to = std::min(span.end, frame->width + radius);
        if (y < radius || y >= frame->height + radius || from >= to) {
            std::fill(out + 4 * span.begin, out + 4 * span.end, 0);
            return;
        }
        std::fill(out + 4 * span.begin, out + 4 * from, 0);
        std::fill(out + 4 * to, out + 4 * span.end, 0);
        for (std::size_t x0 = from; x0 < to; x0 += kRun) {
            const std::size_t n = std::min(kRun, to - x0);
            std::fill_n(sums.begin(), 4 * n, 0u);
            for (std::size_t i = 0; i < tapWeights.size(); ++i) {
                // Tap i of the output at (x0, y) reads (x0 - r + i, y), or (x0, y - r + i).
                const std::size_t column = Horizontal ? x0 - radius + i : x0;
                const std::size_t row = Horizontal ? y : y - radius + i;
                const auto* source = reinterpret_cast<const std::uint8_t*>(image.row_data(row)) + 4 * column;
                add_tap(sums.data(), source, 4 * n, tapWeights[i]);
            }
            std::uint8_t* pixels = out + 4 * x0;
            if constexpr (Horizontal) {
                const ByteQuotient* q = &columnQuotients[x0 - radius];
                for (std::size_t p = 0; p < n; ++p)
                    for (std::size_t c = 0; c < 4; ++c) pixels[4 * p + c] = q[p](sums[4 * p + c]);
            } else {
                const ByteQuotient q = quotient(y);
                for (std::size_t k = 0; k < 4 * n; ++k) pixels[k] = q(sums[k]);
            }
        }
    });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::GaussianBlur_Kernel_X, GaussianBlurX{},
                                 &detail::weighted_pass_rows<true>>
    GaussianBlur_Kernel_X{};
inline constexpr kernels::Kernel<kernels::KernelId::GaussianBlur_Kernel_Y, GaussianBlurY{},
                                 &detail::weighted_pass_rows<false>>
    GaussianBlur_Kernel_Y{};

}  // namespace corvel::effects
