// PNG files to RGB frames and back, through libpng's simplified interface,
// which converts every colour type and bit depth to 8-bit BGR. Failures
// throw std::runtime_error with a one-line message naming the file.
#pragma once

#include <string>

#include "frame.h"

namespace corvel::tool {

// Larger images are refused before any pixel memory is taken.
inline constexpr int kMaxImageSide = 16384;

// Transparent pixels are composed onto black; channel 3 of every pixel is 0.
Frame load_png(const std::string& path);
// Writes channels 0 to 2 as an 8-bit RGB PNG.
void save_png(const Frame& frame, const std::string& path);

}  // namespace corvel::tool
