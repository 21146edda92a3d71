// Pixels of a run read and written as 32-bit words, for row loops the
// compiler vectorises: it takes a channel as a shift and a mask of the word
// far better than as one byte of a group of four.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/element_types.h"

namespace corvel::kernels {

// Pixel k of the run at `pixels`.
inline Pixel load_pixel(const std::uint8_t* pixels, std::size_t k) {
    std::uint32_t w;
    std::memcpy(&w, pixels + 4 * k, 4);
    return {{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
             static_cast<std::uint8_t>(w >> 24)}};
}

inline void store_pixel(std::uint8_t* pixels, std::size_t k, const Pixel& p) {
    const std::uint32_t w = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                            std::uint32_t{p[3]} << 24;
    std::memcpy(pixels + 4 * k, &w, 4);
}

}  // namespace corvel::kernels
