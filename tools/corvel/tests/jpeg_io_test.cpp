/*
 * Checks JPEG files first through save_image and load_image in this process, then through the tool
 * run as a child process. In both, the file name's extension is what asks for JPEG. Because
 * compression loses detail, colours are compared within a tolerance and only sizes are compared
 * exactly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image_io.h"
#include "png_io.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::run_tool;
using testing::ScratchDir;
using testing::uniform_frame;

// JPEG is lossy: a smooth frame comes back within a few levels, at its size.
TEST(Jpeg, KeepsSizeAndColoursOfASmoothFrame) {
    const ScratchDir dir;
    Frame in(37, 21);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) in.at(x, y) = pixel_of(unsigned(40 + x), unsigned(200 - y), 128);
    // The second name tries the longer extension, in capitals.
    for (const char* name : {"a.jpg", "b.JPEG"}) {
        save_image(in, dir.path(name));
        const Frame out = load_image(dir.path(name));
        ASSERT_EQ(out.width, in.width);
        ASSERT_EQ(out.height, in.height);
        for (std::size_t i = 0; i < in.pixels.size(); ++i) {
            ASSERT_EQ(out.pixels[i] >> 24, 0u);
            // The casts to int let a difference go below zero before abs; in unsigned arithmetic
            // 126 - 128 would wrap to a huge number.
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(int(channel(out.pixels[i], c)) - int(channel(in.pixels[i], c))), 3) << i;
        }
    }
}

TEST(Jpeg, ToolReadsAndWritesByExtension) {
    const ScratchDir dir;
    save_png(uniform_frame(8, 6, 0x204080), dir.path("in.png"));
    // One run writes a JPEG and the next reads it back. Only the size is checked, since the effect
    // and the compression both may change colours.
    ASSERT_EQ(run_tool({"glow", dir.path("in.png"), dir.path("mid.jpg")}).status, 0);
    ASSERT_EQ(run_tool({"glow", dir.path("mid.jpg"), dir.path("out.png")}).status, 0);
    const Frame out = load_png(dir.path("out.png"));
    EXPECT_EQ(out.width, 8);
    EXPECT_EQ(out.height, 6);

    // The name promises a JPEG but the content is text, so decoding must fail with status 1 and a
    // message naming the path.
    testing::write_file(dir.path("text.jpg"), "not a picture\n");
    const auto outcome = run_tool({"glow", dir.path("text.jpg"), dir.path("x.png")});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("cannot read '" + dir.path("text.jpg") + "': not a JPEG file"), std::string::npos)
        << outcome.err;
}

}  // namespace
}  // namespace corvel::tool
