#include "runtime/image_outputs.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brt {

namespace {

std::vector<std::string_view> tokens_of(std::string_view line) {
    line = line.substr(0, line.find(';'));
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r,", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(line.find_first_of(" \t\r,", start), line.size());
        tokens.push_back(line.substr(start, end - start));
        at = end;
    }
    return tokens;
}

// Components are bits 4 N + c of a mask: outputs o0 to o15, channels x y z w.
constexpr unsigned kMaxOutputs = 16;
using Components = std::uint64_t;

bool is_output_register(std::string_view token) {
    return token.size() >= 2 && token[0] == 'o' && token[1] >= '0' && token[1] <= '9';
}

// N of an output register "oN", or kMaxOutputs when it is none this follows.
unsigned output_number(std::string_view name) {
    unsigned n = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9' || n >= kMaxOutputs) return kMaxOutputs;
        n = n * 10 + unsigned(c - '0');
    }
    return name.size() < 2 ? kMaxOutputs : std::min(n, kMaxOutputs);
}

// The bit of an output register component such as "o1.z"; 0 when the token
// names none of the declared components.
Components component_of(std::string_view token, Components declared) {
    const std::size_t dot = token.find('.');
    if (dot == std::string_view::npos || dot + 2 != token.size()) return 0;
    const unsigned n = output_number(token.substr(0, dot));
    const std::size_t c = std::string_view("xyzw").find(token[dot + 1]);
    if (n == kMaxOutputs || c == std::string_view::npos) return 0;
    const Components bit = Components{1} << (4 * n + c);
    return (declared & bit) != 0 ? bit : 0;
}

}  // namespace

bool image_overwrites_outputs(std::string_view image) {
    struct Block {
        bool loop;
        Components before;     // set on entry
        Components firstSide;  // set at the end of the if side, once an else began
        bool hasElse;
    };
    std::vector<Block> blocks;
    Components declared = 0;
    Components set = 0;
    std::size_t start = 0;
    while (start < image.size()) {
        const std::size_t end = std::min(image.find('\n', start), image.size());
        const std::vector<std::string_view> t = tokens_of(image.substr(start, end - start));
        start = end + 1;
        if (t.empty()) continue;
        const std::string_view op = t[0];
        if (op == "dcl_output") {
            const unsigned n = t.size() == 3 && is_output_register(t[1]) ? output_number(t[1]) : kMaxOutputs;
            if (n == kMaxOutputs) return false;
            const Components channels = t[2] == "uchar4" ? 0xF : t[2] == "int" || t[2] == "float" ? 0x1 : 0;
            if (channels == 0) return false;
            declared |= channels << (4 * n);
            continue;
        }
        if (op.starts_with("dcl_") || op == "il_ps_2_0") continue;
        if (op == "end") break;
        // Every operand but a mov's destination must not be an output register.
        const bool movesIntoOutput = op == "mov" && t.size() == 3 && is_output_register(t[1]);
        for (std::size_t k = movesIntoOutput ? 2 : 1; k < t.size(); ++k)
            if (is_output_register(t[k])) return false;
        if (movesIntoOutput) {
            const Components bit = component_of(t[1], declared);
            if (bit == 0) return false;
            set |= bit;  // inside a loop, forgotten again at its end
        } else if (op == "if_nz" || op == "loop") {
            blocks.push_back({op == "loop", set, 0, false});
        } else if (op == "else") {
            if (blocks.empty() || blocks.back().loop || blocks.back().hasElse) return false;
            blocks.back().firstSide = set;
            blocks.back().hasElse = true;
            set = blocks.back().before;
        } else if (op == "endif" || op == "endloop") {
            if (blocks.empty() || blocks.back().loop != (op == "endloop")) return false;
            const Block b = blocks.back();
            blocks.pop_back();
            set = b.hasElse ? (b.firstSide & set) : b.before;
        }
    }
    return blocks.empty() && declared != 0 && set == declared;
}

}  // namespace brt
