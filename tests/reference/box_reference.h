// Plain box blurs, written apart from the library's kernels: over gray
// planes of one integer a pixel, and over the four channels of packed frames.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels/arithmetic.h"

namespace corvel::reference {

// The 12-bit studio-range luma of an RGB pixel (blue in channel 0, red in 2).
inline int studio_luma_of(std::uint32_t pixel) {
    const int b = int(pixel & 255), g = int((pixel >> 8) & 255), r = int((pixel >> 16) & 255);
    return (1053 * r + 2064 * g + 401 * b + 67584) >> 12;
}

// One box pass of radius `radius` along x or y. The window bounds are 32-bit
// wrapping integers, so negative radii and radii near the int range give
// empty windows, which average to 0.
template <class Value>
std::vector<Value> gray_box_pass(const std::vector<Value>& in, int width, int height, int radius, bool horizontal) {
    std::vector<Value> out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Int at = horizontal ? x : y, extent = horizontal ? width : height;
            const Int lo = at - radius, hi = at + radius + 1;
            const int start = lo < 0 ? 0 : lo.value(), end = hi < extent ? hi.value() : extent.value();
            Value sum = 0;
            for (int c = start; c < end; ++c) sum += horizontal ? in[y * width + c] : in[c * width + x];
            out[y * width + x] = end > start ? sum / (end - start) : 0;
        }
    }
    return out;
}

// Across, then down.
template <class Value>
std::vector<Value> gray_box_blur(const std::vector<Value>& in, int width, int height, int radius) {
    return gray_box_pass(gray_box_pass(in, width, height, radius, true), width, height, radius, false);
}

// One box pass over the four channels of a packed frame, along x or y: the
// mean of the window cut off at the frame edge.
inline std::vector<std::uint32_t> channels_box_pass(const std::vector<std::uint32_t>& in, int width, int height,
                                                    int radius, bool horizontal) {
    std::vector<std::uint32_t> out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int at = horizontal ? x : y, extent = horizontal ? width : height;
            const int start = std::max(0, at - radius), end = std::min(at + radius + 1, extent);
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int c = start; c < end; ++c) {
                const std::uint32_t p = horizontal ? in[y * width + c] : in[c * width + x];
                for (int k = 0; k < 4; ++k) sum[k] += (p >> (8 * k)) & 255;
            }
            const std::uint32_t n = std::uint32_t(end - start);
            out[y * width + x] = sum[0] / n | (sum[1] / n) << 8 | (sum[2] / n) << 16 | (sum[3] / n) << 24;
        }
    }
    return out;
}

// Across, then down.
inline std::vector<std::uint32_t> channels_box_blur(const std::vector<std::uint32_t>& in, int width, int height,
                                                    int radius) {
    return channels_box_pass(channels_box_pass(in, width, height, radius, true), width, height, radius, false);
}

}  // namespace corvel::reference
