/*
 * Wraps dlopen and dlsym; RTLD_NOW makes an unresolved function fail the load, not a later call.
 */
#include <dlfcn.h>

#include "runtime/shared_library.h"

namespace brt {

void* open_shared_library(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

LibraryFunction shared_library_function(void* library, const char* name) {
    return reinterpret_cast<LibraryFunction>(dlsym(library, name));
}

}  // namespace brt
