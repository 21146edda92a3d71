// Light rays from a centre: every pixel averages `taps` samples along the
// line from the centre through it, scaled by the host's 16.16 factors (taps
// beyond a table reuse its last entry), and screen-blends the average over
// itself, which only brightens.
//
// The rule is the reference. The row body reads the tables once per range:
// a tap's sample row is the same along an output row, and its sample column
// the same down an output column, so per pixel only the column is stepped
// and clamped.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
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

inline void light_ray_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    constexpr auto kRule = kernels::cpu_body<&light_ray<kernels::Compute>, kernels::codes_of(kernels::KernelId::LightRay_Kernel)>;
    const Gather<Pixel> image = kernels::gather_argument<Pixel>(context, 0);
    const Int taps = kernels::constant_argument<Int>(context, 4);
    const Int centerX = kernels::constant_argument<Int>(context, 5);
    const Int centerY = kernels::constant_argument<Int>(context, 6);
    // Samples are listed as 32-bit element offsets.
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

    const auto list = [&](const kernels::PixelRun& run, Int i, std::uint32_t* positions) {
        const auto t = static_cast<std::size_t>(i.value());
        const Int sy = (((kernels::coordinate(run.row) - centerY) * b[t]) >> 16) + centerY;
        const auto rowStart = static_cast<std::uint32_t>(
            static_cast<std::size_t>(clamp(sy, 0, lastRow).value()) * image.columns());
        const auto step = static_cast<std::uint32_t>(a[t].value());
        // Locals, which the stores cannot change.
        const std::int32_t lastColumn = kernels::last_index(image.columns()).value();
        const auto cx = static_cast<std::uint32_t>(centerX.value());
        // (x - centreX) x A, A more a column.
        const std::uint32_t start =
            static_cast<std::uint32_t>((kernels::coordinate(run.begin) - centerX).value()) * step;
        for (std::uint32_t j = 0, n = static_cast<std::uint32_t>(run.length); j < n; ++j) {
            const std::uint32_t product = start + j * step;
            const auto sx = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(static_cast<std::int32_t>(product) >> 16) + cx);
            positions[j] = rowStart + static_cast<std::uint32_t>(std::clamp(sx, 0, lastColumn));
        }
    };
    const auto finish = [&](const kernels::PixelRun& run, const std::uint32_t* sums) {
        const std::size_t start = run.row * context.rowLength() + run.begin;
        const Int y = kernels::coordinate(run.row);
        for (std::size_t j = 0; j < run.length; ++j) {
            const std::uint32_t* s = sums + 4 * j;
            const Int pixelSums[3] = {static_cast<std::int32_t>(s[0]), static_cast<std::int32_t>(s[1]),
                                      static_cast<std::int32_t>(s[2])};
            const Pixel centre = image(kernels::coordinate(run.begin + j), y);
            kernels::store_output(context, 1, start + j, screened_average(centre, pixelSums, recip));
        }
    };
    kernels::sum_taps(context, first, end, taken, image.row_data(0), list, finish);
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::LightRay_Kernel, LightRay{}, &detail::light_ray_rows>
    LightRay_Kernel{};

}  // namespace corvel::effects
