// color-painting: the tool passes each named parameter to its place in the
// method's argument list and keeps to the documented ranges.
#include <gtest/gtest.h>


#include "corvel.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::Outcome;
using testing::run_on_png;

// Distinct values in every place, so that two parameters swapped give
// another picture.
TEST(ColorPaintingTool, PassesEveryParameterInTheMethodsOrder) {
    // A small noise frame with unequal sides: differing neighbours make the radii matter, and a
    // swapped width and height would show.
    const Frame in = testing::noise_frame(23, 17, 11);
    const testing::Library fx = testing::open_library();
    // The first case has seven different values, so exchanging any two changes the call. The
    // others add zeros and the upper end of the edge contrast, 100.
    const struct {
        int edgeRadius1, edgeRadius2, lineRadius, colorRadius, edgeContrast, lineContrast, colorLevel;
    } cases[] = {{1, 4, 2, 3, 60, -20, 50}, {3, 1, 0, 2, 100, 100, 0}, {2, 2, 1, 5, 0, 75, 200}};
    for (const auto& c : cases) {
        Frame expected(in.width, in.height);
        // The expected picture comes from calling the library directly, so the test compares the
        // tool's route through option text and PNG files with the method itself and needs no
        // stored images.
        fx->ColorPainting(in.pixels.data(), expected.pixels.data(), in.width, in.height, c.edgeRadius1,
                          c.edgeRadius2, c.lineRadius, c.colorRadius, c.edgeContrast, c.lineContrast, c.colorLevel,
                          true);
        Frame out(0, 0);
        const Outcome outcome = run_on_png(
            "color-painting", in,
            {"--edge-radius-1", std::to_string(c.edgeRadius1), "--edge-radius-2", std::to_string(c.edgeRadius2),
             "--line-radius", std::to_string(c.lineRadius), "--color-radius", std::to_string(c.colorRadius),
             "--edge-contrast", std::to_string(c.edgeContrast), "--line-contrast", std::to_string(c.lineContrast),
             "--color-level", std::to_string(c.colorLevel)},
            &out);
        // Stops here on failure, since the picture would not be worth comparing; the tool's error
        // output is shown instead.
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(out.pixels, expected.pixels) << "edge contrast " << c.edgeContrast;
    }
}

TEST(ColorPaintingTool, BlackLevel255IsWhiteInBothLayouts) {
    const Frame in = testing::noise_frame(9, 6, 11);
    Frame rgb(0, 0), yuv(0, 0);
    ASSERT_EQ(run_on_png("color-painting", in, {"--color-level", "255"}, &rgb).status, 0);
    // White is 0xFFFFFF and not 0xFFFFFFFF, because the top byte of a loaded pixel is 0.
    EXPECT_EQ(rgb.pixels, std::vector<unsigned int>(in.pixels.size(), 0xFFFFFFu));
    // YUV white (Y 235, U and V 127) is near white in RGB, and the same everywhere.
    ASSERT_EQ(run_on_png("color-painting", in, {"--yuv", "--color-level", "255"}, &yuv).status, 0);
    // The first pixel serves as the reference for evenness, so the exact rounding of the
    // conversion need not be known; the loop below then bounds each of its channels from 250 up.
    EXPECT_EQ(yuv.pixels, std::vector<unsigned int>(in.pixels.size(), yuv.pixels[0]));
    for (int c = 0; c < 3; ++c) EXPECT_GE((yuv.pixels[0] >> (8 * c)) & 255, 250u) << "channel " << c;
}

TEST(ColorPaintingTool, RefusesValuesOutsideTheRanges) {
    const Frame in = testing::noise_frame(4, 4, 11);
    // One option per run, so that a refusal can be put down to that option. Some values lie just
    // past ones accepted above: edge contrast 101 after 100, and colour level 256 after 255.
    const std::vector<std::string> cases[] = {
        {"--edge-contrast", "101"}, {"--line-contrast", "-101"}, {"--color-level", "256"},
        {"--color-level", "-1"},    {"--edge-radius-1", "-1"},   {"--color-radius", "501"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(testing::refused(run_on_png("color-painting", in, c), c[0])) << c[0] << " " << c[1];
    }
}

}  // namespace
}  // namespace corvel::tool
