// Runs the corvel binary and makes small PNG files for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "frame.h"

namespace corvel::tool::testing {

struct Outcome {
    int status;  // exit status, or -1 if the tool did not exit normally
    std::string out;
    std::string err;
};

Outcome run_tool(const std::vector<std::string>& args);

// A fresh directory for one test, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

Frame uniform_frame(int width, int height, unsigned int pixel);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace corvel::tool::testing
