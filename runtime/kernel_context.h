// What a CPU body sees of a launch: its arguments in parameter order, the
// execution domain, element addresses, and the accumulator of a reduction.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brt {

// Where a gather input lives and how far it reaches. Dimensions are listed
// slowest first (row count, then row length); the domain is [min, max).
struct GatherRecord {
    unsigned dimensions;
    std::size_t elementSize;
    std::size_t extent[2];
    std::size_t domainMin[2];
    std::size_t domainMax[2];
    const std::byte* data;
};

enum class ArgumentKind { Stream, Gather, Output, Reduce, Constant };

struct Argument {
    ArgumentKind kind;
    std::byte* elements;   // Stream, Output: element 0 (4-byte elements)
    GatherRecord gather;   // Gather
    const void* constant;  // Constant: the value
};

// The integer position of an element: x its column, y its row.
struct Index {
    std::size_t x, y;
};

class KernelContext {
public:
    KernelContext(const Argument* arguments, std::size_t argumentCount, std::size_t domainSize,
                  std::size_t rowLength, void* accumulator)
        : arguments_(arguments),
          argumentCount_(argumentCount),
          domainSize_(domainSize),
          rowLength_(rowLength),
          accumulator_(accumulator) {}

    const Argument& argument(std::size_t n) const { return arguments_[n]; }
    std::size_t argumentCount() const { return argumentCount_; }

    bool inDomain(std::size_t i) const { return i < domainSize_; }
    std::size_t domainSize() const { return domainSize_; }
    std::size_t rowLength() const { return rowLength_; }

    // Address of element i of a streamed input or an output.
    std::byte* elementAddress(std::size_t n, std::size_t i) const { return arguments_[n].elements + i * 4; }

    // The partial sum a reduction adds element i into.
    void* accumulator(std::size_t /*i*/) const { return accumulator_; }

    // Position of output element i in the domain.
    Index indexof(std::size_t i) const { return {i % rowLength_, i / rowLength_}; }

private:
    const Argument* arguments_;
    std::size_t argumentCount_;
    std::size_t domainSize_;
    std::size_t rowLength_;
    void* accumulator_;
};

}  // namespace brt
