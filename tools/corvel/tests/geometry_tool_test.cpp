// The kaleidoscope, fisheye and replace-color commands, and the Y,U,V
// parameters they read.
#include <gtest/gtest.h>

#include <stdexcept>

#include "effect.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::applied;
using testing::uniform_frame;

// Arguments is built from this table, so "from" is the one parameter these tests can set or read,
// and red is its value until one is set.
const Param colours[] = {colour_param("from", {255, 0, 0}, "key colour")};

TEST(ColourArgument, TakesRgbInTwoFormsAndYuvAsItStands) {
    // Converted red has V 239, while the literal yuv:81,90,240 must keep its 240. That difference
    // of one shows that the yuv: form skips the conversion.
    const struct {
        const char* text;
        std::array<int, 3> yuv;
    } cases[] = {
        {"255,0,0", {81, 90, 239}},      // pure red, converted as frames are
        {"#ff0000", {81, 90, 239}},
        {"#00FF00", {144, 53, 34}},      // pure green
        {"0,0,255", {40, 239, 109}},     // pure blue
        {"yuv:81,90,240", {81, 90, 240}},
        {"yuv:0,255,7", {0, 255, 7}},
    };
    for (const auto& c : cases) {
        Arguments args(colours);
        args.set("from", c.text);
        EXPECT_EQ(args.yuv_colour("from"), c.yuv) << c.text;
    }
    EXPECT_EQ(Arguments(colours).yuv_colour("from"), (std::array<int, 3>{81, 90, 239})) << "the default, red";
    // Reading a colour as an integer is a mistake in the calling code, hence logic_error. Bad text
    // from the user raises runtime_error, which the next test catches.
    EXPECT_THROW(Arguments(colours).integer("from"), std::logic_error);
}

TEST(ColourArgument, RejectsAnythingButAColourInRange) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1,2", "--from: '1,2' is not a colour R,G,B, #RRGGBB or yuv:Y,U,V"},
        {"1,2,3,4", "--from: '1,2,3,4' is not a colour R,G,B, #RRGGBB or yuv:Y,U,V"},
        {"yuv:1,2", "--from: 'yuv:1,2' is not a colour R,G,B, #RRGGBB or yuv:Y,U,V"},
        {"1,,3", "--from: '' is not an integer"},
        {"1, 2,3", "--from: ' 2' is not an integer"},
        {"1,256,3", "--from: '1,256,3' has a part out of range (0 to 255)"},
        {"yuv:-1,2,3", "--from: 'yuv:-1,2,3' has a part out of range (0 to 255)"},
        {"#12345g", "--from: '#12345g' is not a colour #RRGGBB"},
        {"#1234567", "--from: '#1234567' is not a colour R,G,B, #RRGGBB or yuv:Y,U,V"},
    };
    // The full message is compared. The part count is judged first, then each part as an integer,
    // then its range: '1,,3' has three parts and so fails on the empty one.
    for (const auto& c : cases) {
        Arguments args(colours);
        try {
            args.set("from", c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // A refused value must not be stored, not even partly: the default red is still there
        // afterwards.
        EXPECT_EQ(args.yuv_colour("from"), (std::array<int, 3>{81, 90, 239}));
    }
}

TEST(GeometryTools, UniformFramesStayUniform) {
    // Wherever a geometric effect samples this frame it finds the same colour, so a changed pixel
    // would mean a sample from outside the frame or an error in blending.
    const Frame in = uniform_frame(21, 14, 0xC86432);
    EXPECT_EQ(applied("kaleidoscope", in, {"--segments", "5", "--angle", "0.3"}).pixels, in.pixels);
    EXPECT_EQ(applied("fisheye", in, {"--strength", "0.2", "--radius", "0.9"}).pixels, in.pixels);
    EXPECT_EQ(applied("fisheye", in, {"--pinch", "true", "--center-x", "3"}).pixels, in.pixels);
}

TEST(GeometryTools, FishEyeMovesPixelsOnlyInsideTheCircle) {
    Frame in = uniform_frame(40, 40, 0);
    // Channel 0 holds 6 times the column and channel 1 holds 6 times the row, so an output pixel
    // tells where it was sampled. The largest value is 39 x 6 = 234, which still fits a byte.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) in.at(x, y) = pixel_of(x * 6, y * 6, 100);
    const Frame out = applied("fisheye", in, {"--strength", "0.3", "--radius", "0.5"});
    EXPECT_EQ(out.at(0, 0), in.at(0, 0));        // outside the circle of radius 10
    EXPECT_EQ(out.at(20, 20), in.at(20, 20));    // the centre
    // Column 25 holds 25 x 6 = 150 in the input, so a value below 150 comes from a column further
    // left, nearer to the centre at 20.
    EXPECT_LT(channel(out.at(25, 20), 0), 150);  // the bulge samples closer to the centre
}

TEST(ReplaceColorTool, TurnsTheKeyIntoTheTarget) {
    // Red is Y 81, U 90, V 239 after the tool's conversion; the default target
    // is the chroma of green.
    const Frame red = uniform_frame(6, 4, 0xFF0000);
    // The first pair gives the key as V 240, one off the frame's 239 and within the tolerance of
    // 5. The second pair goes through the RGB conversion and must have the same effect.
    for (const auto& colours : {std::vector<std::string>{"--from", "yuv:81,90,240", "--to", "yuv:145,54,34"},
                                std::vector<std::string>{"--from", "#ff0000", "--to", "0,255,0"}}) {
        std::vector<std::string> options = colours;
        options.insert(options.end(), {"--tolerance", "5"});
        for (unsigned int p : applied("replace-color", red, options).pixels)
            EXPECT_GT(channel(p, 1), channel(p, 2)) << std::hex << p << " " << colours[1];  // green above red
    }
    // Blue has U 239 and V 109, far from red's 90 and 239, so with a tolerance of 5 the default
    // key must leave the frame exactly as it was.
    const Frame blue = uniform_frame(6, 4, 0x0000FF);
    EXPECT_EQ(applied("replace-color", blue, {"--tolerance", "5"}).pixels, blue.pixels);
    // With --yuv and the default colours, red must still turn green after the frame has gone
    // through YUV and back.
    const Frame viaYuv = applied("replace-color", red, {"--yuv", "--tolerance", "5"});
    for (unsigned int p : viaYuv.pixels) EXPECT_GT(channel(p, 1), channel(p, 2)) << std::hex << p;
}

}  // namespace
}  // namespace corvel::tool
