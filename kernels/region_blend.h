// Laying an effect over a frame through a soft region: a rectangle or the
// ellipse inscribed in it, the effect inside or (inverted) outside. The four
// blends serve Dreamy and MoonLight under each effect's own kernel names.
//
// Inside the region the output mixes a first and a second pixel,
// (1 - t) * first + t * second per colour channel, with a weight t that
// rises from the region's edge inwards; channel 3 of a mixed pixel is 0.
// Outside the rectangle the first pixel passes unchanged, all four bytes.
// The first pixel is the frame for the plain blends and the effect for the
// inverted ones.
//
// The rules are the reference. The row bodies find the columns inside the
// region once per row, copy the rest, work out the row's part of the weight
// once and mix the inside in a vectorised loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/row_loops.h"
#include "kernels/simd.h"

namespace corvel::kernels {

// The half-open rectangle left <= x < right, top <= y < bottom.
template <class I>
struct RegionOf {
    I left, right, top, bottom;

    template <class P>
    inline auto contains(const P& at) const {
        return left <= at.x && top <= at.y && at.x < right && at.y < bottom;
    }
};
using Region = RegionOf<Int>;

// The weights along one row of the region, with what depends on the row
// alone worked out once. Each has a plain form of at(x) in 32-bit values for
// the row bodies' vectorised loops (kernels/row_loops.h).
//
// Rectangle: t rises linearly from 0 on the border pixels to 1 at `feather`
// pixels inside; a `feather` of 0 or less gives a hard edge.
template <class D>
class RectangleWeight {
public:
    RectangleWeight(const RegionOf<DInt<D>>& region, DInt<D> y, DFloat<D> feather)
        : left_(region.left),
          right_(region.right),
          rowDistance_(min(y - region.top, region.bottom - 1 - y)),
          feather_(feather) {}

    DFloat<D> at(DInt<D> x) const {
        const DFloat<D> distance = to_float(min(min(x - left_, right_ - 1 - x), rowDistance_));
        return select(feather_ > distance, distance / feather_, DFloat<D>(1.0f));
    }

    struct Plain {
        std::int32_t left, lastColumn, rowDistance;
        float feather;
        [[gnu::always_inline]] float distance(std::int32_t x) const {
            return static_cast<float>(
                std::min(std::min(wrapping_difference(x, left), wrapping_difference(lastColumn, x)), rowDistance));
        }
        [[gnu::always_inline]] float at(std::int32_t x) const {
            const float d = distance(x);
            return pick(feather > d, d / feather, 1.0f);
        }
        // Whether t is 1 by the last case of at(). The distance rises up to
        // the middle column and falls after it, so these columns are one run.
        bool whole(std::int32_t x) const { return !(feather > distance(x)); }
        std::int64_t middle() const { return (std::int64_t{left} + lastColumn) / 2; }
    };
    Plain plain() const { return {left_.value(), (right_ - 1).value(), rowDistance_.value(), feather_}; }

private:
    DInt<D> left_, right_, rowDistance_;
    DFloat<D> feather_;
};

// Ellipse inscribed in the rectangle: t is 1 up to the normalised squared
// radius 1 - `feather`, falls linearly to 0 at the ellipse and is 0 beyond
// it. A degenerate axis makes the radius infinite or NaN, so t is 0.
template <class D>
class EllipseWeight {
public:
    EllipseWeight(const RegionOf<DInt<D>>& region, DInt<D> y, DFloat<D> feather)
        : feather_(feather), full_(1.0f - feather) {
        const DInt<D> w = region.right - region.left;
        const DInt<D> h = region.bottom - region.top;
        a2_ = to_float((w * w) >> 2);
        const DFloat<D> b2 = to_float((h * h) >> 2);
        centreX_ = region.left + (w >> 1);
        const DFloat<D> dy = to_float(y - (region.top + (h >> 1)));
        rowTerm_ = dy * dy / b2;
    }

    DFloat<D> at(DInt<D> x) const {
        const DFloat<D> dx = to_float(x - centreX_);
        const DFloat<D> r = dx * dx / a2_ + rowTerm_;
        return select(r <= 1.0f && full_ < r, (1.0f - r) / feather_,
                      select(full_ >= r, DFloat<D>(1.0f), DFloat<D>(0.0f)));
    }

    struct Plain {
        std::int32_t centreX;
        float a2, rowTerm, feather, full;
        [[gnu::always_inline]] float radius(std::int32_t x) const {
            const float dx = static_cast<float>(wrapping_difference(x, centreX));
            return dx * dx / a2 + rowTerm;
        }
        [[gnu::always_inline]] float at(std::int32_t x) const {
            const float r = radius(x);
            return pick((r <= 1.0f) & (full < r), (1.0f - r) / feather, pick(full >= r, 1.0f, 0.0f));
        }
        // Whether t is 1 by the middle case of at(). With a2 > 0 the radius
        // falls up to the centre and rises after it, so these columns are one run.
        bool whole(std::int32_t x) const { return full >= radius(x); }
        std::int64_t middle() const { return centreX; }
    };
    Plain plain() const { return {centreX_.value(), a2_, rowTerm_, feather_, full_}; }

private:
    DFloat<D> feather_, full_;
    DFloat<D> a2_ = 0.0f, rowTerm_ = 0.0f;
    DInt<D> centreX_;
};

// (1 - t) * first + t * second in channels 0 to 2, each term and the sum
// rounded to single precision and truncated; channel 3 is 0.
template <class D = Compute>
inline DPixel<D> mix(const DPixel<D>& first, const DPixel<D>& second, DFloat<D> t) {
    const DFloat<D> keep = 1.0f - t;
    DPixel<D> out{};
    for (int c = 0; c < 3; ++c) out[c] = to_u8(keep * to_float(first[c]) + t * to_float(second[c]));
    return out;
}

// The element rule of one blend; `width` and `height` are not used.
template <class D, template <class> class Weight, bool Inverse>
inline void region_blend(DPosition<D> at, const DPixel<D>& base, const DPixel<D>& effect, DPixel<D>& out, DInt<D> /*width*/,
                  DInt<D> /*height*/, DInt<D> left, DInt<D> right, DInt<D> top, DInt<D> bottom, DFloat<D> feather) {
    const DPixel<D>& first = Inverse ? effect : base;
    const DPixel<D>& second = Inverse ? base : effect;
    const RegionOf<DInt<D>> region{left, right, top, bottom};
    when(
        region.contains(at), [&] { out = mix<D>(first, second, Weight<D>(region, at.y, feather).at(at.x)); },
        [&] { out = first; });
}

template <template <class> class Weight, bool Inverse>
struct RegionBlend {
    template <class D>
    static constexpr auto of = &region_blend<D, Weight, Inverse>;
};

namespace detail {

// The mix of a run of n pixels of one row from column x0 on.
template <class Weight>
[[gnu::always_inline]] inline void mix_run_impl(typename Weight::Plain weight, std::int32_t x0,
                                                const std::uint8_t* firsts, const std::uint8_t* seconds,
                                                std::uint8_t* out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const float t = weight.at(x0 + static_cast<std::int32_t>(k));  // a column of the row: no overflow
        store_pixel(out, k, mix(load_pixel(firsts, k), load_pixel(seconds, k), t));
    }
}

#define CORVEL_MIX_RUN_PARAMS(weight)                                                                   \
    (weight::Plain w, std::int32_t x0, const std::uint8_t* firsts, const std::uint8_t* seconds, \
     std::uint8_t* out, std::size_t n)
CORVEL_SIMD_CLONES(mix_rectangle_run, mix_run_impl<RectangleWeight<Compute>>,
                   CORVEL_MIX_RUN_PARAMS(RectangleWeight<Compute>), (w, x0, firsts, seconds, out, n))
CORVEL_SIMD_CLONES(mix_ellipse_run, mix_run_impl<EllipseWeight<Compute>>, CORVEL_MIX_RUN_PARAMS(EllipseWeight<Compute>),
                   (w, x0, firsts, seconds, out, n))
#undef CORVEL_MIX_RUN_PARAMS

// Where t is 1 the mix is the second pixel exactly (0 * first + 1 * second),
// with channel 3 cleared.
[[gnu::always_inline]] inline void second_run_impl(const std::uint8_t* seconds, std::uint8_t* out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) store_word(out, k, load_word(seconds, k) & 0x00FFFFFFu);
}
CORVEL_SIMD_CLONES(second_run, second_run_impl, (const std::uint8_t* seconds, std::uint8_t* out, std::size_t n),
                   (seconds, out, n))

// The columns [first, end) of [begin, finish) where w.whole holds: one run
// around the weight's middle, found by bisection on either side of it. The
// caller asks only where region_has_whole_runs holds, for there the weight
// rises to the middle and falls after it.
template <class Plain>
std::pair<std::size_t, std::size_t> whole_columns(const Plain& w, std::size_t begin, std::size_t finish) {
    const std::size_t middle = static_cast<std::size_t>(
        std::clamp<std::int64_t>(w.middle(), std::int64_t(begin), std::int64_t(finish) - 1));
    const auto whole = [&](std::size_t x) { return w.whole(static_cast<std::int32_t>(x)); };
    if (!whole(middle)) return {middle, middle};
    std::size_t low = begin, high = middle;  // the first whole column is in [low, high]
    while (low < high) {
        const std::size_t m = low + (high - low) / 2;
        if (whole(m)) high = m; else low = m + 1;
    }
    const std::size_t first = low;
    low = middle;
    high = finish - 1;  // the last whole column is in [low, high]
    while (low < high) {
        const std::size_t m = high - (high - low) / 2;
        if (whole(m)) low = m; else high = m - 1;
    }
    return {first, low + 1};
}

inline void mix_run(const RectangleWeight<Compute>& w, std::int32_t x0, const std::uint8_t* firsts,
                    const std::uint8_t* seconds, std::uint8_t* out, std::size_t n) {
    mix_rectangle_run(w.plain(), x0, firsts, seconds, out, n);
}
inline void mix_run(const EllipseWeight<Compute>& w, std::int32_t x0, const std::uint8_t* firsts,
                    const std::uint8_t* seconds, std::uint8_t* out, std::size_t n) {
    mix_ellipse_run(w.plain(), x0, firsts, seconds, out, n);
}

// Whether whole_columns may look for the columns where t is 1: every
// distance in the frame fits 32 bits, and the ellipse's squared axes too, so
// the weights rise to the middle and fall after it.
template <template <class> class Weight>
bool region_has_whole_runs(const Region& region, std::size_t rowLength, std::size_t lastRow) {
    constexpr std::int32_t kFar = 1 << 29;
    const auto reachable = [](Int v) { return -kFar <= v.value() && v.value() <= kFar; };
    if (rowLength > std::size_t{kFar} || lastRow > std::size_t{kFar} || !reachable(region.left) ||
        !reachable(region.right) || !reachable(region.top) || !reachable(region.bottom))
        return false;
    if constexpr (std::is_same_v<Weight<Compute>, EllipseWeight<Compute>>) {
        const std::int32_t w = (region.right - region.left).value(), h = (region.bottom - region.top).value();
        return 2 <= w && w <= 46340 && 0 <= h && h <= 46340;
    }
    return true;
}

// The row body of a blend: per row the columns inside the region are found
// once; the first pixels outside them are copied as they stand, and where
// the weight is 1 the second pixels are taken without the mix.
template <KernelId Id, template <class> class Weight, bool Inverse>
void region_blend_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    constexpr auto kLargestCoordinate = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    end = domain_end(context, first, end);
    const std::size_t rowLength = context.rowLength();
    // Positions reach the rule as 32-bit values; beyond that the rule decides.
    if (first < end && (rowLength > kLargestCoordinate || (end - 1) / rowLength > kLargestCoordinate)) {
        cpu_body<&region_blend<Compute, Weight, Inverse>, codes_of(Id)>(context, first, end);
        return;
    }
    const Region region{constant_argument<Int>(context, 5), constant_argument<Int>(context, 6),
                        constant_argument<Int>(context, 7), constant_argument<Int>(context, 8)};
    const float feather = constant_argument<float>(context, 9);
    const bool wholeRows = region_has_whole_runs<Weight>(region, rowLength, (end - 1) / rowLength);
    const std::byte* firsts = context.argument(Inverse ? 1 : 0).elements;
    const std::byte* seconds = context.argument(Inverse ? 0 : 1).elements;
    std::byte* out = context.argument(2).elements;
    auto copy_first = [&](std::size_t from, std::size_t to) {
        if (from < to) std::memcpy(out + from * 4, firsts + from * 4, (to - from) * 4);
    };
    for_each_row(context, first, end, [&](const RowSpan& span) {
        const std::size_t rowStart = span.row * rowLength;
        const Int y = static_cast<std::int32_t>(span.row);
        // Columns [inside, outside) of the span lie in the region.
        std::size_t inside = span.end, outside = span.end;
        if (region.top <= y && y < region.bottom) {
            const auto column = [&](Int bound, std::size_t low) {
                return static_cast<std::size_t>(
                    std::clamp<std::int64_t>(bound.value(), std::int64_t(low), std::int64_t(span.end)));
            };
            inside = column(region.left, span.begin);
            outside = column(region.right, inside);
        }
        copy_first(rowStart + span.begin, rowStart + inside);
        copy_first(rowStart + outside, rowStart + span.end);
        if (inside == outside) return;
        const auto byte_at = [&](const std::byte* p, std::size_t x) {
            return reinterpret_cast<const std::uint8_t*>(p) + (rowStart + x) * 4;
        };
        const auto out_at = [&](std::size_t x) { return reinterpret_cast<std::uint8_t*>(out) + (rowStart + x) * 4; };
        const Weight<Compute> weight(region, y, feather);
        const auto mix_columns = [&](std::size_t from, std::size_t to) {
            if (from < to)
                mix_run(weight, static_cast<std::int32_t>(from), byte_at(firsts, from), byte_at(seconds, from),
                        out_at(from), to - from);
        };
        const auto [whole, partial] =
            wholeRows ? whole_columns(weight.plain(), inside, outside) : std::pair{outside, outside};
        mix_columns(inside, whole);
        if (whole < partial) second_run(byte_at(seconds, whole), out_at(whole), partial - whole);
        mix_columns(partial, outside);
    });
}

}  // namespace detail

template <KernelId Id, template <class> class Weight, bool Inverse>
using RegionBlendKernel = Kernel<Id, RegionBlend<Weight, Inverse>{}, &detail::region_blend_rows<Id, Weight, Inverse>>;

#define CORVEL_REGION_BLEND(name, weight, inverse) \
    inline constexpr RegionBlendKernel<KernelId::name, weight, inverse> name{};
CORVEL_REGION_BLEND(Dreamy_Blend_Box, RectangleWeight, false)
CORVEL_REGION_BLEND(Dreamy_Blend_Box_Inverse, RectangleWeight, true)
CORVEL_REGION_BLEND(Dreamy_Blend_Circle, EllipseWeight, false)
CORVEL_REGION_BLEND(Dreamy_Blend_Circle_Inverse, EllipseWeight, true)
CORVEL_REGION_BLEND(MoonLight_Blend_Box, RectangleWeight, false)
CORVEL_REGION_BLEND(MoonLight_Blend_Box_Inverse, RectangleWeight, true)
CORVEL_REGION_BLEND(MoonLight_Blend_Circle, EllipseWeight, false)
CORVEL_REGION_BLEND(MoonLight_Blend_Circle_Inverse, EllipseWeight, true)
#undef CORVEL_REGION_BLEND
// The region shapes a caller may select; any other value selects nothing.
enum class RegionShape { Rectangle = 0, Ellipse = 1 };
constexpr bool is_region_shape(int shape) { return shape == 0 || shape == 1; }

// The rectangle's edge is a distance in pixels: half of `feather` times the
// shorter side, formed in double precision and rounded to single.
inline float rectangle_edge(const Region& region, float feather) {
    const Int side = min(region.right - region.left, region.bottom - region.top);
    return static_cast<float>(static_cast<double>(side.value()) * static_cast<double>(feather) * 0.5);
}

// One effect's four blend kernels, chosen by shape and inversion.
template <class Box, class BoxInverse, class Circle, class CircleInverse>
struct RegionBlends {
    Box box;
    BoxInverse boxInverse;
    Circle circle;
    CircleInverse circleInverse;

    // Mixes `base` and `effect` into `out` through the region; `shape` is a
    // valid region shape.
    template <class S>
    void operator()(S& base, S& effect, S& out, int width, int height, const Region& region, int shape,
                    float feather, bool inverse) const {
        const Int l = region.left, r = region.right, t = region.top, b = region.bottom;
        if (shape == static_cast<int>(RegionShape::Rectangle)) {
            const float edge = rectangle_edge(region, feather);
            if (inverse) {
                boxInverse(base, effect, out, width, height, l, r, t, b, edge);
            } else {
                box(base, effect, out, width, height, l, r, t, b, edge);
            }
        } else if (inverse) {
            circleInverse(base, effect, out, width, height, l, r, t, b, feather);
        } else {
            circle(base, effect, out, width, height, l, r, t, b, feather);
        }
    }
};

// Spelled out for compilers that do not yet deduce an aggregate's arguments
// (Clang before 17).
template <class Box, class BoxInverse, class Circle, class CircleInverse>
RegionBlends(Box, BoxInverse, Circle, CircleInverse) -> RegionBlends<Box, BoxInverse, Circle, CircleInverse>;

inline constexpr RegionBlends DreamyRegionBlends{Dreamy_Blend_Box, Dreamy_Blend_Box_Inverse, Dreamy_Blend_Circle,
                                                 Dreamy_Blend_Circle_Inverse};
inline constexpr RegionBlends MoonLightRegionBlends{MoonLight_Blend_Box, MoonLight_Blend_Box_Inverse,
                                                    MoonLight_Blend_Circle, MoonLight_Blend_Circle_Inverse};

}  // namespace corvel::kernels
