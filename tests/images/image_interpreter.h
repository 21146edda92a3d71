// A reference evaluator of the pass image dialect (docs/image_dialect.md),
// written from the document alone: it runs an image over a launch's domain,
// one element after another, the way a device would. The tests compare what
// it computes with the kernels' CPU rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvel::images_test {

enum class ElementType { Uchar4, Int, Float };

// A stream as an image sees it: 32-bit elements row-major (a uchar4 element
// holds channel k in byte k), x extent and y extent (1 for a 1-D stream).
struct StreamData {
    int dimensions = 2;
    std::size_t xExtent = 0, yExtent = 0;
    std::vector<std::uint32_t> elements;
    std::size_t count() const { return elements.size(); }
};

// One launch of an image: its streams by resource and output number, its
// constant buffer, and the domain: the first output's extents. Technique 1
// runs over the domain's linear indices.
struct ImageLaunch {
    int technique = 0;
    std::vector<const StreamData*> resources;
    std::vector<StreamData*> outputs;
    std::vector<std::array<std::uint32_t, 4>> constants;
    std::size_t domainX = 0, domainY = 0;
    // A reduction's output register starts at 0, not at its element's content.
    bool reduction = false;
};

class ImageProgram {
public:
    // Parses the text; throws std::runtime_error naming the line of a fault.
    explicit ImageProgram(const std::string& text);

    struct Resource {
        int dimensions;
        ElementType type;
    };
    const std::vector<ElementType>& outputs() const { return outputs_; }
    const std::vector<Resource>& resources() const { return resources_; }
    int constantCount() const { return constants_; }
    std::size_t instructionCount() const { return code_.size(); }

    // Runs every element of the domain; throws std::runtime_error when an
    // element executes more than `stepLimit` instructions.
    void run(const ImageLaunch& launch, std::size_t stepLimit = 1u << 22) const;

    struct Operand {
        enum Kind { Temp, Temp64, Literal, Constant, Position, Index, Output, Resource } kind;
        int index;
        int lane;
    };
    struct Instruction {
        int op;
        std::vector<Operand> operands;
        std::size_t jump;  // the matching else/endif/endloop, or loop start
        int line;
    };

private:
    std::vector<std::array<std::uint32_t, 4>> literals_;
    std::vector<ElementType> outputs_;
    std::vector<Resource> resources_;
    int constants_ = 0, temps_ = 0, temps64_ = 0;
    std::vector<Instruction> code_;
};

}  // namespace corvel::images_test
