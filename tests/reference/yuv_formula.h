// BT.601 studio-range conversions written straight from their coefficients,
// apart from the library's kernels: single-precision products and sums
// rounded in the order written, truncated toward zero. Pixels are 32-bit
// words, channel n in byte n (RGB: B, G, R; YUV: V, U, Y).
#pragma once

#include <cstdint>

namespace corvel::reference {

inline int byte_of(std::uint32_t pixel, int n) { return static_cast<int>((pixel >> (8 * n)) & 0xFFu); }

inline std::uint32_t word_of(int c0, int c1, int c2) {
    return static_cast<std::uint32_t>(c0) | static_cast<std::uint32_t>(c1) << 8 | static_cast<std::uint32_t>(c2) << 16;
}

// Channel 3 of the input is ignored and 0 in the result.
inline std::uint32_t yuv_of_rgb(std::uint32_t bgr) {
    const float b = static_cast<float>(byte_of(bgr, 0));
    const float g = static_cast<float>(byte_of(bgr, 1));
    const float r = static_cast<float>(byte_of(bgr, 2));
    const float y = ((r * 0.257f + g * 0.504f) + b * 0.098f) + 16.0f;
    const float u = ((r * -0.148f - g * 0.291f) + b * 0.439f) + 128.0f;
    const float v = ((r * 0.439f - g * 0.368f) - b * 0.071f) + 128.0f;
    return word_of(static_cast<int>(v), static_cast<int>(u), static_cast<int>(y));
}

inline int clamped_channel(float value) {
    const int t = static_cast<int>(value);
    return t <= 0 ? 0 : t >= 255 ? 255 : t;
}

inline std::uint32_t rgb_of_yuv(std::uint32_t vuy) {
    const float y = static_cast<float>(byte_of(vuy, 2) - 16) * 1.164f;
    const float u = static_cast<float>(byte_of(vuy, 1) - 128);
    const float v = static_cast<float>(byte_of(vuy, 0) - 128);
    const int r = clamped_channel(v * 1.596f + y);
    const int g = clamped_channel((y - u * 0.391f) - v * 0.813f);
    const int b = clamped_channel(y + u * 2.018f);
    return word_of(b, g, r);
}

}  // namespace corvel::reference
