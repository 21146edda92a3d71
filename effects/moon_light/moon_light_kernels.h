// The moonlight streak: every pixel is brightened towards the mean of the
// pixels on the diagonal up and to the left of it, and channel 2 is damped.
#pragma once

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// 65536 / streakLength in 16.16 fixed point, computed once per call. A
// streak of 0 gives INT_MIN; it only ever multiplies sums of 0.
inline Int streak_reciprocal(int streakLength) {
    const double quotient = 65536.0 / static_cast<double>(static_cast<float>(streakLength));
    return to_int(static_cast<float>(quotient));
}

// The samples are the pixels at (max(x - 1 - i, 0), max(y - 1 - i, 0)) for
// i below `streakLength`, walked as a linear index. Once the walk has reached
// row 0 and column 0 (after max(x, y) steps) it stays put, so the remaining
// samples are added as one multiple, which wraps exactly as repeated sums.
// `height` and the four bounds are not used.
inline void moon_light(Position at, Gather<Pixel> image, Pixel& out, Int width, Int /*height*/, Int /*left*/,
                       Int /*right*/, Int /*top*/, Int /*bottom*/, Int streakLength, Int lengthReciprocal) {
    Int p = width * at.y + at.x;
    Int sum[3] = {0, 0, 0};
    const Int walk = min(streakLength, max(at.x, at.y));
    for (Int i = 0; i < walk; ++i) {
        if (at.y - i >= 1) p -= width;
        if (at.x - i >= 1) p -= 1;
        const Pixel sample = image(p % width, p / width);
        for (int c = 0; c < 3; ++c) sum[c] += Int(sample[c]);
    }
    if (walk < streakLength) {
        const Pixel corner = image(p % width, p / width);
        for (int c = 0; c < 3; ++c) sum[c] += (streakLength - walk) * Int(corner[c]);
    }
    const Pixel centre = image(at.x, at.y);
    Int lit[3];
    for (int c = 0; c < 3; ++c) lit[c] = max((lengthReciprocal * sum[c]) >> 16, Int(centre[c]));
    out[0] = to_u8((Int(centre[0]) + lit[0] * 3) >> 2);
    out[1] = to_u8((Int(centre[1]) + lit[1] * 3) >> 2);
    out[2] = to_u8(to_float(Int(centre[2]) + lit[2] * 3) * 0.18f);
    out[3] = 0;
}

inline constexpr kernels::Kernel<kernels::KernelId::MoonLight_Kernel, &moon_light> MoonLight_Kernel{};

}  // namespace corvel::effects
