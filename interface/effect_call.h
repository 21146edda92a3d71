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

// Runs an effect's chain under the library lock, which is left also when the
// chain throws; the chain's streams are its locals, so they are destroyed
// first, in reverse order of creation. A pass that the OpenCL device demanded
// by BRT_DEVICE=opencl cannot run stops the chain before its outputs are
// written: the call returns 0 after one line on standard error.
template <class Chain>
int run_effect(Chain&& chain) {
    std::lock_guard<LibraryLock> hold(library_lock());
    try {
        chain();
    } catch (const brook::DeviceError& e) {
        std::fprintf(stderr, "corvel: %s; the output is left unwritten\n", e.what());
        return 0;
    }
    return 1;
}

}  // namespace corvel
