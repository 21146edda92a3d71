// pencil-sketch: the parameters reach their places in the call, and the
// stroke texture is the documented one made from the seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "corvel.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::applied;
using testing::run_tool;
using testing::uniform_frame;

// White has a blurred negative of 0: a black sketch, 16 in gray. Flat pure
// red without strokes is (255, 187, 187), luma 194.
TEST(PencilSketchTool, FlatFrames) {
    const struct {
        unsigned int in;
        std::vector<std::string> options;
        unsigned int out;
    } cases[] = {
        {pixel_of(255, 255, 255), {}, pixel_of(0, 0, 0)},
        {pixel_of(255, 255, 255), {"--gray", "true"}, pixel_of(16, 16, 16)},
        {pixel_of(0, 0, 255), {"--stroke", "0"}, pixel_of(187, 187, 255)},
        {pixel_of(0, 0, 255), {"--stroke", "0", "--gray", "true"}, pixel_of(194, 194, 194)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applied("pencil-sketch", uniform_frame(9, 6, c.in), c.options).pixels,
                  uniform_frame(9, 6, c.out).pixels)
            << std::hex << c.in;
}

// The texture as the tool documents it: 2 x (width + height) - 2 values,
// value k = (s_k >> 16) % (stroke + 1), s_k = 1664525 s_(k-1) + 1013904223.
std::vector<int> documented_texture(int width, int height, int stroke, std::uint32_t seed) {
    std::vector<int> texture;
    for (int k = 0; k < 2 * (width + height) - 2; ++k) {
        seed = seed * 1664525u + 1013904223u;
        texture.push_back(int((seed >> 16) % std::uint32_t(stroke + 1)));
    }
    return texture;
}

TEST(PencilSketchTool, PassesEveryParameterAndTheSeedsTexture) {
    const Frame in = testing::noise_frame(31, 22, 3);
    const std::vector<int> texture = documented_texture(31, 22, 40, 977);
    const testing::Library fx = testing::open_library();
    for (const bool gray : {false, true}) {
        Frame expected(31, 22);
        fx->PencilSketch(in.pixels.data(), expected.pixels.data(), 31, 22, 3, 45, 70, texture.data(), !gray);
        const Frame out = applied("pencil-sketch", in,
                                  {"--dodge-radius", "3", "--edge-threshold", "45", "--edge-strength", "70", "--stroke",
                                   "40", "--seed", "977", "--gray", gray ? "true" : "false"});
        EXPECT_EQ(out.pixels, expected.pixels) << "gray " << gray;
    }
}

TEST(PencilSketchTool, RefusesYuv) {
    EXPECT_TRUE(testing::refused(run_tool({"pencil-sketch", "--yuv", "in.png", "out.png"}), "RGB frames only"));
}

}  // namespace
}  // namespace corvel::tool
