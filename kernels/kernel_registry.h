// The library-lifetime state of every kernel: its descriptor, built at load
// in table order, and its implementation table, completed by its launcher on
// first use.
#pragma once

#include "kernels/kernel_table.h"
#include "runtime/brook.h"

namespace corvel::kernels {

struct KernelEntry {
    explicit KernelEntry(KernelId id);
    KernelEntry(const KernelEntry&) = delete;
    KernelEntry& operator=(const KernelEntry&) = delete;

    brook::KernelDesc descriptor;
    // "cal", descriptor, "cpu", CPU body, null, null.
    void* table[6];
    // The launcher's argument record; nothing ever sets it.
    brook::ArgumentInfo pendingArguments{nullptr, nullptr};
};

// The two techniques of a kernel, each with one pass, its image and its bindings.
brook::KernelDesc make_descriptor(KernelId id);
// The same for a kernel named and coded as `info`, with the images given.
brook::KernelDesc make_descriptor(const KernelInfo& info, const char* image0, const char* image1);

// The entry of a kernel; the entries live from load to unload.
KernelEntry& kernel_entry(KernelId id);

}  // namespace corvel::kernels
