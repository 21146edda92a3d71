// The two passes of the weighted blur on a padded image. Each output pixel of
// the frame proper is the weighted sum of 2r + 1 pixels along one axis divided
// by that column's (or row's) divisor; every border pixel becomes 0.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"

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
// the taps' weighted channels are added into per-channel sums, and each run
// of outputs that shares a divisor is then divided as a whole. Unsigned
// 32-bit sums wrap exactly as Int does, so the order in which the taps are
// added does not matter. The bodies apply when r, width and height are whole
// numbers small enough to be exact as floats and the image holds every pixel
// a tap reads, so no coordinate needs clamping; any other launch runs the
// rule.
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

// sums[k] = the sum over taps t of weights[t] x sources[t][k], for k below
// `channels`, with an odd count of taps. The centre tap starts the sums, and
// each pass over them adds the pair of taps mirrored about it: a weight times
// the two channels' sum when the pair's weights are equal, as a symmetric
// kernel has them, which halves the products. (Sums held in registers across
// a variable count of taps lead GCC to unroll and jam the loops instead of
// vectorising them.)
[[gnu::always_inline]] inline void tap_sums_impl(const std::uint8_t* const* sources, const std::uint32_t* weights,
                                                 std::size_t taps, std::size_t channels, std::uint32_t* sums) {
    const std::size_t centre = taps / 2;
    for (std::size_t k = 0; k < channels; ++k) sums[k] = weights[centre] * sources[centre][k];
    for (std::size_t t = 0; t < centre; ++t) {
        const std::uint8_t *a = sources[t], *b = sources[taps - 1 - t];
        const std::uint32_t wa = weights[t], wb = weights[taps - 1 - t];
        if (wa == wb)
            for (std::size_t k = 0; k < channels; ++k) sums[k] += wa * (std::uint32_t{a[k]} + b[k]);
        else
            for (std::size_t k = 0; k < channels; ++k) sums[k] += wa * a[k] + wb * b[k];
    }
}
CORVEL_SIMD_CLONES(tap_sums, tap_sums_impl,
                   (const std::uint8_t* const* sources, const std::uint32_t* weights, std::size_t taps,
                    std::size_t channels, std::uint32_t* sums),
                   (sources, weights, taps, channels, sums))

// The low 8 bits of Int(sum) / d for a fixed d and sums below 2^22 in
// magnitude, in float: trunc(sum x m), with m the float at or above
// (1 + 2^-30) / |d| and the sign of d. Then 1 < m x |d| < 1 + 2^-23 + 2^-29,
// and with the product's rounding |sum| x |m| lies between |sum / d| and
// |sum / d| x (1 + 2^-22): below the next integer, which a quotient that is
// no integer lies at least 1 / |d| below, and never below the quotient's
// integer part, a float the product cannot round past. A divisor of 0
// multiplies by 0, as Int division gives 0.
class NarrowQuotient {
public:
    static constexpr std::int64_t kSumLimit = std::int64_t{1} << 22;

    explicit NarrowQuotient(Int d) : multiplier_(multiplier(d)) {}

    std::uint8_t operator()(std::uint32_t sum) const {
        const float q = static_cast<float>(static_cast<std::int32_t>(sum)) * multiplier_;
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(q));
    }

private:
    static float multiplier(Int d) {
        if (d == 0) return 0.0f;
        const double bound = (1.0 + 0x1p-30) / std::fabs(double(d.value()));
        float m = static_cast<float>(bound);
        if (double(m) < bound) m = std::nextafter(m, INFINITY);
        return d < 0 ? -m : m;
    }

    float multiplier_;
};

// out[k] = q(sums[k]) for k below n.
template <class Quotient>
[[gnu::always_inline]] inline void quotients_impl(const std::uint32_t* sums, std::size_t n, Quotient q,
                                                  std::uint8_t* out) {
    for (std::size_t k = 0; k < n; ++k) out[k] = q(sums[k]);
}
CORVEL_SIMD_CLONES(quotients, quotients_impl<NarrowQuotient>,
                   (const std::uint32_t* sums, std::size_t n, NarrowQuotient q, std::uint8_t* out),
                   (sums, n, q, out))
CORVEL_SIMD_CLONES(quotients, quotients_impl<ByteQuotient>,
                   (const std::uint32_t* sums, std::size_t n, ByteQuotient q, std::uint8_t* out),
                   (sums, n, q, out))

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
    const std::size_t radius = frame->radius, taps = 2 * radius + 1;
    std::vector<std::uint32_t> tapWeights(taps);
    std::int64_t weightMagnitude = 0;
    for (std::size_t i = 0; i < taps; ++i) {
        const Int w = weights(Int(static_cast<std::int32_t>(i)));
        tapWeights[i] = static_cast<std::uint32_t>(w.value());
        weightMagnitude += std::abs(std::int64_t{w.value()});
    }
    // The divisor the rule reads for the outputs in column or row `at`.
    const auto divisor = [&](std::size_t at) { return divisors(to_float(static_cast<std::int32_t>(at)) - r); };

    const auto blur_rows = [&]<class Quotient>(std::type_identity<Quotient>) {
        // Horizontally, the columns of the frame proper fall into runs of
        // equal divisors; column x lies in runs[runOf[x - r]].
        struct Run {
            std::size_t end;
            Int divisor;
            Quotient quotient;
        };
        std::vector<Run> runs;
        std::vector<std::size_t> runOf;
        if constexpr (Horizontal) {
            runOf.resize(frame->width);
            for (std::size_t x = radius; x < frame->width + radius; ++x) {
                const Int d = divisor(x);
                if (runs.empty() || runs.back().divisor != d) runs.push_back({x, d, Quotient(d)});
                runs.back().end = x + 1;
                runOf[x - radius] = runs.size() - 1;
            }
        }

        constexpr std::size_t kRun = 256;  // pixels summed at once; their sums stay in the first-level cache
        std::array<std::uint32_t, 4 * kRun> sums;
        std::vector<const std::uint8_t*> sources(taps);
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
                const std::size_t x1 = std::min(x0 + kRun, to);
                // Tap i of the output at (x, y) reads (x - r + i, y), or (x, y - r + i).
                for (std::size_t i = 0; i < taps; ++i)
                    sources[i] = reinterpret_cast<const std::uint8_t*>(
                                     image.row_data(Horizontal ? y : y - radius + i)) +
                                 4 * (Horizontal ? x0 - radius + i : x0);
                tap_sums(sources.data(), tapWeights.data(), taps, 4 * (x1 - x0), sums.data());
                if constexpr (Horizontal) {
                    for (std::size_t a = x0, i = runOf[x0 - radius]; a < x1; ++i) {
                        const std::size_t b = std::min(runs[i].end, x1);
                        quotients(sums.data() + 4 * (a - x0), 4 * (b - a), runs[i].quotient, out + 4 * a);
                        a = b;
                    }
                } else {
                    quotients(sums.data(), 4 * (x1 - x0), Quotient(divisor(y)), out + 4 * x0);
                }
            }
        });
    };
    // Every sum of 8-bit channels stays below the narrow quotient's limit
    // when the weights' magnitudes do, divided by 255.
    if (weightMagnitude * 255 < NarrowQuotient::kSumLimit)
        blur_rows(std::type_identity<NarrowQuotient>{});
    else
        blur_rows(std::type_identity<ByteQuotient>{});
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::GaussianBlur_Kernel_X, GaussianBlurX{},
                                 &detail::weighted_pass_rows<true>>
    GaussianBlur_Kernel_X{};
inline constexpr kernels::Kernel<kernels::KernelId::GaussianBlur_Kernel_Y, GaussianBlurY{},
                                 &detail::weighted_pass_rows<false>>
    GaussianBlur_Kernel_Y{};

}  // namespace corvel::effects
