// What a pass image (docs/image_dialect.md) does with its output registers,
// from the image text alone.
#pragma once

#include <string_view>

namespace brt {

// Whether the image sets every component of every output it declares, and
// reads none before setting it, on every path through it: then an element's
// prior content cannot reach its result, and an output need not hold zeros
// before a launch. A component counts as set when a `mov` outside any loop
// writes it, on both sides of an `if_nz` that has an `else`; any other use
// of an output register, or an image this cannot follow, gives false.
bool image_overwrites_outputs(std::string_view image);

}  // namespace brt
