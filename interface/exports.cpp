/*
 * Hands out the effect object through C entry points that create and delete it inside the library.
 */
#include <new>

#include "interface/corvel_object.h"

#if defined(_WIN32)
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
#endif

// Returns null when allocation fails, instead of throwing.
extern "C" CORVEL_API ICorvel* GetCorvel(void) { return new (std::nothrow) corvel::Corvel; }

extern "C" CORVEL_API int ReleaseCorvel(ICorvel* object) {
    delete object;
    return 0;
}
