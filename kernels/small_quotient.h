// Integer division by a value, as Int divides, for row loops that must
// vectorise: processors have no vector integer division, but a float one.
#pragma once

#include <cstdint>

#include "kernels/arithmetic.h"

namespace corvel::kernels {

// n / d truncated toward zero, with n / 0 = 0, for |n| < 2^24 and any d.
// n converts to float exactly, and so does d up to 2^24; a larger d rounds
// to a float of at least 2^24, and both quotients are 0. A quotient that is
// no integer lies at least 1 / |d| from the next integer, while the rounded
// float quotient is off by at most |n / d| x 2^-24 < 1 / |d|: truncating it
// gives the exact quotient.
[[gnu::always_inline]] inline Int small_quotient(Int n, Int d) {
    // The quotient is masked, not selected: a select would let the compiler
    // move the conversion, which may raise a float exception, into a branch.
    const std::int32_t keep = -static_cast<std::int32_t>(d != 0);
    const auto q = static_cast<std::int32_t>(static_cast<float>(n.value()) / static_cast<float>(d.value() | (keep + 1)));
    return q & keep;
}

}  // namespace corvel::kernels
