// Runs the corvel binary and makes small PNG files for it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvel.h"
#include "frame.h"

namespace corvel::tool::testing {

struct Outcome {
    int status;  // exit status, or -1 if the tool did not exit normally
    std::string out;
    std::string err;
};

Outcome run_tool(const std::vector<std::string>& args);

// The tool refused the call: status 1, with `message` in what it wrote to
// stderr.
::testing::AssertionResult refused(const Outcome& outcome, const std::string& message);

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

// Runs `effect` with `options` on `in`, saved as in.png in `dir`; the tool
// writes out.png there.
Outcome run_on_png(const ScratchDir& dir, const std::string& effect, const Frame& in,
                   const std::vector<std::string>& options);
// The same in a directory of its own; the frame written is loaded into *out
// when the tool succeeds.
Outcome run_on_png(const std::string& effect, const Frame& in, const std::vector<std::string>& options,
                   Frame* out = nullptr);
// The frame the tool writes for a run that must succeed.
Frame applied(const std::string& effect, const Frame& in, const std::vector<std::string>& options = {});

// The library the tool calls, for what the tool should write.
using Library = std::unique_ptr<ICorvel, int (*)(ICorvel*)>;
inline Library open_library() { return {GetCorvel(), ReleaseCorvel}; }

Frame uniform_frame(int width, int height, unsigned int pixel);
// Seeded random channels 0 to 2; channel 3 stays 0, as in host frames.
Frame noise_frame(int width, int height, unsigned int seed);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace corvel::tool::testing
