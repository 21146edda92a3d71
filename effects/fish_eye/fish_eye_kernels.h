// A logarithmic lens over a circle around a centre: inside the circle each
// pixel samples the point on its own ray at a remapped distance, with the
// centre and the rim left in place; outside, the frame is copied.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/angles.h"
#include "kernels/bilinear_sampler.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"

namespace corvel::effects {

using kernels::DFloat;
using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Pixel;
using kernels::Position;

// The constants of one call, computed once on the host; each is rounded to
// single precision.
struct LensConstants {
    float radius;         // of the circle, in pixels
    float radiusSquared;
    Int radiusWhole;      // passed to the kernel, which does not read it
    float logOfRim;       // ln(1 + strength x radius)
    float radialScale;
    float logFactor;
};

// noInverse: the bulge (distances shrink towards the centre); otherwise the
// pinch, its inverse.
inline LensConstants lens_constants(int width, int height, float strength, float radiusFraction, bool noInverse) {
    LensConstants c{};
    c.radius = 0.5f * radiusFraction * to_float(std::min(width, height));
    c.radiusSquared = c.radius * c.radius;
    c.radiusWhole = to_int(radiusFraction);
    c.logOfRim = log_f(1.0f + strength * c.radius);
    c.radialScale = noInverse ? 1.0f / strength : strength;
    c.logFactor = noInverse ? c.logOfRim / c.radius : c.radius / c.logOfRim;
    return c;
}

// The distance a pixel at distance rho samples from, and its lane-wise form
// for row bodies: the estimate of exp_f or log_f (kernels/angles.h says
// how), and whether it settles the function's float.
struct Bulge {
    template <class F>
    static F distance(const F& rho, const F& radialScale, const F& logFactor) {
        return (exp_f(rho * logFactor) - 1.0f) * radialScale;
    }
    // tm_exp's estimate serves from -104 to 89.
    [[gnu::always_inline]] static float distance_lane(float rho, float radialScale, float logFactor, bool& settled) {
        const float x = rho * logFactor;
        // Lanes out of the estimate's range (NaN included) estimate e^0, so
        // no conversion inside sees a value out of its range.
        const bool served = (x >= -104.0f) & (x <= 89.0f);
        const double y = transcendental::tm_exp_estimate(double(pick(served, x, 0.0f)));
        settled = served & transcendental::tm_settled(y);
        return (float(y) - 1.0f) * radialScale;
    }
};
struct Pinch {
    template <class F>
    static F distance(const F& rho, const F& radialScale, const F& logFactor) {
        return log_f(1.0f + radialScale * rho) * logFactor;
    }
    // tm_log's estimate serves positive finite floats.
    [[gnu::always_inline]] static float distance_lane(float rho, float radialScale, float logFactor, bool& settled) {
        const float x = 1.0f + radialScale * rho;
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
        // Other lanes estimate log 1, so no conversion inside sees a value out of its range.
        const bool served = bits - 1u < 0x7F7FFFFFu;
        const double y = transcendental::tm_log_estimate(double(pick(served, x, 1.0f)));
        settled = served & transcendental::tm_settled(y);
        return float(y) * logFactor;
    }
};

template <class D, class Lens>
inline void fish_eye(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DInt<D> width, DInt<D> height,
              DFloat<D> radialScale, DInt<D> /*radiusWhole*/, DInt<D> centerX, DInt<D> centerY,
              DFloat<D> radiusSquared, DFloat<D> logFactor) {
    using I = DInt<D>;
    using F = DFloat<D>;
    const I offsetX = at.x - centerX;
    const I offsetY = at.y - centerY;
    const I d2 = offsetX * offsetX + offsetY * offsetY;
    when(
        radiusSquared < to_float(d2), [&] { out = image(at.x, at.y); },
        [&] {
            I x = centerX * 65536;
            I y = centerY * 65536;
            when(!(at.x == centerX && at.y == centerY), [&] {
                const F dx = to_float(offsetX);
                const F dy = to_float(offsetY);
                const F rho = sqrt_f(to_float(d2));
                F theta = acos_f(dx / rho);
                when(dy < 0.0f, [&] { theta = -theta; });
                const F distance = Lens::distance(rho, radialScale, logFactor);
                // A source point that is not a number passes both clamps and
                // becomes INT_MIN, which the gather clamps to the frame.
                const auto clamp_to_frame = [](const F& s, const I& extent) {
                    return select(s < 0.0f, F(0.0f), select(s >= to_float(extent), to_float(extent - 1), s));
                };
                x = kernels::to_fixed(clamp_to_frame(distance * cos_f(theta) + to_float(centerX), width));
                y = kernels::to_fixed(clamp_to_frame(distance * sin_f(theta) + to_float(centerY), height));
            });
            out = kernels::sample_bilinear<D>(image, kernels::sample_point<D>(x, y), width, height);
        });
}

template <class Lens>
struct FishEye {
    template <class D>
    static constexpr auto of = &fish_eye<D, Lens>;
};

namespace detail {

// What the pixels of one launch share.
struct LensCall {
    kernels::Gather<Pixel> image;
    Int width, height, centerX, centerY;
    float radialScale, radiusSquared, logFactor;
};

// Columns the row body maps at a time.
inline constexpr std::size_t kLensBlock = kernels::kBlendBlock;

// The rule's clamp of a source coordinate to the frame; a coordinate that is
// not a number passes it.
[[gnu::always_inline]] inline float clamp_to_frame(float s, float extent, float last) {
    return pick(s < 0.0f, 0.0f, pick(s >= extent, last, s));
}

// Columns [first, first + n) of row y into out, n <= kLensBlock, and the
// same columns of the row mirrored about the centre, 2 centerY - y, into
// mirrorOut when that is not null. The two rows have the same distances and
// arc cosines; cos(-a) = cos a and sin(-a) = -sin a hold for the library's
// functions bit for bit, as they take the sign apart. Each step is a loop
// over the block (kernels/angles.h). Pixels outside the circle blend with
// fractions 0, which gives their own pixel, all four bytes. Points that are
// not a number, among them the centre's (0 / 0), and points beyond the 16.16
// range take the rule. Offsets from the centre lie within 32767, so the
// squared distances do not wrap.
template <class Lens>
[[gnu::always_inline]] inline void lens_block_impl(Lens, const LensCall& call, Int y, Int first, std::size_t n,
                                                   std::uint32_t* out, std::uint32_t* mirrorOut) {
    namespace lanes = kernels::lanes;
    constexpr std::size_t N = kLensBlock;
    const Int dy = y - call.centerY, dySquared = dy * dy, mirrorY = call.centerY - dy;
    float rho[N], u[N], angle[N], distance[N], sine[N], cosine[N];
    double root[N];
    std::int32_t columns[N], rows[N], mirrorRows[N], columnFractions[N], rowFractions[N], mirrorFractions[N];
    bool settled[N] = {}, distanceSettled[N] = {};
    // Flags read next to 32-bit values are 32-bit themselves, which keeps
    // the loops vectorised.
    std::int32_t inside[N], byRule[N], mirrorByRule[N];
    for (std::size_t i = 0; i < n; ++i) {
        const Int dx = first + Int(std::int32_t(i)) - call.centerX;
        rho[i] = to_float(dx * dx + dySquared);
        inside[i] = !(call.radiusSquared < rho[i]);
        u[i] = to_float(dx);
    }
    std::int32_t anyInside = 0;
    for (std::size_t i = 0; i < n; ++i) anyInside |= inside[i];
    if (anyInside == 0) {
        const std::size_t offset = std::size_t(first.value()) * sizeof(Pixel), bytes = n * sizeof(Pixel);
        std::memcpy(out, call.image.row_data(std::size_t(y.value())) + offset, bytes);
        if (mirrorOut != nullptr)
            std::memcpy(mirrorOut, call.image.row_data(std::size_t(mirrorY.value())) + offset, bytes);
        return;
    }
    lanes::square_roots(rho, n);
    for (std::size_t i = 0; i < n; ++i) {
        u[i] = u[i] / rho[i];
        root[i] = lanes::acos_radicand(u[i]);
        distance[i] = Lens::distance_lane(rho[i], call.radialScale, call.logFactor, distanceSettled[i]);
    }
    lanes::square_roots(root, n);
    for (std::size_t i = 0; i < n; ++i) angle[i] = lanes::acos_of(u[i], root[i], settled[i]);
    lanes::for_each_unsettled(settled, n, [&](std::size_t i) { angle[i] = acos_f(u[i]); });
    lanes::for_each_unsettled(distanceSettled, n, [&](std::size_t i) {
        distance[i] = Lens::distance(rho[i], call.radialScale, call.logFactor);
    });
    for (std::size_t i = 0; i < n; ++i) settled[i] = lanes::sine_cosine_of(angle[i], sine[i], cosine[i]);
    lanes::for_each_unsettled(settled, n, [&](std::size_t i) {
        sine[i] = sin_f(angle[i]);
        cosine[i] = cos_f(angle[i]);
    });
    const float sign = dy < 0 ? -1.0f : 1.0f;
    const float centerX = to_float(call.centerX), centerY = to_float(call.centerY);
    const float width = to_float(call.width), lastColumn = to_float(call.width - 1);
    const float height = to_float(call.height), lastRow = to_float(call.height - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const Int x = first + Int(std::int32_t(i));
        const Int sx = kernels::to_fixed(clamp_to_frame(distance[i] * cosine[i] + centerX, width, lastColumn));
        const float along = distance[i] * sine[i];
        const Int sy = kernels::to_fixed(clamp_to_frame(sign * along + centerY, height, lastRow));
        const Int mirrorSy = kernels::to_fixed(clamp_to_frame(-sign * along + centerY, height, lastRow));
        // A clamped coordinate lies in the frame unless it is not a number
        // or beyond the 16.16 range, which to_fixed makes INT_MIN.
        const bool lens = inside[i] != 0, columnInside = sx >= 0;
        const bool mapped = lens & columnInside & (sy >= 0);
        const bool mirrorMapped = lens & columnInside & (mirrorSy >= 0);
        byRule[i] = lens & !mapped;
        mirrorByRule[i] = lens & !mirrorMapped;
        columns[i] = pick(lens & columnInside, sx >> 16, x).value();
        columnFractions[i] = pick(lens & columnInside, sx & 0xFFFF, 0).value();
        rows[i] = pick(mapped, sy >> 16, y).value();
        rowFractions[i] = pick(mapped, sy & 0xFFFF, 0).value();
        mirrorRows[i] = pick(mirrorMapped, mirrorSy >> 16, mirrorY).value();
        mirrorFractions[i] = pick(mirrorMapped, mirrorSy & 0xFFFF, 0).value();
    }
    std::int32_t anyByRule = 0;
    for (std::size_t i = 0; i < n; ++i) anyByRule |= byRule[i] | mirrorByRule[i];
    kernels::sample_block_inside(call.image, columns, rows, columnFractions, rowFractions, n, out);
    const auto by_rule = [&](Int x, Int row) {
        Pixel p{};
        fish_eye<kernels::Compute, Lens>(Position{x, row}, call.image, p, call.width, call.height, call.radialScale,
                                         0, call.centerX, call.centerY, call.radiusSquared, call.logFactor);
        return std::bit_cast<std::uint32_t>(p);
    };
    if (anyByRule != 0)
        for (std::size_t i = 0; i < n; ++i)
            if (byRule[i] != 0) out[i] = by_rule(first + Int(std::int32_t(i)), y);
    if (mirrorOut == nullptr) return;
    kernels::sample_block_inside(call.image, columns, mirrorRows, columnFractions, mirrorFractions, n, mirrorOut);
    if (anyByRule != 0)
        for (std::size_t i = 0; i < n; ++i)
            if (mirrorByRule[i] != 0) mirrorOut[i] = by_rule(first + Int(std::int32_t(i)), mirrorY);
}
CORVEL_SIMD_CLONES(lens_block, lens_block_impl,
                   (Bulge lens, const LensCall& call, Int y, Int first, std::size_t n, std::uint32_t* out,
                    std::uint32_t* mirrorOut),
                   (lens, call, y, first, n, out, mirrorOut))
CORVEL_SIMD_CLONES(lens_block, lens_block_impl,
                   (Pinch lens, const LensCall& call, Int y, Int first, std::size_t n, std::uint32_t* out,
                    std::uint32_t* mirrorOut),
                   (lens, call, y, first, n, out, mirrorOut))

template <class Lens>
inline constexpr brook::CpuBody lens_rule_body = kernels::cpu_body<
    &fish_eye<kernels::Compute, Lens>,
    kernels::codes_of(std::is_same_v<Lens, Bulge> ? kernels::KernelId::FishEye_Kernel_NoInverse
                                                  : kernels::KernelId::FishEye_Kernel_Inverse)>;

// Launches whose constants describe the streams, with every offset from the
// centre within 32767, map blocks of each row; a row whose mirror about the
// centre lies in the range as well is written together with it. Others take
// the rule.
template <class Lens>
inline void fish_eye_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first >= end) return;
    // Parameters 2 and 3 are the width and height, 4 the radial scale, 6 and
    // 7 the centre, 8 the squared radius and 9 the log factor.
    using kernels::constant_argument;
    const LensCall call{kernels::gather_argument<Pixel>(context, 0), constant_argument<Int>(context, 2),
                        constant_argument<Int>(context, 3),           constant_argument<Int>(context, 6),
                        constant_argument<Int>(context, 7),           constant_argument<float>(context, 4),
                        constant_argument<float>(context, 8),         constant_argument<float>(context, 9)};
    const std::size_t columns = context.rowLength();
    const auto firstRow = std::int64_t(first / columns), lastRow = std::int64_t((end - 1) / columns);
    const std::int64_t cx = call.centerX.value(), cy = call.centerY.value();
    const auto within = [](std::int64_t a, std::int64_t b) {
        return a >= -32767 && a <= 32767 && b >= -32767 && b <= 32767;
    };
    const bool framed = call.width > 0 && call.height > 0 && std::size_t(call.width.value()) == columns &&
                        call.image.columns() == columns && std::size_t(call.height.value()) == call.image.rows() &&
                        std::size_t(lastRow) < call.image.rows() && within(-cx, call.width.value() - 1 - cx) &&
                        within(firstRow - cy, lastRow - cy);
    if (!framed) {
        lens_rule_body<Lens>(context, first, end);
        return;
    }
    // Rows wholly inside the range.
    const auto wholeBegin = std::int64_t((first + columns - 1) / columns), wholeEnd = std::int64_t(end / columns);
    const auto whole = [&](std::int64_t row) { return row >= wholeBegin && row < wholeEnd; };
    std::uint32_t block[kLensBlock], mirrorBlock[kLensBlock];
    kernels::detail::for_each_row(context, first, end, [&](const kernels::detail::RowSpan& span) {
        const auto row = std::int64_t(span.row), mirror = 2 * cy - row;
        const bool paired = whole(row) && whole(mirror);
        if (paired && mirror < row) return;  // written with its mirror
        const bool withMirror = paired && mirror > row;
        for (std::size_t x = span.begin; x < span.end; x += kLensBlock) {
            const std::size_t n = std::min(kLensBlock, span.end - x);
            lens_block(Lens{}, call, kernels::coordinate(span.row), kernels::coordinate(x), n, block,
                       withMirror ? mirrorBlock : nullptr);
            std::memcpy(context.elementAddress(1, span.row * columns + x), block, n * sizeof(block[0]));
            if (withMirror)
                std::memcpy(context.elementAddress(1, std::size_t(mirror) * columns + x), mirrorBlock,
                            n * sizeof(block[0]));
        }
    });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::FishEye_Kernel_NoInverse, FishEye<Bulge>{},
                                 &detail::fish_eye_rows<Bulge>>
    FishEye_Kernel_NoInverse{};
inline constexpr kernels::Kernel<kernels::KernelId::FishEye_Kernel_Inverse, FishEye<Pinch>{},
                                 &detail::fish_eye_rows<Pinch>>
    FishEye_Kernel_Inverse{};

}  // namespace corvel::effects
