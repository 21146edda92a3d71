// Kernels that compare a pixel's neighbours give the outermost rows and
// columns of the frame a fixed value instead; the frame's size comes from the
// kernel's constants, not from its streams.
#pragma once

#include "kernels/element_types.h"

namespace corvel::kernels {

// Whether `at` lies off the outermost rows and columns of a width x height frame.
template <class D = Compute>
constexpr DBool<D> is_interior(DPosition<D> at, DInt<D> width, DInt<D> height) {
    return at.x >= 1 && at.x <= width - 2 && at.y >= 1 && at.y <= height - 2;
}

}  // namespace corvel::kernels
