// Light rays from a centre: every pixel averages `taps` samples along the
// line from the centre through it, scaled by the host's 16.16 factors (taps
// beyond a table reuse its last entry), and screen-blends the average over
// itself, which only brightens.
//
// The rule is the reference. The row body reads the tables once per range:
// a tap's sample row is the same along an output row and its clamped
// columns are the same in every row, so they are worked out once per range
// (kernels/tap_sums.h).
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"
#include "kernels/tap_sums.h"

namespace corvel::effects {

using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// The average of the samples screened over pixel p; p's channel 3 stays.
template <class D = kernels::Compute>
inline DPixel<D> screened_average(const DPixel<D>& p, const DInt<D> (&sums)[3], const DInt<D>& recip) {
    using I = DInt<D>;
    DPixel<D> out = p;
    for (int k = 0; k < 3; ++k) {
        const I average = (sums[k] * recip) >> 16;
        out[k] = to_u8(I(255) - (((I(255) - average) * (I(255) - I(p[k]))) >> 8));
    }
    return out;
}

template <class D>
inline void light_ray(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DGather<D, Int> xFactors,
               DGather<D, Int> yFactors, DInt<D> taps, DInt<D> centerX, DInt<D> centerY) {
    using I = DInt<D>;
    const I recip = I(65536) / taps;
    I sums[3] = {0, 0, 0};
    // A reciprocal of 0 (more than 65536 taps, or none) zeroes the average,
    // whatever the samples: they are not taken.
    when(recip != 0, [&] {
        for_range(0, taps, [&](const I& i) {
            const I sx = (((at.x - centerX) * xFactors(i)) >> 16) + centerX;
            const I sy = (((at.y - centerY) * yFactors(i)) >> 16) + centerY;
            const DPixel<D> sample = image(sx, sy);
            for (int k = 0; k < 3; ++k) sums[k] += I(sample[k]);
        });
    });
    out = screened_average<D>(image(at.x, at.y), sums, recip);
}

CORVEL_RULE_FAMILY(LightRay, light_ray);

namespace detail {

// screened_average of every pixel of a run, over the pixels under it.
[[gnu::always_inline]] inline void screened_averages_impl(const std::uint32_t* sums, std::size_t stride,
                                                          const std::byte* centres, std::size_t n, Int recip,
                                                          std::byte* out) {
    for (std::size_t j = 0; j < n; ++j) {
        std::uint32_t centre;
        std::memcpy(&centre, centres + 4 * j, 4);
        std::uint32_t pixel = centre & 0xFF000000u;
        for (std::size_t k = 0; k < 3; ++k) {
            const Int average = (Int(static_cast<std::int32_t>(sums[k * stride + j])) * recip) >> 16;
            const Int under = static_cast<std::int32_t>((centre >> (8 * k)) & 255);
            pixel |= std::uint32_t{to_u8(Int(255) - (((Int(255) - average) * (Int(255) - under)) >> 8))} << (8 * k);
        }
        std::memcpy(out + 4 * j, &pixel, 4);
    }
}
CORVEL_SIMD_CLONES(screened_averages, screened_averages_impl,
                   (const std::uint32_t* sums, std::size_t stride, const std::byte* centres, std::size_t n, Int recip,
                    std::byte* out),
                   (sums, stride, centres, n, recip, out))

inline void light_ray_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    constexpr auto kRule = kernels::cpu_body<&light_ray<kernels::Compute>, kernels::codes_of(kernels::KernelId::LightRay_Kernel)>;
    const Gather<Pixel> image = kernels::gather_argument<Pixel>(context, 0);
    const Int taps = kernels::constant_argument<Int>(context, 4);
    const Int centerX = kernels::constant_argument<Int>(context, 5);
    const Int centerY = kernels::constant_argument<Int>(context, 6);
    // Samples are 32-bit element offsets.
    const std::size_t elements = image.columns() * image.rows();
    if (elements == 0 || elements > UINT32_MAX || (first < end && !context.inDomain(end - 1))) {
        kRule(context, first, end);
        return;
    }
    const Int recip = Int(65536) / taps;
    const Int taken = recip != 0 ? max(taps, 0) : Int(0);
    const std::vector<Int> a = kernels::entries_by_tap(kernels::gather_argument<Int>(context, 2), taken);
    const std::vector<Int> b = kernels::entries_by_tap(kernels::gather_argument<Int>(context, 3), taken);
    const Int lastRow = kernels::last_index(image.rows());
    const Int lastColumn = kernels::last_index(image.columns());
    const std::byte* pixels = image.row_data(0);

    kernels::TapSums sums;
    const bool patterns = kernels::ColumnPattern::pays(context, first, end);
    kernels::ColumnPattern pattern;
    std::vector<kernels::PatternedTap> patterned;
    std::array<std::vector<kernels::RowTap>, kernels::kTapRows> rowTaps;
    std::vector<Pixel> centres;
    kernels::for_each_row_group(context, first, end, [&](std::span<const kernels::detail::RowSpan> group) {
        const std::size_t begin = group[0].begin, n = group[0].end - begin;
        sums.start(group.size(), n);
        // A tap's sample row is the same along the row, and its column,
        // clamp((((x - centreX) x A) >> 16) + centreX), the same in every row.
        // Windows stay inside a row.
        const std::int64_t lastWindow =
            static_cast<std::int64_t>(image.columns()) - static_cast<std::int64_t>(kernels::vector_lanes());
        if (patterns && !pattern.fits(begin, n))
            pattern.build(static_cast<std::size_t>(taken.value()), begin, n, lastWindow,
                          [&](std::size_t t, std::size_t x) {
                              return std::int64_t{
                                  clamp((((kernels::coordinate(x) - centerX) * a[t]) >> 16) + centerX, 0, lastColumn)
                                      .value()};
                          });
        patterned.clear();
        for (std::vector<kernels::RowTap>& taps : rowTaps) taps.clear();
        for (Int i = 0; i < taken; ++i) {
            const auto t = static_cast<std::size_t>(i.value());
            std::int64_t rowStarts[kernels::kTapRows];
            for (std::size_t q = 0; q < group.size(); ++q) {
                const Int sy = (((kernels::coordinate(group[q].row) - centerY) * b[t]) >> 16) + centerY;
                rowStarts[q] = static_cast<std::int64_t>(clamp(sy, 0, lastRow).value()) *
                               static_cast<std::int64_t>(image.columns());
            }
            if (const std::optional<kernels::PatternedTap> tap =
                    patterns ? pattern.tap(pixels, elements, t, {rowStarts, group.size()}) : std::nullopt) {
                patterned.push_back(*tap);
                continue;
            }
            const auto start = static_cast<std::uint32_t>(((kernels::coordinate(begin) - centerX) * a[t]).value());
            for (std::size_t q = 0; q < group.size(); ++q)
                rowTaps[q].push_back({start, static_cast<std::uint32_t>(a[t].value()), centerX.value(), 0,
                                      lastColumn.value(), static_cast<std::uint32_t>(rowStarts[q])});
        }
        sums.add(patterned);
        for (std::size_t q = 0; q < group.size(); ++q) {
            const std::size_t row = group[q].row;
            sums.add(q, pixels, elements, rowTaps[q]);
            // The pixels under the run, read as the rule reads them where the
            // run lies outside the image.
            const std::byte* under = nullptr;
            if (row < image.rows() && group[q].end <= image.columns()) {
                under = image.row_data(row) + 4 * begin;
            } else {
                centres.resize(n);
                for (std::size_t j = 0; j < n; ++j)
                    centres[j] = image(kernels::coordinate(begin + j), kernels::coordinate(row));
                under = reinterpret_cast<const std::byte*>(centres.data());
            }
            screened_averages(sums.channel(q, 0), sums.stride(), under, n, recip,
                              context.argument(1).elements + 4 * (row * context.rowLength() + begin));
        }
    });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::LightRay_Kernel, LightRay{}, &detail::light_ray_rows>
    LightRay_Kernel{};

}  // namespace corvel::effects
