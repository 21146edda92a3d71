// The 16.16 fixed-point bilinear sampler of the geometric effects.
//
// A source point (X, Y) in 16.16 fixed point reads the four pixels around it
// and blends channels 0 to 2 with 32-bit signed differences and arithmetic
// shifts. A neighbour past the last column or row is the pixel itself; every
// other coordinate outside the frame is clamped by the gather.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/angles.h"
#include "kernels/element_types.h"

namespace corvel::kernels {

// A float coordinate in 16.16 fixed point: the product rounded to single
// precision, then truncated.
template <class F>
inline auto to_fixed(const F& c) {
    return to_int(c * 65536.0f);
}

// A 16.16 source point split into whole pixels and 16-bit fractions.
template <class I>
struct SamplePointOf {
    I column, row, columnFraction, rowFraction;
};
using SamplePoint = SamplePointOf<Int>;

template <class D = Compute>
inline SamplePointOf<DInt<D>> sample_point(DInt<D> x, DInt<D> y) {
    return {x >> 16, y >> 16, x & 0xFFFF, y & 0xFFFF};
}

namespace detail {
// The whole pixels and the fraction of a coordinate brought into
// [0, extent x 65536) by whole extents: what adding or subtracting
// extent x 65536 until it lies there gives, in 32-bit arithmetic.
//   Below an extent of 32768 the period extent x 65536 fits 32 bits: the
//   wrapped value is the remainder, made positive.
//   From 32768 on the period is at least 2^31, so a coordinate c >= 0 is its
//   own wrapped value, and for c < 0 it is c + period, whose whole pixels are
//   extent + (c >> 16) exactly, period being a multiple of 65536, and whose
//   fraction is that of c.
// The rule only runs for elements of a stream; the extent is the frame's, at
// least 1 (any other extent gives the same value on the CPU and the devices).
template <class I>
inline SamplePointOf<I> wrap_fixed(const I& c, const I& extent) {
    const auto large = extent >= 32768;
    const I period = extent * 65536;
    SamplePointOf<I> w{c >> 16, 0, c & 0xFFFF, 0};
    // Most points lie in the frame and need nothing more.
    when(!(c >= 0 && (large || c < period)), [&] {
        const I remainder = c % period;
        const I r = select(remainder < 0, remainder + period, remainder);
        w.column = select(large, extent + (c >> 16), r >> 16);
        w.columnFraction = select(large, c & 0xFFFF, r & 0xFFFF);
    });
    return w;
}
}  // namespace detail

// wrap_fixed in a form a loop over coordinates vectorises, for an extent
// below 32768: a coordinate less than a period outside [0, period) wraps by
// one addition or subtraction of the period. Returns false for the other
// coordinates, which take wrap_fixed.
[[gnu::always_inline]] inline bool wrap_fixed_lane(Int c, Int extent, std::int32_t& whole, std::int32_t& fraction) {
    const Int period = extent * 65536;
    const Int below = -Int(c < 0), beyond = -Int(!(c < period));  // all ones or 0
    const Int wrapped = c + (period & below) - (period & beyond);
    whole = (wrapped >> 16).value();
    fraction = (wrapped & 0xFFFF).value();
    return (c >= -period) & ((beyond == 0) | (c - period < period));
}

// The source point wrapped into the frame, so that the input tiles the plane.
template <class D = Compute>
inline SamplePointOf<DInt<D>> wrapped_sample_point(DInt<D> x, DInt<D> y, DInt<D> width, DInt<D> height) {
    const SamplePointOf<DInt<D>> wx = detail::wrap_fixed(x, width);
    const SamplePointOf<DInt<D>> wy = detail::wrap_fixed(y, height);
    return {wx.column, wy.column, wx.columnFraction, wy.columnFraction};
}

// One channel interpolated across the top and the bottom row, then down.
template <class I>
inline I blend_channel(const I& c00, const I& c10, const I& c01, const I& c11, const I& columnFraction,
                       const I& rowFraction) {
    const I top = ((c00 << 16) + (c10 - c00) * columnFraction) >> 16;
    const I bottom = ((c01 << 16) + (c11 - c01) * columnFraction) >> 16;
    return ((top << 16) + (bottom - top) * rowFraction) >> 16;
}

// Channels 0 to 2 interpolated at the point; channel 3 is the top-left pixel's.
template <class D = Compute>
inline DPixel<D> sample_bilinear(const DGather<D, Pixel>& image, const SamplePointOf<DInt<D>>& p, DInt<D> width,
                          DInt<D> height) {
    using I = DInt<D>;
    const I nextColumn = select(p.column + 1 == width, p.column, p.column + 1);
    const I nextRow = select(p.row + 1 == height, p.row, p.row + 1);
    const DPixel<D> p00 = image(p.column, p.row);
    const DPixel<D> p10 = image(nextColumn, p.row);
    const DPixel<D> p01 = image(p.column, nextRow);
    const DPixel<D> p11 = image(nextColumn, nextRow);
    DPixel<D> out = p00;
    for (int c = 0; c < 3; ++c) {
        const I c00 = I(p00[c]), c10 = I(p10[c]), c01 = I(p01[c]), c11 = I(p11[c]);
        out[c] = to_u8(blend_channel(c00, c10, c01, c11, p.columnFraction, p.rowFraction));
    }
    return out;
}

// The most points sample_block_inside takes.
inline constexpr std::size_t kBlendBlock = 128;

// Channel c of a pixel read as a 32-bit word: its bits 8c to 8c + 7.
static_assert(std::endian::native == std::endian::little, "a pixel's channel 0 is the low byte of its word");
[[gnu::always_inline]] inline Int channel_of(std::uint32_t word, int shift) {
    return std::int32_t((word >> shift) & 255u);
}

// The pixels at index `at` and the one after it.
[[gnu::always_inline]] inline void read_adjacent_pixels(const std::byte* pixels, std::size_t at, std::uint32_t& left,
                                                        std::uint32_t& right) {
    std::memcpy(&left, pixels + at * sizeof(left), sizeof(left));
    std::memcpy(&right, pixels + (at + 1) * sizeof(right), sizeof(right));
}

// sample_bilinear of n <= kBlendBlock points inside the image, whose
// extents are the width and height, read without the gather's clamps. Where
// the two pixels of a point in a row lie is found for all points first, in a
// loop the compiler vectorises: at the last column they are the pixel before
// it and the pixel, which is then its own neighbour. The reads follow in a
// plain loop, and the blend in another vectorised one. Images of one column,
// or of 2^31 pixels or more, read pixel by pixel. Blocks of lane values are
// plain integers: an array of Int would be zeroed on every call.
[[gnu::always_inline]] inline void sample_block_inside(const Gather<Pixel>& image, const std::int32_t* columns,
                                                       const std::int32_t* rows, const std::int32_t* columnFractions,
                                                       const std::int32_t* rowFractions, std::size_t n,
                                                       std::uint32_t* out) {
    std::uint32_t p00[kBlendBlock], p10[kBlendBlock], p01[kBlendBlock], p11[kBlendBlock];
    const std::size_t width = image.columns(), height = image.rows();
    if (width > 1 && height <= std::size_t(INT32_MAX) / width) {
        // Where the pairs of a point's rows start, and all ones where its
        // pixel is the right one of the pairs.
        std::int32_t tops[kBlendBlock], bottoms[kBlendBlock];
        std::uint32_t lastColumn[kBlendBlock];
        const auto w = std::int32_t(width), h = std::int32_t(height);
        for (std::size_t i = 0; i < n; ++i) {
            const bool last = columns[i] + 1 == w;
            tops[i] = rows[i] * w + columns[i] - std::int32_t(last);
            bottoms[i] = rows[i] + 1 == h ? tops[i] : tops[i] + w;
            lastColumn[i] = -std::uint32_t(last);
        }
        const std::byte* pixels = image.row_data(0);
        for (std::size_t i = 0; i < n; ++i) {
            read_adjacent_pixels(pixels, std::size_t(tops[i]), p00[i], p10[i]);
            read_adjacent_pixels(pixels, std::size_t(bottoms[i]), p01[i], p11[i]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            p00[i] = (p10[i] & lastColumn[i]) | (p00[i] & ~lastColumn[i]);
            p01[i] = (p11[i] & lastColumn[i]) | (p01[i] & ~lastColumn[i]);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const auto column = std::size_t(columns[i]), row = std::size_t(rows[i]);
            const std::size_t nextColumn = column + 1 == width ? column : column + 1;
            const std::size_t nextRow = row + 1 == height ? row : row + 1;
            p00[i] = std::bit_cast<std::uint32_t>(image.element(column, row));
            p10[i] = std::bit_cast<std::uint32_t>(image.element(nextColumn, row));
            p01[i] = std::bit_cast<std::uint32_t>(image.element(column, nextRow));
            p11[i] = std::bit_cast<std::uint32_t>(image.element(nextColumn, nextRow));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t blended = p00[i] & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const Int c = blend_channel(channel_of(p00[i], shift), channel_of(p10[i], shift),
                                        channel_of(p01[i], shift), channel_of(p11[i], shift), Int(columnFractions[i]),
                                        Int(rowFractions[i]));
            blended |= std::uint32_t(to_u8(c)) << shift;
        }
        out[i] = blended;
    }
}

}  // namespace corvel::kernels
