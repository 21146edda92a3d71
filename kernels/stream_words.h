// Streamed inputs and outputs as arrays of 32-bit words, for row bodies whose
// plain loops the compiler vectorises: a Pixel's channel 0 is the word's low
// byte, channel 3 its high byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "runtime/kernel_context.h"

namespace corvel::kernels {

static_assert(std::endian::native == std::endian::little, "a Pixel's channel 0 is its word's low byte");

// The words of streamed input or output n from element `first` on.
inline const std::uint32_t* input_words(const brt::KernelContext& context, std::size_t n, std::size_t first) {
    return reinterpret_cast<const std::uint32_t*>(context.argument(n).elements) + first;
}
inline std::uint32_t* output_words(const brt::KernelContext& context, std::size_t n, std::size_t first) {
    return reinterpret_cast<std::uint32_t*>(context.argument(n).elements) + first;
}
// The words of row `row` of a gather input.
template <StreamElement T>
const std::uint32_t* row_words(const Gather<T>& gather, std::size_t row) {
    return reinterpret_cast<const std::uint32_t*>(gather.row_data(row));
}

inline std::uint32_t word_of(const Pixel& p) { return std::bit_cast<std::uint32_t>(p); }
inline std::uint32_t word_of(Int v) { return static_cast<std::uint32_t>(v.value()); }
inline Int int_of(std::uint32_t word) { return static_cast<std::int32_t>(word); }
// Channel c of a packed pixel.
inline Int word_channel(std::uint32_t word, int c) { return static_cast<std::int32_t>(word >> (8 * c) & 255); }

// The row body of a kernel with one streamed input (parameter 0) and one
// output (parameter 1): Loop(input words, output words, count) over the run.
using WordLoop = void (*)(const std::uint32_t*, std::uint32_t*, std::size_t);
template <WordLoop Loop>
void word_map_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = detail::domain_end(context, first, end);
    if (first < end) Loop(input_words(context, 0, first), output_words(context, 1, first), end - first);
}

}  // namespace corvel::kernels
