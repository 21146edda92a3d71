// Pixels of a run read and written as 32-bit words, for row loops the
// compiler vectorises: it takes a channel as a shift and a mask of the word
// far better than as one byte of a group of four.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/element_types.h"

namespace corvel::kernels {

inline Pixel pixel_of_word(std::uint32_t w) {
    return {{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
             static_cast<std::uint8_t>(w >> 24)}};
}
inline std::uint32_t word_of_pixel(const Pixel& p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Word k of the run at `elements`.
inline std::uint32_t load_word(const std::uint8_t* elements, std::size_t k) {
    std::uint32_t w;
    std::memcpy(&w, elements + 4 * k, 4);
    return w;
}
inline void store_word(std::uint8_t* elements, std::size_t k, std::uint32_t w) {
    std::memcpy(elements + 4 * k, &w, 4);
}

inline Pixel load_pixel(const std::uint8_t* pixels, std::size_t k) { return pixel_of_word(load_word(pixels, k)); }
inline void store_pixel(std::uint8_t* pixels, std::size_t k, const Pixel& p) { store_word(pixels, k, word_of_pixel(p)); }

}  // namespace corvel::kernels
