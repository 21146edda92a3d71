// The algorithms are kernels/transcendental_core.h, written so that an
// OpenCL device can build the same text.
#include "kernels/transcendental.h"

#include "kernels/transcendental_core.h"

namespace corvel {

float exp_f(float x) { return transcendental::tm_exp(x); }
float log_f(float x) { return transcendental::tm_log(x); }
float acos_f(float x) { return transcendental::tm_acos(x); }
float atan2_f(float y, float x) { return transcendental::tm_atan2(y, x); }

}  // namespace corvel
