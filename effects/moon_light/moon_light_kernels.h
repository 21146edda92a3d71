// The moonlight streak: every pixel is brightened towards the mean of the
// pixels on the diagonal up and to the left of it, and channel 2 is damped.
//
// The rule walks each pixel's streak and is the reference. The row body
// moves the streak sums down the rows: the streak of (x, y) is that of
// (x - 1, y - 1) with the pixel (x - 1, y - 1) entering and the one L steps
// further leaving, and the sums wrap, so this gives exactly the walked sums.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"

namespace corvel::effects {

using kernels::DGather;
using kernels::DInt;
using kernels::DPixel;
using kernels::DPosition;
using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// 65536 / streakLength in 16.16 fixed point, computed once per call. A
// streak of 0 gives INT_MIN; it only ever multiplies sums of 0.
inline Int streak_reciprocal(int streakLength) {
    const double quotient = 65536.0 / static_cast<double>(static_cast<float>(streakLength));
    return to_int(static_cast<float>(quotient));
}

// Sums of channels 0 to 2 over a streak; the row body carries channel 3 in
// the last lane as well, so that every lane is treated alike.
template <class D>
using StreakSumsOf = std::array<DInt<D>, 4>;
using StreakSums = StreakSumsOf<kernels::Compute>;

// The samples are the pixels at (max(x - 1 - i, 0), max(y - 1 - i, 0)) for
// i below `streakLength`, walked as a linear index. Once the walk has reached
// row 0 and column 0 (after max(x, y) steps) it stays put, so the remaining
// samples are added as one multiple, which wraps exactly as repeated sums.
template <class D>
inline StreakSumsOf<D> streak_sums(DPosition<D> at, const DGather<D, Pixel>& image, DInt<D> width, DInt<D> streakLength) {
    using I = DInt<D>;
    I p = width * at.y + at.x;
    StreakSumsOf<D> sum{};
    const I walk = min(streakLength, max(at.x, at.y));
    for_range(0, walk, [&](const I& i) {
        when(at.y - i >= 1, [&] { p -= width; });
        when(at.x - i >= 1, [&] { p -= 1; });
        const DPixel<D> sample = image(p % width, p / width);
        for (int c = 0; c < 3; ++c) sum[c] += I(sample[c]);
    });
    when(walk < streakLength, [&] {
        const DPixel<D> corner = image(p % width, p / width);
        for (int c = 0; c < 3; ++c) sum[c] += (streakLength - walk) * I(corner[c]);
    });
    return sum;
}

template <class D = kernels::Compute>
inline DPixel<D> moonlit(const DPixel<D>& centre, const StreakSumsOf<D>& sum, DInt<D> lengthReciprocal) {
    using I = DInt<D>;
    I lit[3];
    for (int c = 0; c < 3; ++c) lit[c] = max((lengthReciprocal * sum[c]) >> 16, I(centre[c]));
    return {{to_u8((I(centre[0]) + lit[0] * 3) >> 2), to_u8((I(centre[1]) + lit[1] * 3) >> 2),
             to_u8(to_float(I(centre[2]) + lit[2] * 3) * 0.18f), 0}};
}

// `height` and the four bounds are not used.
template <class D>
inline void moon_light(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DInt<D> width, DInt<D> /*height*/,
                DInt<D> /*left*/, DInt<D> /*right*/, DInt<D> /*top*/, DInt<D> /*bottom*/, DInt<D> streakLength,
                DInt<D> lengthReciprocal) {
    out = moonlit<D>(image(at.x, at.y), streak_sums<D>(at, image, width, streakLength), lengthReciprocal);
}

CORVEL_RULE_FAMILY(MoonLight, moon_light);

namespace detail {

inline constexpr brook::CpuBody moon_light_rule_body =
    kernels::cpu_body<&moon_light<kernels::Compute>, kernels::codes_of(kernels::KernelId::MoonLight_Kernel)>;

// Streak sums of a row: four planes, one per channel (channel 3 carried
// like the others), `stride` apart, as the 32 bits of Int sums (unsigned
// sums wrap alike).
struct StreakRow {
    std::vector<std::uint32_t> sums;
    std::size_t stride;
    explicit StreakRow(std::size_t columns) : sums(4 * columns), stride(columns) {}
    std::uint32_t& at(std::size_t x, std::size_t k) { return sums[k * stride + x]; }
};

[[gnu::always_inline]] inline std::uint32_t channel_of(std::uint32_t pixel, std::size_t k) {
    return (pixel >> (8 * k)) & 255;
}

// sums[x] = above[x - 1] + entering[x - 1] - leaving[x - shift] for x in
// [begin, end), channel by channel; planes `stride` apart.
[[gnu::always_inline]] inline void step_streaks_impl(std::uint32_t* sums, const std::uint32_t* above, std::size_t stride,
                                                     const std::byte* entering, const std::byte* leaving,
                                                     std::size_t shift, std::size_t begin, std::size_t end) {
    // Plane by plane: the loop over a row then vectorises.
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t x = begin; x < end; ++x) {
            std::uint32_t in, out;
            std::memcpy(&in, entering + 4 * (x - 1), 4);
            std::memcpy(&out, leaving + 4 * (x - shift), 4);
            sums[k * stride + x] = above[k * stride + x - 1] + channel_of(in, k) - channel_of(out, k);
        }
    }
}
CORVEL_SIMD_CLONES(step_streaks, step_streaks_impl,
                   (std::uint32_t* sums, const std::uint32_t* above, std::size_t stride, const std::byte* entering,
                    const std::byte* leaving, std::size_t shift, std::size_t begin, std::size_t end),
                   (sums, above, stride, entering, leaving, shift, begin, end))

// moonlit of every pixel of a run of a row, from sums planes `stride` apart.
[[gnu::always_inline]] inline void moonlit_run_impl(const std::byte* centres, const std::uint32_t* sums, std::size_t stride,
                                                    std::size_t n, Int lengthReciprocal, std::byte* out) {
    for (std::size_t x = 0; x < n; ++x) {
        std::uint32_t centre;
        std::memcpy(&centre, centres + 4 * x, 4);
        Int mix[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const Int under = static_cast<std::int32_t>(channel_of(centre, k));
            const Int lit = max((lengthReciprocal * Int(static_cast<std::int32_t>(sums[k * stride + x]))) >> 16, under);
            mix[k] = under + lit * 3;
        }
        // mix is an int, so mix x 0.18 lies inside the int range: to_int is the conversion.
        const auto damped = static_cast<std::int32_t>(to_float(mix[2]) * 0.18f);
        const std::uint32_t pixel = std::uint32_t{to_u8(mix[0] >> 2)} | std::uint32_t{to_u8(mix[1] >> 2)} << 8 |
                                    std::uint32_t{to_u8(Int(damped))} << 16;
        std::memcpy(out + 4 * x, &pixel, 4);
    }
}
CORVEL_SIMD_CLONES(moonlit_run, moonlit_run_impl,
                   (const std::byte* centres, const std::uint32_t* sums, std::size_t stride, std::size_t n, Int lengthReciprocal,
                    std::byte* out),
                   (centres, sums, stride, n, lengthReciprocal, out))

// The streak sums of one row from those of the row above. With
// f(a, b) = the pixel at (max(a, 0), max(b, 0)), the sum of (x, y) is
// S(x - 1, y - 1) + f(x - 1, y - 1) - f(x - 1 - L, y - 1 - L), and
// S(-1, y - 1) = S(0, y - 1) since both streaks run down column 0.
inline void next_streak_row(const Gather<Pixel>& image, std::size_t y, std::int64_t length, std::size_t begin,
                            std::size_t end, StreakRow& above, StreakRow& sums) {
    const std::byte* entering = image.row_data(y - 1);
    const std::byte* leaving =
        image.row_data(static_cast<std::size_t>(std::max<std::int64_t>(std::int64_t(y) - 1 - length, 0)));
    std::uint32_t in, out;
    std::memcpy(&out, leaving, 4);
    std::size_t x = begin;
    if (x == 0 && x < end) {
        std::memcpy(&in, entering, 4);
        for (std::size_t k = 0; k < 4; ++k) sums.at(0, k) = above.at(0, k) + channel_of(in, k) - channel_of(out, k);
        ++x;
    }
    // Columns whose leaving pixel lies left of the frame read column 0.
    const auto clampedEnd = static_cast<std::size_t>(std::clamp<std::int64_t>(length + 1, std::int64_t(x),
                                                                               std::int64_t(end)));
    for (; x < clampedEnd; ++x) {
        std::memcpy(&in, entering + 4 * (x - 1), 4);
        for (std::size_t k = 0; k < 4; ++k)
            sums.at(x, k) = above.at(x - 1, k) + channel_of(in, k) - channel_of(out, k);
    }
    step_streaks(sums.sums.data(), above.sums.data(), sums.stride, entering, leaving,
                 static_cast<std::size_t>(std::min<std::int64_t>(length + 1, std::int64_t(end))), x, end);
}

inline void moon_light_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first >= end) return;
    const Gather<Pixel> image = kernels::gather_argument<Pixel>(context, 0);
    const Int width = kernels::constant_argument<Int>(context, 2);
    const Int length = kernels::constant_argument<Int>(context, 8);
    const Int reciprocal = kernels::constant_argument<Int>(context, 9);
    const std::size_t columns = context.rowLength();
    const std::size_t rows = (end - 1) / columns + 1;
    // The sums move down a frame that holds every row of the range at the
    // launch's width, with linear indices inside 32 bits; other launches and
    // empty streaks take the rule.
    const bool framed = width.value() > 0 && std::size_t(width.value()) == columns && image.columns() == columns &&
                        image.rows() >= rows &&
                        rows <= std::size_t(std::numeric_limits<std::int32_t>::max()) / columns;
    if (!framed || length <= 0) {
        moon_light_rule_body(context, first, end);
        return;
    }
    StreakRow above(columns), sums(columns);
    bool aboveIsWholeRow = false;
    kernels::detail::for_each_row(context, first, end, [&](const kernels::detail::RowSpan& span) {
        const Int y = static_cast<std::int32_t>(span.row);
        if (aboveIsWholeRow) {
            next_streak_row(image, span.row, length.value(), span.begin, span.end, above, sums);
        } else {
            for (std::size_t x = span.begin; x < span.end; ++x) {
                const StreakSums walked = streak_sums(Position{static_cast<std::int32_t>(x), y}, image, width, length);
                for (std::size_t k = 0; k < 4; ++k) sums.at(x, k) = static_cast<std::uint32_t>(walked[k].value());
            }
        }
        const std::size_t rowStart = span.row * columns + span.begin;
        moonlit_run(image.row_data(span.row) + 4 * span.begin, sums.sums.data() + span.begin, sums.stride,
                    span.end - span.begin, reciprocal, context.argument(1).elements + 4 * rowStart);
        aboveIsWholeRow = span.begin == 0 && span.end == columns;
        std::swap(above, sums);
    });
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::MoonLight_Kernel, MoonLight{}, &detail::moon_light_rows>
    MoonLight_Kernel{};

}  // namespace corvel::effects
