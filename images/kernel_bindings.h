// Every kernel binding of the library, in table order, for the programs that
// visit them all: the image generator and the tests of the images.
#pragma once

#include "corvel_kernel_headers.h"  // every header that binds kernels, listed by the build
#include "kernels/kernel_table.h"

namespace corvel::kernels {
// What a kernel that has no binding yet resolves to.
struct Unbound {};
}  // namespace corvel::kernels

// Placeholders in the global namespace: the lookup below finds a kernel's
// binding in corvel::effects or corvel::kernels first, these only where no
// binding of that name exists.
#define CORVEL_UNBOUND_KERNEL(name, codes) inline constexpr corvel::kernels::Unbound name{};
CORVEL_KERNEL_TABLE(CORVEL_UNBOUND_KERNEL)
#undef CORVEL_UNBOUND_KERNEL

namespace corvel::effects::bindings {

using namespace corvel::kernels;

// Calls visit(id, binding) for every kernel in table order; the binding is
// the kernel's Kernel<...> object, or an Unbound.
template <class Visit>
void for_each_binding(Visit&& visit) {
#define CORVEL_VISIT_KERNEL(name, codes) visit(KernelId::name, name);
    CORVEL_KERNEL_TABLE(CORVEL_VISIT_KERNEL)
#undef CORVEL_VISIT_KERNEL
}

}  // namespace corvel::effects::bindings
