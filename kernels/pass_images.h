// The two pass images of every kernel, in table order, generated at build
// time from the kernels' element rules (images/generate_images.cpp). A
// kernel whose binding names a plain CPU function has empty images.
#pragma once

#include "kernels/kernel_table.h"

namespace corvel::kernels {

struct PassImages {
    const char* plain;       // technique 0
    const char* translated;  // technique 1
};

extern const PassImages kPassImages[kKernelCount];

}  // namespace corvel::kernels
