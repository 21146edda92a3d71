// Sine and cosine of a float: the exact value rounded to double, then to
// float, computed by the library itself so that every build gives the same
// bits whatever its C runtime's sin and cos do with large arguments.
#pragma once

namespace corvel {

float sin_f(float x);
float cos_f(float x);

}  // namespace corvel
