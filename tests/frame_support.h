// Frames for effect tests: building, seeded random filling, channel access,
// and the checks every source-to-destination method shares.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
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

// An engine seeded afresh on each run; the seed is printed and added to the
// failures in the scope that holds the engine, so that a failure reproduces.
class SeededEngine : public std::mt19937 {
public:
    explicit SeededEngine(const char* what) : SeededEngine(what, std::random_device{}()) {}

private:
    SeededEngine(const char* what, unsigned seed)
        : std::mt19937(seed), trace_(__FILE__, __LINE__, "seed " + std::to_string(seed)) {
        std::printf("%s seed %u\n", what, seed);
    }
    ::testing::ScopedTrace trace_;
};

constexpr std::uint32_t kCanary = 0xDEADBEEF;

// A method called without a source or a destination, or on a frame without
// pixels, has nothing to do: `call(src, dst, width, height)` must return 1
// and leave the destination as it was.
template <class Call>
void expect_empty_calls_write_nothing(Call call) {
    const Frame src = random_frame(4, 4, 12);
    const struct {
        const char* what;
        bool source, destination;
        int width, height;
    } calls[] = {
        {"null src", false, true, 4, 4},
        {"null dst", true, false, 4, 4},
        {"width 0", true, true, 0, 4},
        {"height 0", true, true, 4, 0},
        {"negative width", true, true, -4, 4},
        {"negative height", true, true, 4, -1},
        {"width INT_MIN", true, true, INT_MIN, 4},
        {"height INT_MIN", true, true, 4, INT_MIN},
    };
    for (const auto& c : calls) {
        Frame dst(src.size(), kCanary);
        EXPECT_EQ(call(c.source ? src.data() : nullptr, c.destination ? dst.data() : nullptr, c.width, c.height), 1)
            << c.what;
        EXPECT_EQ(dst, Frame(src.size(), kCanary)) << c.what;
    }
}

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
