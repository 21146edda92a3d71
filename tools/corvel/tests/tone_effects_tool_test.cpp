// The woodcut and chinese-painting commands, end to end through PNG files.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "corvel.h"
#include "png_io.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::run_tool;
using testing::ScratchDir;
using testing::uniform_frame;

Frame applied(const Frame& in, const std::vector<std::string>& args) {
    const ScratchDir dir;
    save_png(in, dir.path("in.png"));
    std::vector<std::string> words = args;
    words.insert(words.end(), {dir.path("in.png"), dir.path("out.png")});
    const testing::Outcome outcome = run_tool(words);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return load_png(dir.path("out.png"));
}

Frame noise(int width, int height) {
    std::mt19937 random(11);
    Frame frame(width, height);
    for (unsigned int& pixel : frame.pixels) pixel = random() & 0xFFFFFFu;
    return frame;
}

struct Library {
    std::unique_ptr<ICorvel, int (*)(ICorvel*)> fx{GetCorvel(), ReleaseCorvel};
};

// A uniform frame prints white; through --yuv that white is YUV (235, 128,
// 128), which converts back to 254 in each channel.
TEST(ToneEffectsTool, WoodcutPrintsAUniformFrameWhite) {
    const Frame in = uniform_frame(10, 6, pixel_of(20, 90, 160));
    EXPECT_EQ(applied(in, {"woodcut"}).pixels, uniform_frame(10, 6, pixel_of(255, 255, 255)).pixels);
    EXPECT_EQ(applied(in, {"woodcut", "--yuv", "--coarse-radius", "3"}).pixels,
              uniform_frame(10, 6, pixel_of(254, 254, 254)).pixels);
}

TEST(ToneEffectsTool, WoodcutPassesTheCoarseRadius) {
    const Frame in = noise(23, 17);
    Library lib;
    Frame expected(23, 17);
    lib.fx->Woodcut(in.pixels.data(), expected.pixels.data(), 23, 17, 12.7f, 1);
    const Frame out = applied(in, {"woodcut", "--coarse-radius", "12.7"});
    EXPECT_EQ(out.pixels, expected.pixels);
    EXPECT_NE(out.pixels, applied(in, {"woodcut", "--coarse-radius", "2"}).pixels);
}

// Gray 98 has luma 100, the frame's mean: (R, G, B) = (165, 163, 157).
TEST(ToneEffectsTool, ChinesePaintingTintsAUniformGrayFrame) {
    const Frame in = uniform_frame(12, 9, pixel_of(98, 98, 98));
    EXPECT_EQ(applied(in, {"chinese-painting", "--blur-radius", "2"}).pixels,
              uniform_frame(12, 9, pixel_of(157, 163, 165)).pixels);
}

TEST(ToneEffectsTool, ChinesePaintingPassesTheBlurRadius) {
    const Frame in = noise(19, 14);
    Library lib;
    Frame expected(19, 14);
    lib.fx->ChinesePainting(in.pixels.data(), expected.pixels.data(), 19, 14, 4, 1);
    const Frame out = applied(in, {"chinese-painting", "--blur-radius", "4"});
    EXPECT_EQ(out.pixels, expected.pixels);
    EXPECT_NE(out.pixels, applied(in, {"chinese-painting", "--blur-radius", "0"}).pixels);
}

TEST(ToneEffectsTool, RadiiOutsideTheirRangesAreRefused) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"woodcut", "--coarse-radius", "-1"}, {"woodcut", "--coarse-radius", "nan"},
          {"chinese-painting", "--blur-radius", "-2"}, {"chinese-painting", "--blur-radius", "501"}}) {
        const ScratchDir dir;
        save_png(uniform_frame(3, 3, 0), dir.path("in.png"));
        std::vector<std::string> words = args;
        words.insert(words.end(), {dir.path("in.png"), dir.path("out.png")});
        const testing::Outcome outcome = run_tool(words);
        EXPECT_EQ(outcome.status, 1) << args[2];
        EXPECT_NE(outcome.err.find(args[1].substr(2)), std::string::npos) << outcome.err;
    }
}

}  // namespace
}  // namespace corvel::tool
