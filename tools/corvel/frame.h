// Frames as the tool hands them to the library: width x height 32-bit
// pixels, row-major. An RGB pixel is red * 65536 + green * 256 + blue
// (channel 0 blue, 1 green, 2 red, 3 zero); a packed YUV pixel holds V, U, Y
// in channels 0, 1, 2.
#pragma once

#include <cstddef>
#include <vector>

namespace corvel::tool {

struct Frame {
    Frame(int width, int height) : width(width), height(height), pixels(std::size_t(width) * std::size_t(height)) {}

    unsigned int& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const unsigned int& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }

    int width;
    int height;
    std::vector<unsigned int> pixels;
};

constexpr unsigned int channel(unsigned int pixel, int n) { return (pixel >> (8 * n)) & 255u; }
constexpr unsigned int pixel_of(unsigned int c0, unsigned int c1, unsigned int c2) {
    return c0 | (c1 << 8) | (c2 << 16);
}

// BT.601 studio-range conversions in single-precision float, truncating, as
// the library converts inside its effects.
unsigned int to_yuv(unsigned int bgr);
void rgb_to_packed_yuv(Frame& frame);
void packed_yuv_to_rgb(Frame& frame);

}  // namespace corvel::tool
