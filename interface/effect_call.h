// What every effect method shares: the guard against unusable arguments and
// the library lock held for the whole call.
#pragma once

#include <mutex>

#include "interface/library_lock.h"

namespace corvel {

// A frame of no pixels or a missing buffer leaves nothing to do.
template <class... Pointers>
bool can_run(int width, int height, const Pointers*... buffers) {
    return width > 0 && height > 0 && ((buffers != nullptr) && ...);
}

// Runs an effect's chain under the library lock, which is left also when the
// chain throws; the chain's streams are its locals, so they are destroyed
// first, in reverse order of creation.
template <class Chain>
int run_effect(Chain&& chain) {
    std::lock_guard<LibraryLock> hold(library_lock());
    chain();
    return 1;
}

}  // namespace corvel
