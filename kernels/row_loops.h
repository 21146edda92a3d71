// What row bodies whose plain loops the compiler vectorises work with: the
// run of a launch's elements a body is handed, cut at the domain's end; the
// 32-bit elements of its streams as arrays (a pixel as a word, channel c at
// bits 8c: the compiler takes a channel as a shift and a mask of the word far
// better than as one byte of a group of four); a subtraction that wraps as
// Int does; and small tables of 256 entries read at channel values.
//
// Stream elements are 4-byte aligned (the runtime copies host frames that
// are not), so they may be read through 32-bit pointers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "runtime/kernel_context.h"

namespace corvel::kernels {

// Streamed input or output n from element `first` on, as 32-bit W:
// std::uint32_t words or std::int32_t values.
template <class W>
const W* input_run(const brt::KernelContext& context, std::size_t n, std::size_t first) {
    static_assert(sizeof(W) == 4);
    return reinterpret_cast<const W*>(context.argument(n).elements) + first;
}
template <class W>
W* output_run(const brt::KernelContext& context, std::size_t n, std::size_t first) {
    static_assert(sizeof(W) == 4);
    return reinterpret_cast<W*>(context.argument(n).elements) + first;
}
// Row `row` of a gather input, as 32-bit W.
template <class W, StreamElement T>
const W* gather_row(const Gather<T>& gather, std::size_t row) {
    static_assert(sizeof(W) == 4);
    return reinterpret_cast<const W*>(gather.row_data(row));
}

// How many elements of [first, end) lie in the domain.
inline std::size_t run_length(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const std::size_t inside = detail::domain_end(context, first, end);
    return inside > first ? inside - first : 0;
}

inline Pixel pixel_of_word(std::uint32_t w) {
    return {{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
             static_cast<std::uint8_t>(w >> 24)}};
}
inline std::uint32_t word_of(const Pixel& p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline std::uint32_t word_of(Int v) { return static_cast<std::uint32_t>(v.value()); }
inline Int int_of(std::uint32_t word) { return static_cast<std::int32_t>(word); }
// Channel c of a packed pixel.
inline Int word_channel(std::uint32_t word, int c) { return static_cast<std::int32_t>(word >> (8 * c) & 255); }

// Word k of the run at `elements`, at any alignment.
inline std::uint32_t load_word(const std::uint8_t* elements, std::size_t k) {
    std::uint32_t w;
    std::memcpy(&w, elements + 4 * k, 4);
    return w;
}
inline void store_word(std::uint8_t* elements, std::size_t k, std::uint32_t w) {
    std::memcpy(elements + 4 * k, &w, 4);
}
inline Pixel load_pixel(const std::uint8_t* pixels, std::size_t k) { return pixel_of_word(load_word(pixels, k)); }
inline void store_pixel(std::uint8_t* pixels, std::size_t k, const Pixel& p) { store_word(pixels, k, word_of(p)); }

inline std::int32_t wrapping_difference(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

namespace detail {
template <class... P>
void run_streamed_loop(void (*loop)(P...), const brt::KernelContext& context, std::size_t first, std::size_t end) {
    using Params = std::tuple<P...>;
    constexpr std::size_t inputs = sizeof...(P) - 2;
    using Output = std::remove_pointer_t<std::tuple_element_t<inputs, Params>>;
    const std::size_t n = run_length(context, first, end);
    if (n == 0) return;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        loop(input_run<std::remove_const_t<std::remove_pointer_t<std::tuple_element_t<I, Params>>>>(context, I, first)...,
             output_run<Output>(context, inputs, first), n);
    }(std::make_index_sequence<inputs>{});
}
}  // namespace detail

// The row body of a kernel whose parameters are streamed inputs and then
// one output: Loop(inputs..., output, count) over the run, each an array of
// 32-bit elements (const W* for the inputs, W* for the output).
template <auto Loop>
void streamed_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    detail::run_streamed_loop(Loop, context, first, end);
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
