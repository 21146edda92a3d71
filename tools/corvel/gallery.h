// The gallery: every effect on every photo, with its default parameters, as
// PNG files and an index.html that shows each result beside its original.
#pragma once

#include <string>
#include <vector>

#include "corvel.h"

namespace corvel::tool {

void write_gallery(ICorvel& fx, const std::string& dir, const std::vector<std::string>& photos);

}  // namespace corvel::tool
