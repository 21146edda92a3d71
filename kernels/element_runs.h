// What the row bodies of per-element kernels walk: the run of a launch's
// elements a body is handed, cut at the domain's end, and the 32-bit
// elements of its streamed inputs and outputs as arrays, so that the row
// loop over them can vectorise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/kernel.h"

namespace corvel::kernels {

// The elements of streamed input n, from element `first` on.
inline const std::int32_t* input_elements(const brt::KernelContext& context, std::size_t n, std::size_t first) {
    return reinterpret_cast<const std::int32_t*>(context.argument(n).elements) + first;
}

// The elements of output n, from element `first` on.
inline std::int32_t* output_elements(const brt::KernelContext& context, std::size_t n, std::size_t first) {
    return reinterpret_cast<std::int32_t*>(context.argument(n).elements) + first;
}

// How many elements of [first, end) lie in the domain.
inline std::size_t run_length(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const std::size_t inside = detail::domain_end(context, first, end);
    return inside > first ? inside - first : 0;
}

// Entries 0 to 255 of a table as its gather reads them, copied once per
// range for loops that read them at channel values.
class ByteTable {
public:
    explicit ByteTable(const Gather<Int>& table) {
        for (int v = 0; v < 256; ++v) entries_[v] = table(Int(v)).value();
    }
    const std::int32_t* entries() const { return entries_; }
    Int operator()(Int v) const { return entries_[v.value()]; }  // v in 0..255
    // Whether every entry is itself a channel value.
    bool channel_values() const {
        for (std::int32_t e : entries_)
            if (e < 0 || e > 255) return false;
        return true;
    }

private:
    std::int32_t entries_[256];
};

}  // namespace corvel::kernels
