// Frames for effect tests: building, seeded random filling, and channel access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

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

}  // namespace corvel::testing
