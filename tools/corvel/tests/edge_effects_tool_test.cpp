// color-edge and abstractionism, end to end through PNG files: the tool
// passes each named parameter to its place in the method's argument list.
#include <gtest/gtest.h>


#include "corvel.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::applied;
using testing::run_tool;
using testing::uniform_frame;

// With no differences inside the frame, the expected result is 0 in the interior and 1 in each
// channel of the outermost ring of pixels.
TEST(ToneEffectsTool, ColorEdgeOfAUniformFrameIsItsBorder) {
    const Frame out = applied("color-edge", uniform_frame(6, 4, pixel_of(30, 90, 250)), {});
    Frame expected = uniform_frame(6, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            if (x == 0 || y == 0 || x == 5 || y == 3) expected.pixels[y * 6 + x] = pixel_of(1, 1, 1);
    EXPECT_EQ(out.pixels, expected.pixels);
}

TEST(ToneEffectsTool, ColorEdgePassesTheBlurRadius) {
    const Frame in = testing::noise_frame(15, 10, 9);
    const testing::Library fx = testing::open_library();
    Frame expected(15, 10);
    // The expected frame comes from a direct library call, so the test compares the tool's
    // arguments and PNG handling and not the effect itself. The radius 3 stands just before the
    // last argument.
    fx->ColorEdge(in.pixels.data(), expected.pixels.data(), 15, 10, 3, 1);
    EXPECT_EQ(applied("color-edge", in, {"--blur-radius", "3"}).pixels, expected.pixels);
}

TEST(ToneEffectsTool, AbstractionismPassesItsParametersInTheMethodsOrder) {
    const Frame in = testing::noise_frame(16, 11, 9);
    const testing::Library fx = testing::open_library();
    Frame expected(16, 11);
    // Strength, radius and step have three different values, so two of them swapped on the way
    // would change the call.
    fx->Abstractionism(in.pixels.data(), expected.pixels.data(), 16, 11, -2.5f, 2, 40, 1);
    EXPECT_EQ(applied("abstractionism", in, {"--relief-strength", "-2.5", "--blur-radius", "2", "--step", "40"}).pixels,
              expected.pixels);
}

// A uniform frame has no relief: it comes out quantised.
TEST(ToneEffectsTool, AbstractionismQuantisesAUniformFrame) {
    // Each channel drops to the multiple of 64 at or below it: 100 to 64, 200 to 192, 47 to 0.
    EXPECT_EQ(applied("abstractionism", uniform_frame(7, 5, pixel_of(100, 200, 47)), {"--step", "64"}).pixels,
              uniform_frame(7, 5, pixel_of(64, 192, 0)).pixels);
}

TEST(ToneEffectsTool, StepBelowOneIsRefused) {
    // Nothing here creates in.png, and the message must name the step, so the parameter has to be
    // checked before the input is read.
    EXPECT_TRUE(testing::refused(run_tool({"abstractionism", "--step", "0", "in.png", "out.png"}), "step"));
}

}  // namespace
}  // namespace corvel::tool
