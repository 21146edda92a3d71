/*
 * Reads a PNG in two steps, header then pixels, so that the size can be checked in between, and
 * writes one in a single call. Both directions pass through a tightly packed buffer of three bytes
 * per pixel, blue first, because frames hold a pixel in one 32-bit value. A small owner object
 * keeps libpng's state, so each error can simply throw.
 */
#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace corvel::tool {

namespace {

// Frees what libpng holds for the image on every way out.
struct PngImage {
    // The version must be set before libpng is called; the member's braces zero all other fields,
    // as libpng expects.
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    png_image image{};
};

std::runtime_error failure(const std::string& action, const std::string& path, const char* reason) {
    return std::runtime_error("cannot " + action + " '" + path + "': " + reason);
}

}  // namespace

Frame load_png(const std::string& path) {
    // The signature is checked first, so a file that is no PNG is named so.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw failure("read", path, std::strerror(errno));
    png_byte signature[8] = {};
    const std::size_t got = std::fread(signature, 1, sizeof signature, file.get());
    if (std::ferror(file.get())) throw failure("read", path, std::strerror(errno));
    // A file shorter than 8 bytes cannot hold the signature and gets the same message.
    if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0)
        throw failure("read", path, "not a PNG file");
    // libpng reads the signature itself, so it must start again from the first byte.
    std::rewind(file.get());

    PngImage png;
    if (!png_image_begin_read_from_stdio(&png.image, file.get())) throw failure("read", path, png.image.message);
    if (png.image.width > kMaxImageSide || png.image.height > kMaxImageSide)
        throw failure("read", path, "image larger than 16384 x 16384");
    const int width = int(png.image.width), height = int(png.image.height);
    png.image.format = PNG_FORMAT_BGR;
    std::vector<png_byte> bgr(PNG_IMAGE_SIZE(png.image));
    // The output format has no alpha, so libpng needs a background colour to blend transparent
    // pixels with.
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&png.image, &black, bgr.data(), 0, nullptr))
        throw failure("read", path, png.image.message);

    Frame frame(width, height);
    // Pixel i starts at byte 3 * i: pixel 2 is built from bytes 6, 7 and 8.
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = pixel_of(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]);
    return frame;
}

void save_png(const Frame& frame, const std::string& path) {
    std::vector<png_byte> bgr(frame.pixels.size() * 3);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        for (int n = 0; n < 3; ++n) bgr[3 * i + std::size_t(n)] = png_byte(channel(frame.pixels[i], n));

    PngImage png;
    png.image.width = png_uint_32(frame.width);
    png.image.height = png_uint_32(frame.height);
    png.image.format = PNG_FORMAT_BGR;
    png.image.flags = PNG_IMAGE_FLAG_FAST;  // a little larger, several times faster to write
    // The first 0 says the samples are already 8-bit; the second, the row stride, tells libpng
    // that rows follow each other without padding.
    if (!png_image_write_to_file(&png.image, path.c_str(), 0, bgr.data(), 0, nullptr))
        throw failure("write", path, png.image.message);
}

}  // namespace corvel::tool
