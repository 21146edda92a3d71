// Shared libraries loaded at run time for the rest of the process.
#pragma once

namespace brt {

using LibraryFunction = void (*)();

// The library, or null when it cannot be loaded.
void* open_shared_library(const char* name);
// The exported function, or null.
LibraryFunction shared_library_function(void* library, const char* name);

}  // namespace brt
