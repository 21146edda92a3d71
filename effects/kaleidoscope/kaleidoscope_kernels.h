// Mirror wedges: each output pixel's polar angle around the frame centre is
// folded into the first of 2 x segments wedges (odd wedges mirrored), and the
// input is sampled at that angle and distance around the host's centre, with
// the input tiling the plane.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/angles.h"
#include "kernels/bilinear_sampler.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"

namespace corvel::effects {

using kernels::DBool;
using kernels::DDouble;
using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DInt64;
using kernels::DPixel;
using kernels::DPosition;
using kernels::kPi;
using kernels::kTwoPi;
using kernels::Pixel;
using kernels::Position;

// Adds 2 pi, one single-precision addition at a time, while theta <= 0. An
// angle that one addition no longer changes (too large, or infinite) is left
// as it is; NaN fails the test at once.
inline float turn_positive_stepwise(float theta) {
    while (theta <= 0.0f) {
        const float next = theta + kTwoPi;
        if (next == theta) break;
        theta = next;
    }
    return theta;
}

namespace detail {
// Where |theta| >= 16 the exact sum theta + 2 pi never falls halfway between
// two floats, so while the sums stay in theta's binade every addition moves
// theta by the same amount. Takes all those additions at once, exactly, in
// units of 2^-21 (the last bit of 2 pi); below 2^27 every value is a whole
// number of units that fits 64 bits, and above it an addition is lost anyway.
// Scaling a double by a power of two is exact here, and the binade's
// exponent is that of the float's bits (a normal number).
template <class D>
inline DFloat<D> skip_equal_turns(DFloat<D> theta) {
    using F = DFloat<D>;
    using L = DInt64<D>;
    const F magnitude = -theta;
    F result = theta;
    when(magnitude >= 16.0f && magnitude < 134217728.0f, [&] {
        const auto units = [](const F& v) { return truncate_to_int64(to_double(v) * DDouble<D>(0x1p21)); };
        const L a = units(magnitude);
        const L turn = units(F(kTwoPi));
        const DInt<D> exponent = ((float_bits(magnitude) >> 23) & 255) - 127;
        const L binadeFloor = shift_left(L(1), exponent + 21);
        when(!(a - turn < binadeFloor), [&] {
            const L step = a - units(-(theta + kTwoPi));
            const L additions = (a - turn - binadeFloor) / step + 1;
            result = -narrow_to_float(to_double(a - additions * step) * DDouble<D>(0x1p-21));
        });
    });
    return result;
}
}  // namespace detail

// The same result as turn_positive_stepwise in a few dozen steps for any
// angle, so that a large angleOffset costs no more than a small one.
template <class D = kernels::Compute>
inline DFloat<D> turn_positive(DFloat<D> theta) {
    DBool<D> stuck = false;
    while_loop([&] { return theta <= 0.0f && !stuck; },
               [&] {
                   const DFloat<D> next = theta + kTwoPi;
                   stuck = next == theta;
                   theta = select(stuck, theta, detail::skip_equal_turns<D>(next));
               });
    return theta;
}

template <class D>
inline void kaleidoscope(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DInt<D> width, DInt<D> height,
                  DFloat<D> angleOffset, DFloat<D> segments, DInt<D> centerX, DInt<D> centerY) {
    using F = DFloat<D>;
    const F wedge = kPi / segments;
    const F dx = to_float(at.x) - to_float(width) / 2.0f;
    const F dy = to_float(at.y) - to_float(height) / 2.0f;
    F sx = to_float(centerX);
    F sy = to_float(centerY);
    when(!(dx == 0.0f && dy == 0.0f), [&] {
        const F rho = sqrt_f(dx * dx + dy * dy);
        F theta = acos_f(dx / rho);
        when(dy < 0.0f, [&] { theta = -theta; });
        theta = turn_positive<D>(theta - angleOffset);
        const DInt<D> k = to_int(theta / wedge);
        const F folded = select((k & 1) != 0, (to_float(k) + 1.0f) * wedge - theta, theta - to_float(k) * wedge);
        sx = rho * cos_f(folded) + to_float(centerX);
        sy = rho * sin_f(folded) + to_float(centerY);
    });
    out = kernels::sample_bilinear<D>(
        image, kernels::wrapped_sample_point<D>(kernels::to_fixed(sx), kernels::to_fixed(sy), width, height), width,
        height);
}

CORVEL_RULE_FAMILY(Kaleidoscope, kaleidoscope);

namespace detail {

inline constexpr brook::CpuBody kaleidoscope_rule_body =
    kernels::cpu_body<&kaleidoscope<kernels::Compute>, kernels::codes_of(kernels::KernelId::Kaleidoscope_Kernel)>;

// Columns the row body maps at a time, sampled kBlendBlock at a time. The
// mapping's steps cost something per block besides their cost per column
// (loop set-up, the searches for unsettled lanes): with blocks of 128
// columns a 1080p frame took a fifth longer than with these, two to a row,
// whose arrays take some 56 kB of stack.
inline constexpr std::size_t kWedgeBlock = 8 * kernels::kBlendBlock;

// What the pixels of one row share in the mapping.
struct WedgeRow {
    float halfWidth, dy, dySquared, angleOffset, wedge, centerX, centerY;
};

// Each step of the mapping is a loop over a block of columns; the
// transcendental functions take their lane-wise estimates, and the library
// function where an estimate leaves the float open (kernels/angles.h).

// The distances from the frame centre and the arc cosines of columns
// [first, first + n) of a row, n <= kWedgeBlock; the row mirrored about the
// centre (-dy) has the same.
[[gnu::always_inline]] inline void wedge_polar(const WedgeRow& row, Int first, std::size_t n, float* dx, float* rho,
                                               float* angle) {
    namespace lanes = kernels::lanes;
    float u[kWedgeBlock];
    double root[kWedgeBlock];
    bool settled[kWedgeBlock] = {};
    for (std::size_t i = 0; i < n; ++i) {
        dx[i] = to_float(first + Int(std::int32_t(i))) - row.halfWidth;
        rho[i] = dx[i] * dx[i] + row.dySquared;
    }
    lanes::square_roots(rho, n);
    for (std::size_t i = 0; i < n; ++i) {
        u[i] = dx[i] / rho[i];
        root[i] = lanes::acos_radicand(u[i]);
    }
    lanes::square_roots(root, n);
    for (std::size_t i = 0; i < n; ++i) angle[i] = lanes::acos_of(u[i], root[i], settled[i]);
    lanes::for_each_unsettled(settled, n, [&](std::size_t i) { angle[i] = acos_f(u[i]); });
}

// The 16.16 source points of the row at dy from its polar coordinates. The
// angle is turned positive by at most two additions of 2 pi when it starts
// above -9 (no addition then fails to move it, nor does one start from below
// -16); other angles take the rule's loop. Where a select would pick between
// two float results, both are stored first: the compiler would otherwise
// compute one of them under a branch, which it does not vectorise.
[[gnu::always_inline]] inline void wedge_points(const WedgeRow& row, float dy, const float* dx, const float* rho,
                                                const float* angle, std::size_t n, std::int32_t* xs,
                                                std::int32_t* ys) {
    namespace lanes = kernels::lanes;
    float theta[kWedgeBlock], turned[kWedgeBlock], mirrored[kWedgeBlock], sine[kWedgeBlock], cosine[kWedgeBlock];
    std::int32_t wedgeIndex[kWedgeBlock];
    bool settled[kWedgeBlock] = {};
    const float sign = dy < 0.0f ? -1.0f : 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        // Adding 0 leaves an angle above 0, or NaN, as it is.
        theta[i] = sign * angle[i] - row.angleOffset;
        const float t = theta[i] + select(theta[i] <= 0.0f, kTwoPi, 0.0f);
        turned[i] = t + select(t <= 0.0f, kTwoPi, 0.0f);
        settled[i] = theta[i] > -9.0f;
    }
    lanes::for_each_unsettled(settled, n, [&](std::size_t i) { turned[i] = turn_positive(theta[i]); });
    for (std::size_t i = 0; i < n; ++i) {
        const Int k = to_int(turned[i] / row.wedge);
        wedgeIndex[i] = k.value();
        mirrored[i] = (to_float(k) + 1.0f) * row.wedge - turned[i];
        theta[i] = turned[i] - to_float(k) * row.wedge;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float odd = mirrored[i], even = theta[i];
        theta[i] = (wedgeIndex[i] & 1) != 0 ? odd : even;
        settled[i] = lanes::sine_cosine_of(theta[i], sine[i], cosine[i]);
    }
    lanes::for_each_unsettled(settled, n, [&](std::size_t i) {
        sine[i] = sin_f(theta[i]);
        cosine[i] = cos_f(theta[i]);
    });
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = kernels::to_fixed(rho[i] * cosine[i] + row.centerX).value();
        ys[i] = kernels::to_fixed(rho[i] * sine[i] + row.centerY).value();
    }
    // The frame centre reads the host's centre.
    if (dy == 0.0f)
        for (std::size_t i = 0; i < n; ++i)
            if (dx[i] == 0.0f) {
                xs[i] = kernels::to_fixed(row.centerX).value();
                ys[i] = kernels::to_fixed(row.centerY).value();
            }
}

// The image sampled at n <= kWedgeBlock points, wrapped into the frame,
// whose extents are the image's.
[[gnu::always_inline]] inline void sample_wrapped(const kernels::Gather<Pixel>& image, const std::int32_t* xs,
                                                  const std::int32_t* ys, std::size_t n, std::uint32_t* out) {
    std::int32_t columns[kWedgeBlock], rows[kWedgeBlock], columnFractions[kWedgeBlock], rowFractions[kWedgeBlock];
    const Int width = kernels::coordinate(image.columns()), height = kernels::coordinate(image.rows());
    bool settled[kWedgeBlock] = {};
    if (width < 32768 && height < 32768)
        for (std::size_t i = 0; i < n; ++i)
            settled[i] = kernels::wrap_fixed_lane(xs[i], width, columns[i], columnFractions[i]) &
                         kernels::wrap_fixed_lane(ys[i], height, rows[i], rowFractions[i]);
    kernels::lanes::for_each_unsettled(settled, n, [&](std::size_t i) {
        const kernels::SamplePoint p = kernels::wrapped_sample_point(xs[i], ys[i], width, height);
        columns[i] = p.column.value();
        rows[i] = p.row.value();
        columnFractions[i] = p.columnFraction.value();
        rowFractions[i] = p.rowFraction.value();
    });
    for (std::size_t i = 0; i < n; i += kernels::kBlendBlock)
        kernels::sample_block_inside(image, columns + i, rows + i, columnFractions + i, rowFractions + i,
                                     std::min(kernels::kBlendBlock, n - i), out + i);
}

// Columns [first, first + n) of the row into out, and of the row mirrored
// about the frame centre into mirrorOut when that is not null.
[[gnu::always_inline]] inline void wedge_block_impl(const WedgeRow& row, const kernels::Gather<Pixel>& image, Int first,
                                                    std::size_t n, std::uint32_t* out, std::uint32_t* mirrorOut) {
    float dx[kWedgeBlock], rho[kWedgeBlock], angle[kWedgeBlock];
    std::int32_t xs[kWedgeBlock], ys[kWedgeBlock];
    wedge_polar(row, first, n, dx, rho, angle);
    wedge_points(row, row.dy, dx, rho, angle, n, xs, ys);
    sample_wrapped(image, xs, ys, n, out);
    if (mirrorOut == nullptr) return;
    wedge_points(row, -row.dy, dx, rho, angle, n, xs, ys);
    sample_wrapped(image, xs, ys, n, mirrorOut);
}
CORVEL_SIMD_CLONES(wedge_block, wedge_block_impl,
                   (const WedgeRow& row, const kernels::Gather<Pixel>& image, Int first, std::size_t n,
                    std::uint32_t* out, std::uint32_t* mirrorOut),
                   (row, image, first, n, out, mirrorOut))

// Launches whose constants describe the streams (the frame's width and
// height) map blocks of each row, then sample them; others take the rule.
// Rows y and height - y lie at -dy and dy exactly (below 2^23 rows, where
// the floats are exact), so a row whose mirror lies in the range as well is
// written together with it.
inline void kaleidoscope_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first >= end) return;
    const kernels::Gather<Pixel> image = kernels::gather_argument<Pixel>(context, 0);
    const Int width = kernels::constant_argument<Int>(context, 2);
    const Int height = kernels::constant_argument<Int>(context, 3);
    const std::size_t columns = context.rowLength();
    const bool framed = width > 0 && height > 0 && std::size_t(width.value()) == columns &&
                        image.columns() == columns && std::size_t(height.value()) == image.rows() &&
                        (end - 1) / columns < image.rows();
    if (!framed) {
        kaleidoscope_rule_body(context, first, end);
        return;
    }
    WedgeRow row{to_float(width) / 2.0f,
                 0.0f,
                 0.0f,
                 kernels::constant_argument<float>(context, 4),
                 kPi / kernels::constant_argument<float>(context, 5),
                 to_float(kernels::constant_argument<Int>(context, 6)),
                 to_float(kernels::constant_argument<Int>(context, 7))};
    // Rows wholly inside the range.
    const std::size_t wholeBegin = (first + columns - 1) / columns, wholeEnd = end / columns;
    const auto whole = [&](std::size_t y) { return y >= wholeBegin && y < wholeEnd; };
    const bool mirrorsExact = height < (1 << 23);
    std::uint32_t block[kWedgeBlock], mirrorBlock[kWedgeBlock];
    kernels::detail::for_each_row(context, first, end, [&](const kernels::detail::RowSpan& span) {
        const std::size_t mirror = std::size_t(height.value()) - span.row;
        const bool paired = mirrorsExact && span.row > 0 && whole(span.row) && whole(mirror);
        if (paired && mirror < span.row) return;  // written with its mirror
        const bool withMirror = paired && mirror > span.row;
        row.dy = to_float(kernels::coordinate(span.row)) - to_float(height) / 2.0f;
        row.dySquared = row.dy * row.dy;
        for (std::size_t x = span.begin; x < span.end; x += kWedgeBlock) {
            const std::size_t n = std::min(kWedgeBlock, span.end - x);
            wedge_block(row, image, kernels::coordinate(x), n, block, withMirror ? mirrorBlock : nullptr);
            std::memcpy(context.elementAddress(1, span.row * columns + x), block, n * sizeof(block[0]));
            if (withMirror)
                std::memcpy(context.elementAddress(1, mirror * columns + x), mirrorBlock, n * sizeof(block[0]));
        }
    });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::Kaleidoscope_Kernel, Kaleidoscope{}, &detail::kaleidoscope_rows>
    Kaleidoscope_Kernel{};

}  // namespace corvel::effects
