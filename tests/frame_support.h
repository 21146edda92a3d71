// Frames for effect tests: building, seeded random filling, and channel access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "kernels/color_conversion.h"

namespace corvel::testing {

using Frame = std::vector<std::uint32_t>;

inline std::uint32_t pack(int c0, int c1, int c2, int c3 = 0) {
    return static_cast<std::uint32_t>(c0 | (c1 << 8) | (c2 << 16)) | (static_cast<std::uint32_t>(c3) << 24);
}
inline int channel(std::uint32_t pixel, int c) { return static_cast<int>((pixel >> (8 * c)) & 255); }

// A frame of random bytes; the seed is printed so that a failure reproduces.
inline Frame random_frame(int width, int height, std::uint32_t seed) {
    std::printf("random frame %dx%d, seed %u\n", width, height, seed);
    std::mt19937 engine(seed);
    Frame frame(static_cast<std::size_t>(width) * height);
    for (auto& p : frame) p = engine();
    return frame;
}

constexpr std::uint32_t kCanary = 0xDEADBEEF;

// A frame converted pixel by pixel with one of the colour-conversion rules
// (rgb_to_yuv or yuv_to_rgb); channel 3 becomes 0.
inline Frame convert(const Frame& in, kernels::Channels (*rule)(kernels::Channels)) {
    Frame out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const kernels::Channels c = rule({channel(in[i], 0), channel(in[i], 1), channel(in[i], 2)});
        out[i] = pack(c.c0.value(), c.c1.value(), c.c2.value());
    }
    return out;
}

}  // namespace corvel::testing
