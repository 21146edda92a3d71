// Runs the documented calls on the sample photograph and compares the hash
// of every output with the committed table (tests/golden/coffee_outputs.txt).
//
//   corvel_golden_outputs FRAME.ppm TABLE [PHOTO.png]   compare; with the PNG
//                                                       (Linux builds), also check
//                                                       that FRAME is its decoding
//   corvel_golden_outputs --print FRAME.ppm              print the table's lines
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "tests/host/effect_calls.h"
#if defined(CORVEL_GOLDEN_READS_PNG)
#include <png.h>
#endif

namespace {

using corvel::host::Image;

#if defined(CORVEL_GOLDEN_READS_PNG)
// Uses libpng's simplified interface, which needs a zeroed structure with its version set before
// reading begins. A file that cannot be read counts as a mismatch.
bool png_matches(const std::string& path, const Image& frame) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_BGRA;
    corvel::host::Buffer pixels(std::size_t(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return false;
    // Alpha is cleared, so 0xFF102030 becomes 0x00102030; the frame's words must have a zero top
    // byte to compare equal.
    for (auto& p : pixels) p &= 0x00FFFFFFu;
    // The sizes are compared as well, because 2 x 6 and 3 x 4 frames hold equally many pixels.
    return int(png.width) == frame.width && int(png.height) == frame.height && pixels == frame.pixels;
}
#endif

// The YUV frame is converted once and each call picks its layout. Keys must be unique: a second
// call of the same name would overwrite the first one's entries.
std::map<std::string, std::string> hashes(const Image& rgb) {
    const Image yuv = corvel::host::yuv_image(rgb);
    std::map<std::string, std::string> result;
    ICorvel* fx = GetCorvel();
    for (const auto& call : corvel::host::documented_calls()) {
        const corvel::host::Outcome o = call.run(*fx, call.rgb ? rgb : yuv);
        for (std::size_t n = 0; n < o.outputs.size(); ++n) {
            std::ostringstream hash;
            hash << std::hex << std::setw(16) << std::setfill('0') << corvel::host::fnv1a(o.outputs[n]);
            // A status other than 1 stores a word in place of the hash, so the call differs from a
            // table line that holds a hash.
            result[call.name + ", output " + std::to_string(n)] = o.status == 1 ? hash.str() : "failed";
        }
    }
    ReleaseCorvel(fx);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // FRAME TABLE also makes argc 3, so the first argument decides the mode.
    const bool print = argc == 3 && std::string(argv[1]) == "--print";
    if (!print && argc != 3 && argc != 4) {
        std::cerr << "usage: corvel_golden_outputs FRAME.ppm TABLE [PHOTO.png] | --print FRAME.ppm\n";
        return 2;
    }
    Image rgb;
    if (!corvel::host::read_ppm(argv[print ? 2 : 1], rgb)) {
        std::cerr << "cannot read the frame " << argv[print ? 2 : 1] << "\n";
        return 2;
    }
    const auto computed = hashes(rgb);
    if (print) {
        for (const auto& [key, hash] : computed) std::cout << key << ": " << hash << "\n";
        return 0;
    }
    int faults = 0;
#if defined(CORVEL_GOLDEN_READS_PNG)
    if (argc == 4 && !png_matches(argv[3], rgb)) {
        std::cerr << argv[1] << " is not the decoded " << argv[3] << "\n";
        ++faults;
    }
#endif
    std::ifstream table(argv[2]);
    if (!table) {
        std::cerr << "cannot read the table " << argv[2] << "\n";
        return 2;
    }
    std::map<std::string, std::string> expected;
    for (std::string line; std::getline(table, line);) {
        // A table saved with Windows line ends still matches when read on Linux.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The last separator counts, so a key may contain one itself: "a: b: 12" splits into "a:
        // b" and "12". Without a separator the whole line becomes a key with an empty hash, which
        // is then reported.
        const auto colon = line.rfind(": ");
        expected[line.substr(0, colon)] = colon == std::string::npos ? "" : line.substr(colon + 2);
    }
    for (const auto& [key, hash] : computed) {
        const auto found = expected.find(key);
        if (found == expected.end()) {
            std::cerr << "not in the table: " << key << ": " << hash << "\n";
            ++faults;
        } else if (found->second != hash) {
            std::cerr << key << ": " << hash << ", the table says " << found->second << "\n";
            ++faults;
        }
    }
    // The loop above sees only computed keys; this one finds table lines whose call has been
    // removed or renamed.
    for (const auto& [key, hash] : expected)
        if (!computed.count(key)) {
            std::cerr << "no longer computed: " << key << "\n";
            ++faults;
        }
    std::cout << computed.size() << " outputs, " << faults << " differences\n";
    // 1 means differences; 2 is kept for wrong usage and unreadable files.
    return faults == 0 ? 0 : 1;
}
