/*
 * Drives the corvel command through run_tool and checks its exit status, stdout, stderr and the
 * files it leaves behind. The first tests cover listing, help, failures and the choice of device;
 * the rest use applied to push a Frame through gaussian-blur and look at the pixels that come
 * back. Inputs are built in code and, where files are needed, written to a ScratchDir local to the
 * test, so no test depends on another's output.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "png_io.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::applied;
using testing::Outcome;
using testing::run_tool;
using testing::ScratchDir;
using testing::uniform_frame;

// The first newline must also be the last character, which rules out both a second line and a
// missing line end. The empty check is needed because size() - 1 would wrap to npos, the very
// value find returns when there is no newline, and empty text would pass.
bool one_line(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

TEST(Tool, ListsEffectsAndDescribesTheirParameters) {
    const Outcome list = run_tool({"--list"});
    EXPECT_EQ(list.status, 0);
    // The trailing space makes the whole name match, not just the start of a longer one.
    EXPECT_NE(list.out.find("gaussian-blur "), std::string::npos) << list.out;
    EXPECT_EQ(list.err, "");

    const Outcome help = run_tool({"gaussian-blur", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--radius INT"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("(default 8, 0 to 1000)"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--yuv"), std::string::npos) << help.out;

    for (const char* flag : {"--help", "-h"}) {
        const Outcome usage = run_tool({flag});
        EXPECT_EQ(usage.status, 0);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(usage.out.rfind("usage: corvel", 0), 0u) << usage.out;
    }
    EXPECT_EQ(run_tool({"gaussian-blur", "-h"}).out, help.out);

    const Outcome version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("corvel ") + CORVEL_VERSION + "\n");

    // Usage that was asked for goes to stdout with status 0; with no arguments the same text is an
    // error, on stderr with status 1.
    const Outcome bare = run_tool({});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err.rfind("usage: corvel", 0), 0u) << bare.err;
}

// Every failure is one line on stderr naming the problem, status 1, and no
// output file.
TEST(Tool, ReportsEachFailureInOneLine) {
    const ScratchDir dir;
    // A good input, so that the cases about parameters and output paths can fail only for the
    // reason they name.
    save_png(uniform_frame(4, 3, 0x808080), dir.path("in.png"));
    testing::write_file(dir.path("text.png"), "not a picture\n");
    const std::string png = testing::read_file(dir.path("in.png"));
    // Half the file still holds the eight-byte PNG signature, so this case gets past the check
    // that text.png fails.
    testing::write_file(dir.path("truncated.png"), png.substr(0, png.size() / 2));
    // A valid header claiming 20000 x 20000 pixels ahead of a tiny image.
    std::string huge = png;
    // Width and height are big-endian words at offsets 16 and 20, and 0x4E20 is 20000. The
    // explicit length 8 is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    huge.replace(16, 8, std::string("\x00\x00\x4e\x20\x00\x00\x4e\x20", 8));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);  // type and data of IHDR
    // The checksum follows the 13 data bytes, at offsets 29 to 32, highest byte first: i = 0
    // shifts by 24, i = 3 by 0. Left stale, it would mark the header as corrupt, and the size
    // limit might never be reached.
    for (int i = 0; i < 4; ++i) huge[std::size_t(29 + i)] = char((crc >> (24 - 8 * i)) & 255);
    testing::write_file(dir.path("huge.png"), huge);

    // Each message is a fragment that must occur in the stderr line. Near neighbours differ on
    // purpose: a final --radius has no value, --radius= has an empty one, and 99999999999 must be
    // reported as out of range, not as a malformed integer.
    const struct {
        std::vector<std::string> args;  // "@name" is the file name in the scratch directory
        std::string message;
    } cases[] = {
        {{"no-such-effect", "@in.png", "@out.png"}, "unknown effect 'no-such-effect'"},
        {{"gaussian-blur", "--sigma", "2", "@in.png", "@out.png"}, "unknown parameter --sigma"},
        {{"gaussian-blur", "--radius", "abc", "@in.png", "@out.png"}, "--radius: 'abc' is not an integer"},
        {{"gaussian-blur", "--radius", "99999999999", "@in.png", "@out.png"}, "is out of range (0 to 1000)"},
        {{"gaussian-blur", "--radius", "-1", "@in.png", "@out.png"}, "is out of range (0 to 1000)"},
        {{"gaussian-blur", "@in.png", "@out.png", "--radius"}, "--radius needs a value"},
        {{"gaussian-blur", "--radius=", "@in.png", "@out.png"}, "--radius: '' is not an integer"},
        {{"gaussian-blur", "--sigma=2", "@in.png", "@out.png"}, "unknown parameter --sigma"},
        {{"gaussian-blur", "@in.png"}, "expected an input and an output file, got 1"},
        {{"gaussian-blur", "@in.png", "@out.png", "@extra.png"}, "expected an input and an output file, got 3"},
        {{"gaussian-blur", "@missing.png", "@out.png"}, "cannot read '@missing.png'"},
        {{"gaussian-blur", "@text.png", "@out.png"}, "cannot read '@text.png': not a PNG file"},
        {{"gaussian-blur", "@truncated.png", "@out.png"}, "cannot read '@truncated.png'"},
        {{"gaussian-blur", "@huge.png", "@out.png"}, "cannot read '@huge.png': image larger than 16384 x 16384"},
        {{"gaussian-blur", "@", "@out.png"}, "Is a directory"},
        {{"gaussian-blur", "@in.png", "@no-such-dir/out.png"}, "cannot write '@no-such-dir/out.png'"},
    };
    // Replaces each "@name" by its scratch path, in arguments and messages alike; a name ends at a
    // quote, a space or the end of the text. In "cannot read '@text.png': not a PNG file" at is 13
    // and end is 22, so the 8 characters of text.png go to dir.path. The search restarts from the
    // beginning each time, so the scratch path must not itself contain '@'.
    const auto expand = [&](std::string text) {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
            const std::size_t end = std::min(text.find_first_of("' ", at), text.size());
            text.replace(at, end - at, dir.path(text.substr(at + 1, end - at - 1)));
        }
        return text;
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(expand(arg));
        const Outcome outcome = run_tool(args);
        EXPECT_EQ(outcome.status, 1) << c.message;
        EXPECT_TRUE(one_line(outcome.err)) << outcome.err;
        EXPECT_NE(outcome.err.find(expand(c.message)), std::string::npos) << outcome.err;
        // All cases share one directory and nothing in the test creates out.png, so it can exist
        // only if a failing run wrote it.
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.png"))) << c.message;
    }
}

// The divisors count only the taps inside the frame, so a uniform frame
// stays uniform up to its edges, also when the radius exceeds the frame.
// --device sets the runtime's device for the run; --verbose says which, on
// stderr. On the OpenCL device the result is the CPU's, byte for byte; a
// device that cannot be had fails the run, writing nothing.
TEST(Tool, ChoosesTheDeviceAndSaysWhichWhenVerbose) {
    const ScratchDir dir;
    Frame in(23, 17);
    // The product wraps to 32 bits and the mask clears the top byte. Neighbouring pixels differ
    // widely, which gives the device comparison more to disagree on than a flat frame would.
    for (std::size_t i = 0; i < in.pixels.size(); ++i) in.pixels[i] = static_cast<unsigned>(i * 2654435761u) & 0xFFFFFF;
    save_png(in, dir.path("in.png"));
    const Outcome cpu = run_tool({"glow", "--device", "cpu", "--verbose", dir.path("in.png"), dir.path("cpu.png")});
    ASSERT_EQ(cpu.status, 0) << cpu.err;
    EXPECT_TRUE(one_line(cpu.err)) << cpu.err;
    EXPECT_NE(cpu.err.find("23x17, RGB, device cpu"), std::string::npos) << cpu.err;

    const Outcome missing = run_tool({"glow", "--device=opencl:9999", dir.path("in.png"), dir.path("none.png")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no OpenCL device 9999"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("none.png")));

    const Outcome unknown = run_tool({"glow", "--device", "gpu", dir.path("in.png"), dir.path("none.png")});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "corvel: --device: 'gpu' is not cpu, opencl, opencl:N or auto\n");

    // This part comes last because GTEST_SKIP leaves the test: the checks above still run on a
    // machine without OpenCL. Only the message about device 0 leads to a skip; any other failure
    // reaches the assertion below.
    const Outcome opencl = run_tool({"glow", "--device", "opencl", dir.path("in.png"), dir.path("opencl.png")});
    if (opencl.status != 0 && opencl.err.find("no OpenCL device 0") != std::string::npos)
        GTEST_SKIP() << "no OpenCL device: " << opencl.err;
    ASSERT_EQ(opencl.status, 0) << opencl.err;
    EXPECT_EQ(testing::read_file(dir.path("opencl.png")), testing::read_file(dir.path("cpu.png")));

}

TEST(GaussianBlurTool, KeepsTheBrightnessOfAUniformFrame) {
    const Frame in = uniform_frame(9, 6, 0xC86432);
    // Radius 0 is the smallest allowed; 8 already exceeds the height of 6, and 20 exceeds both
    // sides.
    for (const char* radius : {"0", "1", "3", "8", "20"}) {
        const Frame out = applied("gaussian-blur", in, {"--radius", radius});
        EXPECT_EQ(out.pixels, in.pixels) << "radius " << radius;
    }
}

// A point spreads into a patch centred on it, symmetric in x and y, that
// falls off from the centre and ends at `radius` pixels.
TEST(GaussianBlurTool, SpreadsAPointSymmetricallyWithinTheRadius) {
    // With the point at 6 of 0 to 12, the frame's edge plays no part: the patch covers pixels 3 to
    // 9, whose own taps at radius 3 reach exactly 0 to 12.
    Frame in = uniform_frame(13, 13, 0);
    in.at(6, 6) = 0xFFFFFF;
    const Frame out = applied("gaussian-blur", in, {"--radius", "3"});
    EXPECT_EQ(applied("gaussian-blur", in, {"--radius=3"}).pixels, out.pixels) << "--name=value is --name value";
    const auto value = [&](int dx, int dy) { return int(channel(out.at(6 + dx, 6 + dy), 1)); };
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
            const unsigned int pixel = out.at(6 + dx, 6 + dy);
            EXPECT_TRUE(channel(pixel, 0) == channel(pixel, 1) && channel(pixel, 1) == channel(pixel, 2));
            EXPECT_EQ(value(dx, dy), value(-dx, dy));
            // Swapping the axes, together with the mirror in x above, also gives the mirror in y,
            // so that needs no check of its own.
            EXPECT_EQ(value(dx, dy), value(dy, dx));
            if (std::abs(dx) > 3 || std::abs(dy) > 3) {
                EXPECT_EQ(value(dx, dy), 0) << dx << ", " << dy;
            }
            // Equal neighbours are allowed here, since rounding can level the tail; the strict
            // drop is asked for only next to the centre, after the loop.
            if (dx > 0) {
                EXPECT_LE(value(dx, dy), value(dx - 1, dy)) << dx << ", " << dy;
            }
        }
    EXPECT_GT(value(0, 0), value(1, 0));
    EXPECT_GT(value(1, 1), 0) << "both passes spread the point";
}

// --yuv converts in, blurs the packed YUV frame and converts back; the two
// truncating conversions lose up to 4 levels (pure blue comes back as 251)
// but keep the colour.
TEST(GaussianBlurTool, YuvPathKeepsColours) {
    // The frames are uniform, so the blur itself changes nothing and any difference comes from the
    // conversions. The tolerance of 5 leaves one level beyond the expected loss.
    for (const unsigned int colour : {0x808080u, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0xC86432u, 0xFFFFFFu}) {
        const Frame out = applied("gaussian-blur", uniform_frame(5, 4, colour), {"--yuv", "--radius", "2"});
        for (const unsigned int pixel : out.pixels)
            for (int n = 0; n < 3; ++n)
                EXPECT_NEAR(int(channel(pixel, n)), int(channel(colour, n)), 5)
                    << std::hex << "colour " << colour << " became " << pixel;
    }
}

}  // namespace
}  // namespace corvel::tool
