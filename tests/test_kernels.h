// Kernels made in a test from a rule, launched through the runtime as a
// launcher would launch them.
#pragma once

#include "kernels/kernel.h"
#include "runtime/brook.h"

namespace corvel::testing {

// A kernel table for a test rule, as a launcher would fill it.
template <auto Rule, kernels::Codes C>
struct TestKernel {
    void* table[6] = {const_cast<char*>("cal"), nullptr, const_cast<char*>("cpu"),
                      reinterpret_cast<void*>(kernels::cpu_body<Rule, C>), nullptr, nullptr};
};

inline void run(brook::Kernel& kernel) {
    brook::ArgumentInfo info{nullptr, nullptr};
    kernel.run(&info);
}

}  // namespace corvel::testing
