// Translation of a pass image (docs/image_dialect.md) to an OpenCL C kernel,
// from the image text alone.
//
// The kernel is named "corvel_pass" and takes, in this order:
//   per output N:    __global uint* data, uint count
//   per resource N:  __global const uint* data, uint x extent, uint y extent, uint count
//   the constant buffer, when the image declares entries: __constant uint4*
//   the x and y extents of the launch domain: uint, uint
// It runs over a 2-D range: work item (x, y) computes the element of linear
// index y * (x extent) + x at the position (x + 0.5, y + 0.5); work items
// beyond the domain (the range rounded up to whole work groups) do nothing.
// Technique 1 is launched over (element count, 1).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brt {

enum class ElementType { Uchar4, Int, Float };

struct ImageResource {
    unsigned dimensions;
    ElementType type;
};

struct TranslatedImage {
    std::string source;
    std::vector<ElementType> outputs;
    std::vector<ImageResource> resources;
    unsigned constantCount = 0;
    // Whether it declares vPos, whose floats tell positions apart only below 2^23.
    bool readsPosition = false;
};

// A malformed image; the message names the line.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TranslatedImage translate_image(std::string_view image);

}  // namespace brt
