// What every effect method shares: the guard against unusable arguments and
// the library lock held for the whole call.
#pragma once

#include <cstdio>
#include <mutex>

#include "interface/library_lock.h"
#include "runtime/brook.h"

namespace corvel {

// A frame of no pixels or a missing buffer leaves nothing to do.
template <class... Pointers>
bool can_run(int width, int height, const Pointers*... buffers) {
    return width > 0 && height > 0 && ((buffers != nullptr) && ...);
}

// Runs an effect's chain under the library lock and returns 1. A failure
// inside the chain (an allocation, the runtime, a device) returns 0 instead:
// no exception may cross into a host built by another compiler. A pass that
// the OpenCL device demanded by BRT_DEVICE=opencl cannot run also says so in
// one line on standard error. The chain's streams are its locals, so they are
// destroyed first, in reverse order of creation, then the lock is left; the
// result is written last, so a failed call leaves it unwritten.
template <class Chain>
int run_effect(Chain&& chain) noexcept {
    try {
        std::lock_guard<LibraryLock> hold(library_lock());
        chain();
        return 1;
    } catch (const brook::DeviceError& e) {
        std::fprintf(stderr, "corvel: %s; the output is left unwritten\n", e.what());
        return 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace corvel
