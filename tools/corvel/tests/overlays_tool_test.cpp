// dreamy, moonlight, bloom: the tool passes each named parameter to its place in the
// method's argument list.
#include <gtest/gtest.h>


#include "corvel.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::applied;
using testing::run_on_png;
using testing::run_tool;

TEST(MoonLightTool, PassesTheRegionInTheMethodsOrder) {
    const Frame in = testing::noise_frame(17, 11, 7);
    const testing::Library fx = testing::open_library();
    Frame expected(17, 11);
    // The option lists left,top,right,bottom while the method takes top, bottom, right, left. The
    // values 2, 1, 14 and 9 all differ, so an edge in the wrong place would change the call. The
    // ellipse is passed as shape 1.
    fx->MoonLight(in.pixels.data(), expected.pixels.data(), 17, 11, 5, /*top*/ 1, /*bottom*/ 9, /*right*/ 14,
                  /*left*/ 2, true, 1, 0.4f, true);
    const Frame out = applied("moonlight", in, {"--streak-length", "5", "--region", "2,1,14,9", "--shape", "ellipse",
                                                "--feather", "0.4", "--inverse", "true"});
    EXPECT_EQ(out.pixels, expected.pixels);
}

TEST(MoonLightTool, DefaultRegionIsTheWholeFrame) {
    const Frame in = testing::noise_frame(9, 7, 7);
    // Right and bottom are given as the width and height, 9 and 7, so a region's far edges may
    // equal the frame's size.
    const Frame whole = applied("moonlight", in, {"--region", "0,0,9,7"});
    EXPECT_EQ(applied("moonlight", in).pixels, whole.pixels);
    // Without this, an effect that did nothing would pass the comparison above.
    EXPECT_NE(whole.pixels, in.pixels);
}

TEST(MoonLightTool, RejectsMalformedRegionsAndShapes) {
    // 2147483648 is one more than the largest 32-bit int, so it must be refused and not wrapped to
    // a negative edge. Cases with a shorter message check just that part of the text.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--region", "1,2,3"}, "--region: '1,2,3' is not left,top,right,bottom"},
        {{"--region", "1,2,3,4,5"}, "--region: '1,2,3,4,5' is not left,top,right,bottom"},
        {{"--region", "1,,3,4"}, "is not left,top,right,bottom"},
        {{"--region", "0,0,0,2147483648"}, "is out of range"},
        {{"--shape", "circle"}, "--shape: 'circle' is not one of box|ellipse"},
    };
    for (const auto& c : cases) {
        // The input is a valid PNG, so the refusal can come only from the arguments.
        EXPECT_TRUE(testing::refused(run_on_png("moonlight", testing::noise_frame(4, 4, 7), c.args), c.message));
    }
}

TEST(DreamyTool, PassesTheRegionInTheMethodsOrder) {
    const Frame in = testing::noise_frame(15, 12, 7);
    const testing::Library fx = testing::open_library();
    Frame expected(15, 12);
    // Box is passed as shape 0, and leaving out --inverse gives the final false.
    fx->Dreamy(in.pixels.data(), expected.pixels.data(), 15, 12, 3, /*top*/ 2, /*bottom*/ 11, /*right*/ 13,
               /*left*/ 1, true, 0, 0.5f, false);
    const Frame out =
        applied("dreamy", in, {"--blur-radius", "3", "--region", "1,2,13,11", "--shape", "box", "--feather", "0.5"});
    EXPECT_EQ(out.pixels, expected.pixels);
}

TEST(BloomTool, PassesEveryParameter) {
    Frame in = testing::noise_frame(24, 20, 7);
    // One white pixel at the centre makes sure that the noise holds a pixel of full brightness.
    in.at(12, 10) = 0xFFFFFF;
    const testing::Library fx = testing::open_library();
    Frame expected(24, 20);
    // The numbers follow the options below in order, except the 0 after the divisor 12, which no
    // option in this run sets.
    fx->Bloom(in.pixels.data(), expected.pixels.data(), 24, 20, 12, 0, 5, 3, 1.5f, 0.25f, 2.0f, true);
    const Frame out = applied("bloom", in, {"--scale-divisor", "12", "--samples-per-ray", "5", "--rays", "3",
                                            "--peak-weight", "1.5", "--angle-offset", "0.25", "--sample-spacing", "2"});
    EXPECT_EQ(out.pixels, expected.pixels);
}

TEST(BloomTool, RefusesYuv) {
    // The two files need not exist: the refusal must be about the colour format, not about a
    // missing input.
    EXPECT_TRUE(testing::refused(run_tool({"bloom", "--yuv", "in.png", "out.png"}), "RGB frames only"));
}

}  // namespace
}  // namespace corvel::tool
