// The library's static state, defined in one translation unit so that it is
// built in a fixed order at load: first the lock, then the descriptor of every
// kernel in table order. Unload destroys it in reverse, the lock last.
#include "interface/library_lock.h"
#include "kernels/kernel_registry.h"

namespace corvel {

namespace {
LibraryLock theLibraryLock;

kernels::KernelEntry theKernelEntries[] = {
#define CORVEL_KERNEL_ENTRY(name, codes) kernels::KernelEntry(kernels::KernelId::name),
    CORVEL_KERNEL_TABLE(CORVEL_KERNEL_ENTRY)
#undef CORVEL_KERNEL_ENTRY
};
static_assert(sizeof theKernelEntries / sizeof theKernelEntries[0] == kernels::kKernelCount);
}  // namespace

LibraryLock& library_lock() { return theLibraryLock; }

kernels::KernelEntry& kernels::kernel_entry(KernelId id) { return theKernelEntries[static_cast<int>(id)]; }

}  // namespace corvel
