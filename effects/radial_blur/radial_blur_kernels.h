// The radial blur: every output pixel averages `taps` samples at positions
// the host's 16.16 tables describe, one entry per tap (taps beyond a table
// reuse its last entry).
//
// The rule is the reference. The row body reads the tables once per range,
// works out each tap's column terms once per range (they are the same in
// every row) and its row term once per row, and sums the taps by
// kernels/tap_sums.h; a linear position inside the stream is its element
// offset.
#pragma once

#include <algorithm>
#include <array>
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

// Channel k of output pixel j: (sum x tapReciprocal) >> 16, as the rule.
[[gnu::always_inline]] inline void tap_averages_impl(const std::uint32_t* sums, std::size_t stride, std::size_t n,
                                                     Int tapReciprocal, std::byte* out) {
    for (std::size_t j = 0; j < n; ++j) {
        std::uint32_t pixel = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const Int sum = static_cast<std::int32_t>(sums[k * stride + j]);
            pixel |= std::uint32_t{to_u8((sum * tapReciprocal) >> 16)} << (8 * k);
        }
        std::memcpy(out + 4 * j, &pixel, 4);
    }
}
CORVEL_SIMD_CLONES(tap_averages, tap_averages_impl,
                   (const std::uint32_t* sums, std::size_t stride, std::size_t n, Int tapReciprocal, std::byte* out),
                   (sums, stride, n, tapReciprocal, out))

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
    const std::byte* pixels = image.row_data(0);
    const std::size_t elements = image.columns() * image.rows();
    const std::size_t lastRowStart = elements - image.columns();
    // Positions never exceed the int range, so none lies beyond a larger stream.
    const auto limit = static_cast<std::int64_t>(std::min<std::size_t>(elements, std::size_t{1} << 31));

    kernels::TapSums sums;
    const bool patterns = kernels::ColumnPattern::pays(context, first, end);
    kernels::ColumnPattern pattern;
    std::vector<kernels::PatternedTap> patterned;
    std::array<std::vector<kernels::RowTap>, kernels::kTapRows> rowTaps;
    kernels::for_each_row_group(context, first, end, [&](std::span<const kernels::detail::RowSpan> group) {
        const std::size_t begin = group[0].begin, n = group[0].end - begin;
        sums.start(group.size(), n);
        // Position width x (((y + C) x B) >> 16) + (((x + i) x A) >> 16): the
        // column term is the same in every row.
        if (patterns && !pattern.fits(begin, n))
            pattern.build(static_cast<std::size_t>(taken.value()), begin, n, INT64_MAX,
                          [&](std::size_t t, std::size_t x) {
                              return std::int64_t{
                                  (((kernels::coordinate(x) + kernels::coordinate(t)) * a[t]) >> 16).value()};
                          });
        patterned.clear();
        for (std::vector<kernels::RowTap>& taps : rowTaps) taps.clear();
        for (Int i = 0; i < taken; ++i) {
            const auto t = static_cast<std::size_t>(i.value());
            Int rowTerms[kernels::kTapRows];
            std::int64_t offsets[kernels::kTapRows];
            for (std::size_t q = 0; q < group.size(); ++q) {
                rowTerms[q] = width * (((kernels::coordinate(group[q].row) + c[t]) * b[t]) >> 16);
                offsets[q] = rowTerms[q].value();
            }
            // Positions inside the stream are element offsets: a tap whose
            // windows lie there in every row of the group is read as a pattern.
            if (const std::optional<kernels::PatternedTap> tap =
                    patterns ? pattern.tap(pixels, static_cast<std::size_t>(limit), t, {offsets, group.size()})
                             : std::nullopt) {
                patterned.push_back(*tap);
                continue;
            }
            for (std::size_t q = 0; q < group.size(); ++q) {
                // Elsewhere a negative position reads element 0, like the clamped gather.
                const kernels::RowTap rowTap{
                    static_cast<std::uint32_t>(((kernels::coordinate(begin) + i) * a[t]).value()),
                    static_cast<std::uint32_t>(a[t].value()),
                    rowTerms[q].value(),
                    0,
                    static_cast<std::int32_t>(limit - 1),
                    0};
                const std::optional<kernels::ColumnRange> columns = kernels::unwrapped_columns(rowTap, n);
                if (columns && std::max(columns->first, columns->last) < limit) {
                    rowTaps[q].push_back(rowTap);
                    continue;
                }
                // Positions past the stream read column p % width of its last row.
                for (std::size_t j = 0; j < n; ++j) {
                    const std::int32_t p =
                        (Int(rowTap.offset) + (Int(static_cast<std::int32_t>(rowTap.start + j * rowTap.step)) >> 16))
                            .value();
                    const std::size_t element =
                        p < 0       ? 0
                        : p < limit ? static_cast<std::size_t>(p)
                                    : lastRowStart + static_cast<std::size_t>(p) % image.columns();
                    sums.add_pixel(q, j, pixels + 4 * element);
                }
            }
        }
        sums.add(patterned);
        for (std::size_t q = 0; q < group.size(); ++q) {
            sums.add(q, pixels, elements, rowTaps[q]);
            tap_averages(sums.channel(q, 0), sums.stride(), n, tapReciprocal,
                         context.argument(1).elements + 4 * (group[q].row * context.rowLength() + begin));
        }
    });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::RadialBlur_Kernel, RadialBlur{}, &detail::radial_blur_rows>
    RadialBlur_Kernel{};

}  // namespace corvel::effects
