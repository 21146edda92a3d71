// corvel: applies one of the library's effects to a PNG or JPEG image, or to
// a stream of raw video frames.
//
//     corvel --list | --version | --help
//     corvel --gallery DIR photo.png ...
//     corvel <effect> --help
//     corvel <effect> [--name value | --name=value ...] [--yuv] in.png out.png
//     corvel <effect> [--name value ...] [--yuv] --video WxH < frames > frames
//   with, before or among the parameters, --device cpu|opencl|opencl:N|auto
//   (the runtime setting BRT_DEVICE for this run) and --verbose.
//
// Any failure prints one line on stderr and exits with status 1.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "effect.h"
#include "gallery.h"
#include "image_io.h"

namespace corvel::tool {
namespace {

constexpr const char* kUsage =
    "usage: corvel --list | --version | --help\n"
    "       corvel --gallery DIR photo.png ...   (every effect on the photos: DIR/index.html)\n"
    "       corvel <effect> --help\n"
    "       corvel <effect> [--name value | --name=value ...] [--yuv] in.png out.png\n"
    "       (PNG or JPEG files, by their extension: .jpg, .jpeg)\n"
    "       corvel <effect> [--name value ...] [--yuv] --video WxH < in.raw > out.raw\n"
    "\n"
    "--device cpu|opencl|opencl:N|auto: where the kernels run (the runtime\n"
    "setting BRT_DEVICE; auto, the default, takes the first OpenCL GPU, else\n"
    "the CPU). --verbose: the frame size, layout, device and time on stderr.\n"
    "\n"
    "--video: raw frames of W x H 4-byte pixels on standard input and output,\n"
    "BGRA (ffmpeg's -pix_fmt bgra), or with --yuv packed V,U,Y,A; each pixel\n"
    "keeps its 4th byte.\n";

void list_effects() {
    // The names and summaries are string views, which need not end in a zero byte, so printf gets
    // each length as a precision.
    for (const Effect& effect : effects())
        std::printf("%-16.*s %.*s\n", int(effect.name.size()), effect.name.data(), int(effect.summary.size()),
                    effect.summary.data());
}

struct VideoSize {
    int width, height;
};

// "WxH", each side 1 to 16384.
VideoSize parse_video_size(std::string_view text) {
    const std::size_t x = text.find('x');
    VideoSize size{0, 0};
    // Accepts a part only if the whole of it is a number in range. For "640x480p" the conversion
    // of "480p" stops at the p, short of the end, so the size is refused; an empty part, as in
    // "640x", fails in from_chars itself.
    const auto side = [&](std::string_view part, int& value) {
        const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        return error == std::errc() && stop == part.data() + part.size() && value >= 1 && value <= 16384;
    };
    // The test for a missing x must come first: the substr calls after it rely on a real position.
    if (x == std::string_view::npos || !side(text.substr(0, x), size.width) || !side(text.substr(x + 1), size.height))
        throw std::runtime_error("--video: '" + std::string(text) + "' is not a frame size WxH (1 to 16384 each)");
    return size;
}

// cpu, opencl, opencl:N or auto.
std::string parse_device(std::string_view text) {
    // "opencl:" is 7 characters long, so a total of 8 to 11 leaves one to four digits: "opencl:12"
    // passes, "opencl:" and "opencl:12345" do not.
    const bool numbered = text.starts_with("opencl:") && text.size() > 7 && text.size() <= 11 &&
                          text.find_first_not_of("0123456789", 7) == std::string_view::npos;
    if (text != "cpu" && text != "opencl" && text != "auto" && !numbered)
        throw std::runtime_error("--device: '" + std::string(text) + "' is not cpu, opencl, opencl:N or auto");
    return std::string(text);
}

// What one command line asks for. The arguments start from the effect's own table, and the two
// optionals stay empty unless their option was given, which lets later code tell "not given" from
// a value.
struct Request {
    explicit Request(const Effect& effect) : args(effect.parameters) {}

    Arguments args;
    bool yuv = false;
    bool help = false;
    bool verbose = false;
    std::optional<std::string> device;
    std::optional<VideoSize> video;
    std::vector<std::string> files;
};

// Walks the words once, left to right. Built-in switches are handled here and other names go to
// the arguments, which hold the effect's table. A bad option throws at once, even if --help
// follows it; the rules on file names wait until the whole line has been read.
Request parse_request(const Effect& effect, const std::vector<std::string_view>& words) {
    Request request(effect);
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (!optionsEnded && (word == "--help" || word == "-h")) {
            request.help = true;
        } else if (optionsEnded || !word.starts_with("--")) {
            // A word with a single dash, such as "-x", counts as a file name, and after "--" so
            // does everything, including "--help".
            request.files.emplace_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--yuv") {
            if (!effect.acceptsYuv) throw std::runtime_error(std::string(effect.name) + " takes RGB frames only");
            request.yuv = true;
        } else if (word == "--verbose") {
            request.verbose = true;
        } else {
            const std::size_t equals = word.find('=');
            // Both forms meet here. In "--radius=8" the equals sign is at index 8, so the name is
            // the 6 characters from index 2, "radius", and the value is "8"; without an equals
            // sign the name is all that follows the dashes.
            const std::string_view name = word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2);
            std::string_view value;
            if (equals != std::string_view::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 == words.size()) {
                throw std::runtime_error(std::string(word) + " needs a value");
            } else {
                // The next word is taken whatever it looks like, so "--offset -3" works. Advancing
                // the index keeps the value from being read again as a file name.
                value = words[++i];
            }
            if (name == "video") {
                request.video = parse_video_size(value);
            } else if (name == "device") {
                request.device = parse_device(value);
            } else {
                request.args.set(name, value);
            }
        }
    }
    // Help needs no files, so it returns before the counts below are checked.
    if (request.help) return request;
    if (request.video && !request.files.empty())
        throw std::runtime_error("--video reads standard input and writes standard output: no file names");
    if (!request.video && request.files.size() != 2)
        throw std::runtime_error("expected an input and an output file, got " +
                                 std::to_string(request.files.size()) + " file names");
    return request;
}

// Frames from standard input to standard output, one at a time. Only whole
// frames are written: input that ends inside a frame is an error.
void run_video(const Effect& effect, const Request& request, ICorvel& fx) {
    // The size must be present: run calls this only for a request that has one.
    const auto [width, height] = *request.video;
    // The product is formed in size_t. The largest size allowed, 16384 x 16384, gives
    // 1,073,741,824 bytes per frame.
    const std::size_t frameBytes = std::size_t(width) * std::size_t(height) * 4;
    // The counter is drawn only when stderr is a terminal, so a redirected log does not fill with
    // carriage returns.
    const bool progress = isatty(STDERR_FILENO) != 0;
    Frame in(width, height);
    std::vector<unsigned int> out(in.pixels.size());
    for (long frame = 1;; ++frame) {
        // With an item size of 1, fread returns the number of bytes. That count separates a clean
        // end (0) from a frame cut short, and it appears in the error message.
        const std::size_t got = std::fread(in.pixels.data(), 1, frameBytes, stdin);
        // Zero bytes alone do not prove the end: a read error also gives 0, but without the
        // end-of-file flag, and falls through to the check below.
        if (got == 0 && std::feof(stdin)) break;
        if (got != frameBytes) {
            if (std::ferror(stdin)) throw std::runtime_error("cannot read standard input");
            throw std::runtime_error("standard input ended inside frame " + std::to_string(frame) + ": " +
                                     std::to_string(got) + " of " + std::to_string(frameBytes) +
                                     " bytes (is the frame size " + std::to_string(width) + "x" +
                                     std::to_string(height) + "?)");
        }
        // A video stream has room for one picture per frame, so only the effect's first layer is
        // used; the vector must not be empty.
        const Frame result = std::move(apply_effect(effect, fx, in, request.args, !request.yuv).front().frame);
        // Colour comes from the result and the top byte from the input: result 0x00112233 with
        // input 0x80AABBCC gives 0x80112233. The loop runs over the input's pixel count, so the
        // result must have at least as many.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = (result.pixels[i] & 0x00FFFFFFu) | (in.pixels[i] & 0xFF000000u);
        // Flushing after each frame passes it to the next program in a pipe without delay, and
        // reports a failed write at the frame where it happened.
        if (std::fwrite(out.data(), 1, frameBytes, stdout) != frameBytes || std::fflush(stdout) != 0)
            throw std::runtime_error("cannot write standard output");
        if (progress) std::fprintf(stderr, "\rcorvel %.*s: frame %ld", int(effect.name.size()), effect.name.data(), frame);
    }
    if (progress) std::fputc('\n', stderr);
}

// The device as the runtime will choose it: the library offers no query of
// the device it took, so this is the setting.
std::string device_setting() {
    const char* setting = std::getenv("BRT_DEVICE");
    if (setting == nullptr || *setting == '\0' || std::string_view(setting) == "auto")
        return "auto (the first OpenCL GPU, else the CPU)";
    return setting;
}

// Expects a request that passed parse_request without help: either a video size is set or there
// are exactly two file names, which the indexing below relies on. With --device given, the
// environment is changed before the library is obtained, and device_setting then reads the new
// value.
void run(const Effect& effect, const Request& request) {
    // The runtime reads its setting at the library's first call.
    if (request.device && setenv("BRT_DEVICE", request.device->c_str(), 1) != 0)
        throw std::runtime_error("cannot set BRT_DEVICE");
    // ReleaseCorvel is the deleter, so the library object is released on normal return and also
    // when loading, applying or saving throws.
    const std::unique_ptr<ICorvel, int (*)(ICorvel*)> fx(GetCorvel(), ReleaseCorvel);
    if (!fx) throw std::bad_alloc();
    if (request.video) {
        if (request.verbose)
            std::fprintf(stderr, "corvel %.*s: %dx%d frames, %s, device %s\n", int(effect.name.size()),
                         effect.name.data(), request.video->width, request.video->height,
                         request.yuv ? "packed YUV" : "RGB", device_setting().c_str());
        run_video(effect, request, *fx);
        return;
    }

    Frame frame = load_image(request.files[0]);
    // With --yuv the effect works on packed YUV, but image files hold RGB: the frame is converted
    // after loading and each layer is converted back before saving.
    if (request.yuv) rgb_to_packed_yuv(frame);
    // The clock starts after loading and conversion, so the reported time covers the effect and
    // not the file work.
    const auto start = std::chrono::steady_clock::now();
    std::vector<Layer> layers = apply_effect(effect, *fx, frame, request.args, !request.yuv);
    if (request.verbose)
        std::fprintf(stderr, "corvel %.*s: %dx%d, %s, device %s, %.1f ms\n", int(effect.name.size()),
                     effect.name.data(), frame.width, frame.height, request.yuv ? "packed YUV" : "RGB",
                     device_setting().c_str(),
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // An effect may return several layers. Each becomes its own file, whose path is formed from
    // the output name and the layer's name.
    for (Layer& layer : layers) {
        if (request.yuv) packed_yuv_to_rgb(layer.frame);
        save_image(layer.frame, layer_path(request.files[1], layer.name));
    }
}

// The first word picks the mode, so --list, --version and --gallery count only in that place;
// otherwise it must name an effect, and the remaining words go to parse_request. Returns the exit
// status for completed commands and for an empty command line; other failures leave as exceptions
// and are reported in main.
int main_of(const std::vector<std::string_view>& words) {
    if (words.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (words[0] == "--help" || words[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (words[0] == "--gallery") {
        // Three words are the least: the option, the folder and one photo.
        if (words.size() < 3) throw std::runtime_error("--gallery needs a folder and at least one photo");
        const std::unique_ptr<ICorvel, int (*)(ICorvel*)> fx(GetCorvel(), ReleaseCorvel);
        if (!fx) throw std::bad_alloc();
        write_gallery(*fx, std::string(words[1]), {words.begin() + 2, words.end()});
        std::printf("wrote %.*s/index.html\n", int(words[1].size()), words[1].data());
        return 0;
    }
    if (words[0] == "--version") {
        std::printf("corvel %s\n", CORVEL_VERSION);
        return 0;
    }
    if (words[0] == "--list") {
        list_effects();
        return 0;
    }
    const Effect* effect = find_effect(words[0]);
    if (!effect) throw std::runtime_error("unknown effect '" + std::string(words[0]) + "' (corvel --list names them)");
    const Request request = parse_request(*effect, {words.begin() + 1, words.end()});
    if (request.help) {
        std::fputs(effect_help(*effect).c_str(), stdout);
        return 0;
    }
    run(*effect, request);
    return 0;
}

}  // namespace
}  // namespace corvel::tool

int main(int argc, char** argv) {
    try {
        // The words are views into argv, which lasts as long as the program, so nothing is copied.
        return corvel::tool::main_of({argv + 1, argv + argc});
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must stand first to give this
        // plain message.
        std::fputs("corvel: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvel: %s\n", error.what());
    }
    return 1;
}
