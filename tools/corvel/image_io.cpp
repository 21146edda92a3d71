/*
 * Moves pictures between files and 32-bit pixel frames, choosing the codec from the file name
 * alone, not from the contents. A JPEG is read whole into memory, its header gives the size, the
 * size is checked, and only then is the frame allocated and decoded into directly. Saving runs the
 * other way: the encoder builds the complete JPEG in memory before the output file is opened.
 * Paths with another extension, or none, go to the PNG functions.
 */
#include "image_io.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "png_io.h"

namespace corvel::tool {

namespace {

// Only the text after the last dot counts: "A.JPG" gives "jpg" and matches, "a.jpg.png" gives
// "png" and does not. The lambda takes unsigned char because tolower is undefined for negative
// char values.
bool is_jpeg(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = path.substr(dot + 1);
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == "jpg" || extension == "jpeg";
}

std::runtime_error failure(const std::string& action, const std::string& path, const std::string& reason) {
    return std::runtime_error("cannot " + action + " '" + path + "': " + reason);
}

using Handle = std::unique_ptr<void, int (*)(tjhandle)>;

std::string reason_of(tjhandle handle) { return tjGetErrorStr2(handle); }

}  // namespace

Frame load_jpeg(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw failure("read", path, std::strerror(errno));
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (file.bad()) throw failure("read", path, std::strerror(errno));

    const Handle handle(tjInitDecompress(), tjDestroy);
    if (!handle) throw failure("read", path, "no JPEG decoder");
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colourspace) != 0)
        throw failure("read", path, "not a JPEG file (" + reason_of(handle.get()) + ")");
    // Only the header has been parsed here, so an oversized picture costs no pixel memory.
    if (width > kMaxImageSide || height > kMaxImageSide)
        throw failure("read", path, "image larger than 16384 x 16384");
    Frame frame(width, height);
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                      reinterpret_cast<unsigned char*>(frame.pixels.data()), width, 0, height, TJPF_BGRX,
                      TJFLAG_ACCURATEDCT) != 0)
        throw failure("read", path, reason_of(handle.get()));
    for (unsigned int& p : frame.pixels) p &= 0x00FFFFFFu;  // channel 3 is no colour
    return frame;
}

void save_jpeg(const Frame& frame, const std::string& path) {
    const Handle handle(tjInitCompress(), tjDestroy);
    if (!handle) throw failure("write", path, "no JPEG encoder");
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle.get(), reinterpret_cast<const unsigned char*>(frame.pixels.data()), frame.width, 0,
                    frame.height, TJPF_BGRX, &jpeg, &size, TJSAMP_444, 92, TJFLAG_ACCURATEDCT) != 0) {
        // The encoder may have allocated the buffer before it failed, and no owner holds it yet.
        tjFree(jpeg);
        throw failure("write", path, reason_of(handle.get()));
    }
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, tjFree);
    std::ofstream file(path, std::ios::binary);
    // The explicit flush brings a late write error, such as a full disk, to this check; the
    // stream's destructor would drop it silently.
    if (!file || !file.write(reinterpret_cast<const char*>(owned.get()), std::streamsize(size)) || !file.flush())
        throw failure("write", path, std::strerror(errno));
}

Frame load_image(const std::string& path) { return is_jpeg(path) ? load_jpeg(path) : load_png(path); }

void save_image(const Frame& frame, const std::string& path) {
    if (is_jpeg(path)) {
        save_jpeg(frame, path);
    } else {
        save_png(frame, path);
    }
}

}  // namespace corvel::tool
