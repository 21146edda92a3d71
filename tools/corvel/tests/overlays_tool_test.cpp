// dreamy, moonlight, bloom: the tool passes each named parameter to its place in the
// method's argument list.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "corvel.h"
#include "png_io.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::Outcome;
using testing::run_tool;
using testing::ScratchDir;

Frame noise(int width, int height) {
    std::mt19937 random(7);
    Frame frame(width, height);
    for (unsigned int& pixel : frame.pixels) pixel = random() & 0xFFFFFFu;
    return frame;
}

Frame run_effect(const Frame& in, const std::vector<std::string>& args) {
    const ScratchDir dir;
    save_png(in, dir.path("in.png"));
    std::vector<std::string> words = args;
    words.insert(words.end(), {dir.path("in.png"), dir.path("out.png")});
    const Outcome outcome = run_tool(words);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return load_png(dir.path("out.png"));
}

struct Library {
    std::unique_ptr<ICorvel, int (*)(ICorvel*)> fx{GetCorvel(), ReleaseCorvel};
};

TEST(MoonLightTool, PassesTheRegionInTheMethodsOrder) {
    const Frame in = noise(17, 11);
    Library lib;
    Frame expected(17, 11);
    lib.fx->MoonLight(in.pixels.data(), expected.pixels.data(), 17, 11, 5, /*top*/ 1, /*bottom*/ 9, /*right*/ 14,
                      /*left*/ 2, true, 1, 0.4f, true);
    const Frame out = run_effect(in, {"moonlight", "--streak-length", "5", "--region", "2,1,14,9", "--shape",
                                      "ellipse", "--feather", "0.4", "--inverse", "true"});
    EXPECT_EQ(out.pixels, expected.pixels);
}

TEST(MoonLightTool, DefaultRegionIsTheWholeFrame) {
    const Frame in = noise(9, 7);
    const Frame whole = run_effect(in, {"moonlight", "--region", "0,0,9,7"});
    EXPECT_EQ(run_effect(in, {"moonlight"}).pixels, whole.pixels);
    EXPECT_NE(whole.pixels, in.pixels);
}

TEST(MoonLightTool, RejectsMalformedRegionsAndShapes) {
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
    const ScratchDir dir;
    save_png(noise(4, 4), dir.path("in.png"));
    for (const auto& c : cases) {
        std::vector<std::string> words{"moonlight"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        words.insert(words.end(), {dir.path("in.png"), dir.path("out.png")});
        const Outcome outcome = run_tool(words);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

TEST(DreamyTool, PassesTheRegionInTheMethodsOrder) {
    const Frame in = noise(15, 12);
    Library lib;
    Frame expected(15, 12);
    lib.fx->Dreamy(in.pixels.data(), expected.pixels.data(), 15, 12, 3, /*top*/ 2, /*bottom*/ 11, /*right*/ 13,
                   /*left*/ 1, true, 0, 0.5f, false);
    const Frame out =
        run_effect(in, {"dreamy", "--blur-radius", "3", "--region", "1,2,13,11", "--shape", "box", "--feather", "0.5"});
    EXPECT_EQ(out.pixels, expected.pixels);
}

TEST(BloomTool, PassesEveryParameter) {
    Frame in = noise(24, 20);
    in.at(12, 10) = 0xFFFFFF;
    Library lib;
    Frame expected(24, 20);
    lib.fx->Bloom(in.pixels.data(), expected.pixels.data(), 24, 20, 12, 0, 5, 3, 1.5f, 0.25f, 2.0f, true);
    const Frame out = run_effect(in, {"bloom", "--scale-divisor", "12", "--samples-per-ray", "5", "--rays", "3",
                                      "--peak-weight", "1.5", "--angle-offset", "0.25", "--sample-spacing", "2"});
    EXPECT_EQ(out.pixels, expected.pixels);
}

TEST(BloomTool, RefusesYuv) {
    const Outcome outcome = run_tool({"bloom", "--yuv", "in.png", "out.png"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("RGB frames only"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace corvel::tool
