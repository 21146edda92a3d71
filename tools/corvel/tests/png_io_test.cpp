/*
 * Checks load_png and save_png against files that libpng writes or inspects by itself, so a
 * mistake shared by both functions cannot hide. Loading is tried with small two-pixel files of
 * several colour types, each with known results. Saving is tried with random pixels: first the
 * file's format is read from its header, then the frame is loaded back and compared exactly.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <random>
#include <vector>

#include "png_io.h"
#include "tool_runner.h"

namespace corvel::tool {
namespace {

using testing::ScratchDir;

// Writes a 2 x 1 PNG from samples in any of libpng's memory formats.
void write_png(const std::string& path, png_uint_32 format, const void* samples, const void* colormap = nullptr,
               png_uint_32 colormapEntries = 0) {
    // libpng's simplified interface wants the struct zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = format;
    image.colormap_entries = colormapEntries;
    // The first 0 keeps 16-bit samples from being reduced to 8 bits, and the second means tightly
    // packed rows. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, samples, 0, colormap)) << image.message;
}

TEST(LoadPng, ConvertsEveryColourTypeToRgbFramePixels) {
    const ScratchDir dir;
    const std::uint8_t rgb[] = {10, 20, 30, 200, 100, 50};
    const std::uint8_t gray[] = {77, 255};
    // The second pixel has alpha 0 and is expected to load as black, so transparency is blended
    // onto black and not just dropped.
    const std::uint8_t grayAlpha[] = {77, 255, 77, 0};
    const std::uint8_t rgba[] = {10, 20, 30, 255, 200, 100, 50, 0};
    const std::uint8_t palette[] = {40, 50, 60, 1, 2, 3};  // two RGB entries
    // The indices run backwards, so the first pixel takes the second entry, (1, 2, 3). A loader
    // that ignored the indices would give the colours in the wrong order.
    const std::uint8_t indices[] = {1, 0};
    // Only 0 and 65535 are used because they become 0 and 255 whatever the gamma conversion does
    // between them.
    const std::uint16_t linear16[] = {65535, 0, 0, 0, 0, 65535};

    const struct {
        const char* name;
        png_uint_32 format;
        const void* samples;
        const void* colormap;
        // Expected pixels are 0xRRGGBB with a zero top byte: 10, 20, 30 is 0x0A141E.
        unsigned int first, second;
    } cases[] = {
        {"rgb", PNG_FORMAT_RGB, rgb, nullptr, 0x0A141E, 0xC86432},
        {"gray", PNG_FORMAT_GRAY, gray, nullptr, 0x4D4D4D, 0xFFFFFF},
        {"gray-alpha", PNG_FORMAT_GA, grayAlpha, nullptr, 0x4D4D4D, 0x000000},
        {"rgba", PNG_FORMAT_RGBA, rgba, nullptr, 0x0A141E, 0x000000},
        {"palette", PNG_FORMAT_RGB_COLORMAP, indices, palette, 0x010203, 0x28323C},
        {"16-bit", PNG_FORMAT_LINEAR_RGB, linear16, nullptr, 0xFF0000, 0x0000FF},
    };
    for (const auto& c : cases) {
        const std::string path = dir.path(std::string(c.name) + ".png");
        write_png(path, c.format, c.samples, c.colormap, c.colormap ? 2 : 0);
        const Frame frame = load_png(path);
        ASSERT_EQ(frame.width, 2) << c.name;
        ASSERT_EQ(frame.height, 1) << c.name;
        EXPECT_EQ(frame.pixels[0], c.first) << c.name;
        EXPECT_EQ(frame.pixels[1], c.second) << c.name;
    }
}

TEST(SavePng, WritesAn8BitRgbFileThatLoadsBackExactly) {
    // Each run draws a new seed. The trace prints it with a failure, so that the same frame can be
    // made again.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Frame frame(7, 5);
    // The mask clears the top byte, which an RGB file has no place for and which would be lost on
    // loading.
    for (unsigned int& pixel : frame.pixels) pixel = random() & 0xFFFFFFu;

    const ScratchDir dir;
    const std::string path = dir.path("frame.png");
    save_png(frame, path);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.format, png_uint_32(PNG_FORMAT_RGB));
    // Only the header has been read, so the reader's state must be released by hand.
    png_image_free(&image);

    const Frame loaded = load_png(path);
    EXPECT_EQ(loaded.width, 7);
    EXPECT_EQ(loaded.height, 5);
    EXPECT_EQ(loaded.pixels, frame.pixels);
}

}  // namespace
}  // namespace corvel::tool
