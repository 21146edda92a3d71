/*
 * Runs the tool as a child process and hands back its exit status and output, and makes the frames
 * and scratch directories for that. A run on a frame saves it as in.png, starts the tool on it and
 * reads out.png from the same directory. That directory must therefore outlive the run and the
 * loading of the result.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "png_io.h"

namespace corvel::tool::testing {

Outcome run_tool(const std::vector<std::string>& args) {
    const ScratchDir capture;
    const std::string outPath = capture.path("stdout"), errPath = capture.path("stderr");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The files are opened in the child, as its descriptors 1 and 2, so the test's own output is
    // untouched.
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> words{CORVEL_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of words, so words must not change after this, and the list
    // must end with a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    // Released before the check, so that the throw does not leak it.
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
    int wait = 0;
    waitpid(pid, &wait, 0);
    // The output is read only after the wait, when the child has finished writing. The result is
    // built before capture is destroyed and its files removed.
    return {WIFEXITED(wait) ? WEXITSTATUS(wait) : -1, read_file(outPath), read_file(errPath)};
}

Outcome run_on_png(const ScratchDir& dir, const std::string& effect, const Frame& in,
                   const std::vector<std::string>& options) {
    save_png(in, dir.path("in.png"));
    std::vector<std::string> args{effect};
    args.insert(args.end(), options.begin(), options.end());
    // The tool expects the effect first, then its options, then the input and output paths.
    args.insert(args.end(), {dir.path("in.png"), dir.path("out.png")});
    return run_tool(args);
}

Outcome run_on_png(const std::string& effect, const Frame& in, const std::vector<std::string>& options, Frame* out) {
    const ScratchDir dir;
    const Outcome outcome = run_on_png(dir, effect, in, options);
    // On failure *out keeps what it held.
    if (out != nullptr && outcome.status == 0) *out = load_png(dir.path("out.png"));
    return outcome;
}

Frame applied(const std::string& effect, const Frame& in, const std::vector<std::string>& options) {
    const ScratchDir dir;
    const Outcome outcome = run_on_png(dir, effect, in, options);
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return load_png(dir.path("out.png"));
}

::testing::AssertionResult refused(const Outcome& outcome, const std::string& message) {
    if (outcome.status != 1) return ::testing::AssertionFailure() << "status " << outcome.status << ": " << outcome.err;
    if (outcome.err.find(message) == std::string::npos)
        return ::testing::AssertionFailure() << "no '" << message << "' in: " << outcome.err;
    return ::testing::AssertionSuccess();
}

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the six X's in place, hence the writable string.
    std::string name = (std::filesystem::temp_directory_path() / "corvel-tool-XXXXXX").string();
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch directory");
    dir_ = name;
}

ScratchDir::~ScratchDir() { std::filesystem::remove_all(dir_); }

Frame uniform_frame(int width, int height, unsigned int pixel) {
    Frame frame(width, height);
    frame.pixels.assign(frame.pixels.size(), pixel);
    return frame;
}

Frame noise_frame(int width, int height, unsigned int seed) {
    // The standard fixes mt19937's sequence, so a seed gives the same frame on every platform.
    std::mt19937 random(seed);
    Frame frame(width, height);
    for (unsigned int& pixel : frame.pixels) pixel = random() & 0xFFFFFFu;
    return frame;
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a tool run that follows.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace corvel::tool::testing
