// The pass image being recorded: its instructions, literals, temporaries and
// declarations, and the text it becomes (docs/image_dialect.md).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::record {

// How a pass addresses its streams: technique 0 by column and row, technique
// 1 by linear index through its translation constants.
enum class Technique { Plain = 0, Translated = 1 };

// A register or resource name: a prefix and a number ("t12", "r0").
inline std::string numbered(std::string_view prefix, std::size_t n) {
    std::string name(prefix);
    name += std::to_string(n);
    return name;
}

class Image {
public:
    explicit Image(Technique technique) : technique_(technique) {}

    Technique technique() const { return technique_; }

    // A new 32-bit or 64-bit temporary.
    std::string temp() { return numbered("t", temps_++); }
    std::string temp64() { return numbered("q", temps64_++); }
    // The operand of a literal lane holding these bits; equal bits share a lane.
    std::string literal(std::uint32_t bits);

    // Appends `op operand, operand, ...`.
    void emit(std::string_view op, std::initializer_list<std::string_view> operands = {});
    // Blocks: the instructions between an opening and its closing are indented.
    void open(std::string_view op, std::initializer_list<std::string_view> operands = {});
    void middle(std::string_view op);
    void close(std::string_view op);

    void declare_output(int index, std::string_view type);
    // A resource read with `dimensions` coordinates (1 or 2); its declaration
    // follows the first read, a stream read both ways is an error.
    void declare_resource(int index, std::string_view type);
    void use_dimensions(int index, int dimensions);
    void declare_constants(int count) { constants_ = count; }

    // The whole text, header and instructions, ending with "end". Copies
    // into temporaries written once from a literal, a constant, the position
    // or another such temporary are replaced by their source, and
    // instructions whose results are never read are left out.
    std::string text() const;

    struct Instruction {
        int depth;
        std::string op;
        std::vector<std::string> operands;
    };

private:
    struct Resource {
        std::string type;
        int dimensions = 0;  // 0 until read
    };
    Technique technique_;
    std::size_t temps_ = 0, temps64_ = 0;  // registers handed out while recording
    std::vector<std::uint32_t> literals_;
    std::map<std::uint32_t, std::size_t> literalIndex_;
    std::vector<std::string> outputs_;
    std::vector<Resource> resources_;
    int constants_ = 0;
    std::vector<Instruction> code_;
    int depth_ = 0;
};

// The image that values record into; one at a time.
Image& current_image();

class Recording {
public:
    explicit Recording(Image& image);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

private:
    Image* previous_;
};

}  // namespace corvel::record
