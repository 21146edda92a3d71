// sin_f and cos_f round the exact sine or cosine to double and then to float,
// as (float)sin((double)x) does with a correctly rounded double sin. The
// algorithm is kernels/trigonometry_core.h, which the OpenCL device builds
// too.
#include "kernels/trigonometry.h"

#include "kernels/trigonometry_core.h"

namespace corvel {

float sin_f(float x) { return trigonometry::trig_sin(x); }
float cos_f(float x) { return trigonometry::trig_cos(x); }

}  // namespace corvel
