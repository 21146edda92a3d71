// Integer division by a value, as Int divides, for row loops that must
// vectorise: processors have no vector integer division, but a float one.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kernels/arithmetic.h"

namespace corvel::kernels {

// n / d truncated toward zero, for |n| < 2^24 and d != 0. n converts to
// float exactly, and so does d up to 2^24; a larger d rounds to a float of
// at least 2^24, and both quotients are 0. A quotient that is no integer
// lies at least 1 / |d| from the next integer, while the rounded float
// quotient is off by at most |n / d| x 2^-24 < 1 / |d|: truncating it gives
// the exact quotient.
//
// Where a rule treats a divisor apart (0, say), the caller substitutes a
// divisor that yields the rule's value instead of selecting on the
// quotient: where a condition tells that the quotient goes unused, the
// compiler moves the division, which may raise a float exception, into a
// branch, and the loop no longer vectorises.
[[gnu::always_inline]] inline Int small_quotient(Int n, Int d) {
    return static_cast<std::int32_t>(static_cast<float>(n.value()) / static_cast<float>(d.value()));
}

// max(d, 1) as a plain maximum: Int's max is a choice that the compiler
// may follow down to a constant divisor, converting the other one to float
// in a branch.
[[gnu::always_inline]] inline Int at_least_1(Int d) { return std::max(d.value(), 1); }

}  // namespace corvel::kernels
