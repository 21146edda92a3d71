// pen-ink, end to end through PNG files.
#include <gtest/gtest.h>


#include "corvel.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::applied;
using testing::uniform_frame;

// White sharpens to 225 everywhere, its negative is black, so the dodge
// keeps 225: luma 209, toned to 225 x 209 / 255 = 184 without a threshold
// and to 225 x 81 / 127 = 143 from 128 on, gray levels 183 and 142. From a
// threshold of 255 / 128 on, everything is black.
TEST(PenInkTool, WhiteFrameBecomesTheGrayOfItsTonedLuma) {
    const Frame white = uniform_frame(16, 14, pixel_of(255, 255, 255));
    const struct {
        const char* threshold;
        unsigned int gray;
    } cases[] = {{"0", 183}, {"1", 142}, {"2", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(applied("pen-ink", white, {"--ink-threshold", c.threshold}).pixels,
                  uniform_frame(16, 14, pixel_of(c.gray, c.gray, c.gray)).pixels)
            << c.threshold;
}

TEST(PenInkTool, PassesTheThresholdWithADefaultOfPointFour) {
    const Frame in = testing::noise_frame(23, 17, 3);
    const testing::Library fx = testing::open_library();
    for (float threshold : {0.4f, 1.25f}) {
        Frame expected(23, 17);
        fx->PenInk(in.pixels.data(), expected.pixels.data(), 23, 17, threshold, true);
        const std::vector<std::string> options =
            threshold == 0.4f ? std::vector<std::string>{} : std::vector<std::string>{"--ink-threshold", "1.25"};
        EXPECT_EQ(applied("pen-ink", in, options).pixels, expected.pixels) << threshold;
    }
}

}  // namespace
}  // namespace corvel::tool
