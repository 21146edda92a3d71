#include <windows.h>

#include "runtime/shared_library.h"

namespace brt {

void* open_shared_library(const char* name) {
    // No error dialog when the library is missing.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(name);
    SetErrorMode(previous);
    return module;
}

LibraryFunction shared_library_function(void* library, const char* name) {
    return reinterpret_cast<LibraryFunction>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace brt
