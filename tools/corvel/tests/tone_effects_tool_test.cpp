// The woodcut and chinese-painting commands, end to end through PNG files.
#include <gtest/gtest.h>


#include "corvel.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::applied;
using testing::run_on_png;
using testing::uniform_frame;

// A uniform frame prints white; through --yuv that white is YUV (235, 128,
// 128), which converts back to 254 in each channel.
TEST(ToneEffectsTool, WoodcutPrintsAUniformFrameWhite) {
    const Frame in = uniform_frame(10, 6, pixel_of(20, 90, 160));
    // With no coarse radius given, this also covers the command's default.
    EXPECT_EQ(applied("woodcut", in).pixels, uniform_frame(10, 6, pixel_of(255, 255, 255)).pixels);
    EXPECT_EQ(applied("woodcut", in, {"--yuv", "--coarse-radius", "3"}).pixels,
              uniform_frame(10, 6, pixel_of(254, 254, 254)).pixels);
}

TEST(ToneEffectsTool, WoodcutPassesTheCoarseRadius) {
    const Frame in = testing::noise_frame(23, 17, 11);
    const testing::Library fx = testing::open_library();
    Frame expected(23, 17);
    // The literal 12.7f must equal what the tool parses from the text "12.7", or the frames could
    // differ.
    fx->Woodcut(in.pixels.data(), expected.pixels.data(), 23, 17, 12.7f, 1);
    const Frame out = applied("woodcut", in, {"--coarse-radius", "12.7"});
    EXPECT_EQ(out.pixels, expected.pixels);
    // Another radius gives another picture, so the match above shows that the option was really
    // read.
    EXPECT_NE(out.pixels, applied("woodcut", in, {"--coarse-radius", "2"}).pixels);
}

// Gray 98 has luma 100, the frame's mean: (R, G, B) = (165, 163, 157).
TEST(ToneEffectsTool, ChinesePaintingTintsAUniformGrayFrame) {
    // pixel_of takes blue first, so the expected (R, G, B) of (165, 163, 157) is written below as
    // 157, 163, 165.
    const Frame in = uniform_frame(12, 9, pixel_of(98, 98, 98));
    EXPECT_EQ(applied("chinese-painting", in, {"--blur-radius", "2"}).pixels,
              uniform_frame(12, 9, pixel_of(157, 163, 165)).pixels);
}

TEST(ToneEffectsTool, ChinesePaintingPassesTheBlurRadius) {
    // As in the woodcut test, the library's own result for radius 4 is the reference for the
    // tool's.
    const Frame in = testing::noise_frame(19, 14, 11);
    const testing::Library fx = testing::open_library();
    Frame expected(19, 14);
    fx->ChinesePainting(in.pixels.data(), expected.pixels.data(), 19, 14, 4, 1);
    const Frame out = applied("chinese-painting", in, {"--blur-radius", "4"});
    EXPECT_EQ(out.pixels, expected.pixels);
    // Radius 0 must be accepted and must change the result, so a tool that ignored the option
    // could not pass both checks.
    EXPECT_NE(out.pixels, applied("chinese-painting", in, {"--blur-radius", "0"}).pixels);
}

TEST(ToneEffectsTool, RadiiOutsideTheirRangesAreRefused) {
    // Each list holds the command, the option and its value. "nan" needs its own case because
    // every ordered comparison with NaN is false, so a test for too small or too large would let
    // it through.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"woodcut", "--coarse-radius", "-1"}, {"woodcut", "--coarse-radius", "nan"},
          {"chinese-painting", "--blur-radius", "-2"}, {"chinese-painting", "--blur-radius", "501"}}) {
        const testing::Outcome outcome = run_on_png(args[0], uniform_frame(3, 3, 0), {args[1], args[2]});
        // substr(2) drops the two dashes, leaving the parameter name that the message must
        // contain.
        EXPECT_TRUE(testing::refused(outcome, args[1].substr(2))) << args[2];
    }
}

}  // namespace
}  // namespace corvel::tool
