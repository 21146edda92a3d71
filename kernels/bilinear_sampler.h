// The 16.16 fixed-point bilinear sampler of the geometric effects.
//
// A source point (X, Y) in 16.16 fixed point reads the four pixels around it
// and blends channels 0 to 2 with 32-bit signed differences and arithmetic
// shifts. A neighbour past the last column or row is the pixel itself; every
// other coordinate outside the frame is clamped by the gather.
#pragma once

#include <cstdint>

#include "kernels/element_types.h"

namespace corvel::kernels {

// A float coordinate in 16.16 fixed point: the product rounded to single
// precision, then truncated.
inline Int to_fixed(float c) { return to_int(c * 65536.0f); }

// A 16.16 source point split into whole pixels and 16-bit fractions.
struct SamplePoint {
    Int column, row, columnFraction, rowFraction;
};

inline SamplePoint sample_point(Int x, Int y) { return {x >> 16, y >> 16, x & 0xFFFF, y & 0xFFFF}; }

namespace detail {
// The coordinate brought into [0, extent x 65536) by whole extents: what
// adding or subtracting extent x 65536 until it lies there gives. The frame
// size in 16.16 reaches 2^31 at an extent of 32768, so the remainder is
// taken in 64 bits. The rule only runs for elements of a stream, so the
// extent is at least 1.
inline std::int64_t wrap_fixed(Int c, Int extent) {
    const std::int64_t period = std::int64_t{extent.value()} * 65536;
    if (c >= 0 && c.value() < period) return c.value();  // spares the division for most points
    const std::int64_t r = std::int64_t{c.value()} % period;
    return r < 0 ? r + period : r;
}
inline Int whole(std::int64_t fixed) { return static_cast<std::int32_t>(fixed >> 16); }
inline Int fraction(std::int64_t fixed) { return static_cast<std::int32_t>(fixed & 0xFFFF); }
}  // namespace detail

// The source point wrapped into the frame, so that the input tiles the plane.
inline SamplePoint wrapped_sample_point(Int x, Int y, Int width, Int height) {
    const std::int64_t wx = detail::wrap_fixed(x, width);
    const std::int64_t wy = detail::wrap_fixed(y, height);
    return {detail::whole(wx), detail::whole(wy), detail::fraction(wx), detail::fraction(wy)};
}

// Channels 0 to 2 interpolated at the point; channel 3 is the top-left pixel's.
inline Pixel sample_bilinear(const Gather<Pixel>& image, SamplePoint p, Int width, Int height) {
    const Int nextColumn = p.column + 1 == width ? p.column : p.column + 1;
    const Int nextRow = p.row + 1 == height ? p.row : p.row + 1;
    const Pixel p00 = image(p.column, p.row);
    const Pixel p10 = image(nextColumn, p.row);
    const Pixel p01 = image(p.column, nextRow);
    const Pixel p11 = image(nextColumn, nextRow);
    Pixel out = p00;
    for (int c = 0; c < 3; ++c) {
        const Int top = ((Int(p00[c]) << 16) + (Int(p10[c]) - Int(p00[c])) * p.columnFraction) >> 16;
        const Int bottom = ((Int(p01[c]) << 16) + (Int(p11[c]) - Int(p01[c])) * p.columnFraction) >> 16;
        out[c] = to_u8(((top << 16) + (bottom - top) * p.rowFraction) >> 16);
    }
    return out;
}

}  // namespace corvel::kernels
