// Checks frames that went through a real host (ffmpeg or melt with a frei0r
// plugin, or a pipe through the corvel tool) against the same effect called
// through ICorvel on the same input frames.
//
//     expected_frames CASE input.raw output.raw WIDTH HEIGHT
//
// Both files hold whole frames of 4-byte pixels. Each CASE stands for the
// parameters the host was given (see frei0r_hosts.sh and video_pipe.sh); the
// output must equal the effect's result with each input pixel's 4th byte.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvel.h"

namespace {

using Frame = std::vector<unsigned int>;
using Call = std::function<void(ICorvel&, const unsigned*, unsigned*, int, int)>;

const std::map<std::string, Call>& cases() {
    static const std::map<std::string, Call> all = {
        // radius 0.01 of 0..500, amount 0.125 of 0..4
        {"glow", [](ICorvel& fx, const unsigned* in, unsigned* out, int w, int h) {
             fx.Glow(in, out, w, h, 5, 0.5f, 1);
         }},
        // radius 0.01 of 0..1000; region (0.25, 0.25) to (0.75, 0.75) of the frame;
        // shape 1 of {box, ellipse}; feather 0.525 of -10..10; inverse on
        {"dreamy", [](ICorvel& fx, const unsigned* in, unsigned* out, int w, int h) {
             fx.Dreamy(in, out, w, h, 10, h / 4, h * 3 / 4, w * 3 / 4, w / 4, true, 1, 0.5f, true);
         }},
        // red (Y 81, U 90, V 239) to green (Y 144, U 53, V 34), tolerance 30 degrees
        {"replace-color", [](ICorvel& fx, const unsigned* in, unsigned* out, int w, int h) {
             fx.ReplaceColor(in, out, w, h, 81, 90, 239, 144, 53, 34, 30, 1);
         }},
        // the glow on packed YUV frames
        {"glow-yuv", [](ICorvel& fx, const unsigned* in, unsigned* out, int w, int h) {
             fx.Glow(in, out, w, h, 5, 0.5f, 0);
         }},
    };
    return all;
}

Frame read_all(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    Frame words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || !cases().count(argv[1])) {
        std::fprintf(stderr, "usage: expected_frames glow|dreamy|replace-color|glow-yuv input output W H\n");
        return 2;
    }
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    const std::size_t frameSize = std::size_t(width) * std::size_t(height);
    const Frame input = read_all(argv[2]), output = read_all(argv[3]);
    if (frameSize == 0 || input.empty() || input.size() % frameSize != 0 || output.size() != input.size()) {
        std::fprintf(stderr, "expected_frames: %zu input and %zu output pixels for %dx%d frames\n", input.size(),
                     output.size(), width, height);
        return 1;
    }
    const std::unique_ptr<ICorvel, int (*)(ICorvel*)> fx(GetCorvel(), ReleaseCorvel);
    Frame expected(frameSize);
    std::size_t wrong = 0;
    for (std::size_t first = 0; first < input.size(); first += frameSize) {
        cases().at(argv[1])(*fx, input.data() + first, expected.data(), width, height);
        for (std::size_t i = 0; i < frameSize; ++i)
            wrong += ((expected[i] & 0x00FFFFFFu) | (input[first + i] & 0xFF000000u)) != output[first + i];
    }
    if (wrong != 0) {
        std::fprintf(stderr, "expected_frames %s: %zu of %zu pixels differ\n", argv[1], wrong, input.size());
        return 1;
    }
    std::printf("%s: %zu frames identical\n", argv[1], input.size() / frameSize);
    return 0;
}
