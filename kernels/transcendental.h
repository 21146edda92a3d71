// exp, log, acos and atan2 of a float: the exact value rounded to double,
// then to float, computed by the library itself so that every build and
// device gives the same bits whatever its C runtime does.
#pragma once

namespace corvel {

float exp_f(float x);
float log_f(float x);
float acos_f(float x);
float atan2_f(float y, float x);

}  // namespace corvel
