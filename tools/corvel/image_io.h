// Image files to RGB frames and back, by the file name's extension: JPEG for
// .jpg and .jpeg (libjpeg-turbo), PNG otherwise. Failures throw
// std::runtime_error with a one-line message naming the file.
#pragma once

#include <string>

#include "frame.h"

namespace corvel::tool {

Frame load_image(const std::string& path);
void save_image(const Frame& frame, const std::string& path);

// JPEG: any colour space turbojpeg reads becomes RGB; written as 4:4:4 at
// quality 92 with the accurate transform.
Frame load_jpeg(const std::string& path);
void save_jpeg(const Frame& frame, const std::string& path);

}  // namespace corvel::tool
