// The radial blur: every output pixel averages `taps` samples at positions
// the host's 16.16 tables describe, one entry per tap (taps beyond a table
// reuse its last entry).
//
// The rule is the reference. The row body reads the tables once per range,
// works out each tap's row term once per run of a row, and adds the column
// term per pixel; a linear position inside the stream is its element offset.
#pragma once

#include <algorithm>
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

// Tap i samples the linear position width x (((y + C) x B) >> 16) + (((x + i) x A) >> 16),
// so a column term outside the row folds into the neighbouring row before
// the gather clamps.
template <class D>
inline void radial_blur(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DGather<D, Int> xFactors,
                 DGather<D, Int> yFactors, DGather<D, Int> yOffsets, DInt<D> width, DInt<D> taps,
                 DInt<D> tapReciprocal) {
    using I = DInt<D>;
    I sums[4] = {0, 0, 0, 0};
    // A reciprocal of 0 (more than 65536 taps, or none) zeroes every average,
    // whatever the samples: they are not taken.
    when(tapReciprocal != 0, [&] {
        for_range(0, taps, [&](const I& i) {
            const I p = width * (((at.y + yOffsets(i)) * yFactors(i)) >> 16) + (((at.x + i) * xFactors(i)) >> 16);
            const DPixel<D> sample = image(p % width, p / width);
            for (int k = 0; k < 4; ++k) sums[k] += I(sample[k]);
        });
    });
    for (int k = 0; k < 4; ++k) out[k] = to_u8((sums[k] * tapReciprocal) >> 16);
}

CORVEL_RULE_FAMILY(RadialBlur, radial_blur);

namespace detail {

inline void radial_blur_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    constexpr auto kRule = kernels::cpu_body<&radial_blur<kernels::Compute>, kernels::codes_of(kernels::KernelId::RadialBlur_Kernel)>;
    const Gather<Pixel> image = kernels::gather_argument<Pixel>(context, 0);
    const Int width = kernels::constant_argument<Int>(context, 5);
    const Int taps = kernels::constant_argument<Int>(context, 6);
    const Int tapReciprocal = kernels::constant_argument<Int>(context, 7);
    const Int taken = tapReciprocal != 0 ? max(taps, 0) : Int(0);
    // Positions are element offsets only where the stream's rows are `width` long.
    const bool offsetsArePositions = width > 0 && image.columns() == static_cast<std::size_t>(width.value()) &&
                                     image.rows() > 0;
    if (!offsetsArePositions || taken > kernels::kMaxTaps || (first < end && !context.inDomain(end - 1))) {
        kRule(context, first, end);
        return;
    }
    const std::vector<Int> a = kernels::entries_by_tap(kernels::gather_argument<Int>(context, 2), taken);
    const std::vector<Int> b = kernels::entries_by_tap(kernels::gather_argument<Int>(context, 3), taken);
    const std::vector<Int> c = kernels::entries_by_tap(kernels::gather_argument<Int>(context, 4), taken);
    const auto columns = static_cast<std::uint32_t>(width.value());
    const std::size_t elements = image.columns() * image.rows();
    const std::size_t lastRowStart = elements - image.columns();
    // Positions never exceed the int range, so none lies beyond a larger stream.
    const auto beyondStream = static_cast<std::uint32_t>(std::min<std::size_t>(elements, std::size_t{1} << 31));

    // Position p reads column p % width of row p / width, both clamped: a
    // negative p reads element 0, a p past the stream its last row.
    const auto list = [&](const kernels::PixelRun& run, Int i, std::uint32_t* positions) {
        const auto t = static_cast<std::size_t>(i.value());
        const Int rowTerm = width * (((kernels::coordinate(run.row) + c[t]) * b[t]) >> 16);
        const auto rowStart = static_cast<std::uint32_t>(rowTerm.value());
        const auto step = static_cast<std::uint32_t>(a[t].value());
        // (x + i) x A, A more a column.
        const std::uint32_t start = static_cast<std::uint32_t>((kernels::coordinate(run.begin) + i).value()) * step;
        const std::uint32_t limit = beyondStream;  // a local, which the stores cannot change
        std::uint32_t highest = 0;
        for (std::uint32_t j = 0, n = static_cast<std::uint32_t>(run.length); j < n; ++j) {
            const std::uint32_t product = start + j * step;
            const auto p = static_cast<std::int32_t>(rowStart + static_cast<std::uint32_t>(
                                                                    static_cast<std::int32_t>(product) >> 16));
            positions[j] = p < 0 ? 0u : static_cast<std::uint32_t>(p);
            highest = std::max(highest, positions[j]);
        }
        if (highest >= limit)
            for (std::size_t j = 0; j < run.length; ++j)
                if (positions[j] >= limit)
                    positions[j] = static_cast<std::uint32_t>(lastRowStart + positions[j] % columns);
    };
    const auto finish = [&](const kernels::PixelRun& run, const std::uint32_t* sums) {
        const std::size_t start = run.row * context.rowLength() + run.begin;
        for (std::size_t j = 0; j < run.length; ++j) {
            Pixel out;
            for (int k = 0; k < 4; ++k)
                out[k] = to_u8((Int(static_cast<std::int32_t>(sums[4 * j + k])) * tapReciprocal) >> 16);
            kernels::store_output(context, 1, start + j, out);
        }
    };
    kernels::sum_taps(context, first, end, taken, image.row_data(0), list, finish);
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::RadialBlur_Kernel, RadialBlur{}, &detail::radial_blur_rows>
    RadialBlur_Kernel{};

}  // namespace corvel::effects
