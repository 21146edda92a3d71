// The glow, radial-blur and light-ray commands, end to end through PNG files.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::applied;
using testing::run_tool;
using testing::uniform_frame;

TEST(BlurEffectsTool, GlowDodgesTheBlurredFrame) {
    const Frame in = uniform_frame(8, 5, pixel_of(10, 100, 200));
    EXPECT_EQ(applied("glow", in, {"--amount", "0"}).pixels, in.pixels);
    EXPECT_EQ(applied("glow", in, {"--radius", "2", "--amount", "1"}).pixels,
              uniform_frame(8, 5, pixel_of(20, 200, 255)).pixels);
}

// Every tap of a uniform frame reads the same colour, and 16 taps divide exactly.
TEST(BlurEffectsTool, RadialBlurKeepsAUniformFrame) {
    const Frame in = uniform_frame(12, 9, pixel_of(30, 140, 250));
    for (const char* strength : {"0", "0.3", "1"})
        EXPECT_EQ(applied("radial-blur", in, {"--taps", "16", "--strength", strength}).pixels, in.pixels) << strength;
}

TEST(BlurEffectsTool, LightRayLiftsBlackToOne) {
    const Frame in = uniform_frame(10, 7, 0);
    EXPECT_EQ(applied("light-ray", in, {"--center-x", "0.2"}).pixels, uniform_frame(10, 7, pixel_of(1, 1, 1)).pixels);
}

TEST(BlurEffectsTool, HelpNamesTheHostBuiltTables) {
    for (const char* effect : {"radial-blur", "light-ray"}) {
        const testing::Outcome help = run_tool({effect, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("16.16"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--taps INT"), std::string::npos) << help.out;
    }
}

}  // namespace
}  // namespace corvel::tool
