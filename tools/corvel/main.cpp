// corvel: applies one of the library's effects to a PNG image.
//
//     corvel --list | --version | --help
//     corvel <effect> --help
//     corvel <effect> [--name value | --name=value ...] [--yuv] in.png out.png
//
// Any failure prints one line on stderr and exits with status 1.
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "effect.h"
#include "png_io.h"

namespace corvel::tool {
namespace {

constexpr const char* kUsage =
    "usage: corvel --list | --version | --help\n"
    "       corvel <effect> --help\n"
    "       corvel <effect> [--name value | --name=value ...] [--yuv] in.png out.png\n";

void list_effects() {
    for (const Effect& effect : effects())
        std::printf("%-16.*s %.*s\n", int(effect.name.size()), effect.name.data(), int(effect.summary.size()),
                    effect.summary.data());
}

struct Request {
    explicit Request(const Effect& effect) : args(effect.parameters) {}

    Arguments args;
    bool yuv = false;
    bool help = false;
    std::vector<std::string> files;
};

Request parse_request(const Effect& effect, const std::vector<std::string_view>& words) {
    Request request(effect);
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (!optionsEnded && (word == "--help" || word == "-h")) {
            request.help = true;
        } else if (optionsEnded || !word.starts_with("--")) {
            request.files.emplace_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--yuv") {
            if (!effect.acceptsYuv) throw std::runtime_error(std::string(effect.name) + " takes RGB frames only");
            request.yuv = true;
        } else if (const std::size_t equals = word.find('='); equals != std::string_view::npos) {
            request.args.set(word.substr(2, equals - 2), word.substr(equals + 1));
        } else {
            const std::string_view name = word.substr(2);
            if (i + 1 == words.size()) throw std::runtime_error(std::string(word) + " needs a value");
            request.args.set(name, words[++i]);
        }
    }
    if (!request.help && request.files.size() != 2)
        throw std::runtime_error("expected an input and an output file, got " +
                                 std::to_string(request.files.size()) + " file names");
    return request;
}

void run(const Effect& effect, const Request& request) {
    const std::unique_ptr<ICorvel, int (*)(ICorvel*)> fx(GetCorvel(), ReleaseCorvel);
    if (!fx) throw std::bad_alloc();

    Frame frame = load_png(request.files[0]);
    if (request.yuv) rgb_to_packed_yuv(frame);
    for (Layer& layer : apply_effect(effect, *fx, frame, request.args, !request.yuv)) {
        if (request.yuv) packed_yuv_to_rgb(layer.frame);
        save_png(layer.frame, layer_path(request.files[1], layer.name));
    }
}

int main_of(const std::vector<std::string_view>& words) {
    if (words.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (words[0] == "--help" || words[0] == "-h") {
        std::fputs(kUsage, stdout);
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
        return corvel::tool::main_of({argv + 1, argv + argc});
    } catch (const std::bad_alloc&) {
        std::fputs("corvel: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvel: %s\n", error.what());
    }
    return 1;
}
