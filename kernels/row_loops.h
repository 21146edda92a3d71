// Helpers for row loops the compiler vectorises: pixels read and written as
// 32-bit words (it takes a channel as a shift and a mask of the word far
// better than as one byte of a group of four), a subtraction that wraps as
// Int does, and a choice between two computed floats by a bit mask, which no
// branch can replace by computing one side only.
#pragma once

#include <bit>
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
inline void store_pixel(std::uint8_t* pixels, std::size_t k, const Pixel& p) {
    store_word(pixels, k, word_of_pixel(p));
}

inline std::int32_t wrapping_difference(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline float pick(bool c, float a, float b) {
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) | (std::bit_cast<std::uint32_t>(b) & ~mask));
}

}  // namespace corvel::kernels
