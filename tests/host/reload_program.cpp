// Loads the library the way a host does, runs an effect big enough to start
// the worker threads, releases the object and unloads the library, several
// times in one process. Unloading must neither hang nor crash while the
// runtime's threads exist, and no thread may be left behind: once the last
// worker has gone the library is unmapped and the process is back to the
// threads it had after the first round.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "corvel.h"

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>

using Library = HMODULE;
Library open_library(const char* path) { return LoadLibraryA(path); }
void* symbol(Library library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}
bool close_library(Library library) { return FreeLibrary(library) != 0; }
bool still_loaded(const char* path) { return GetModuleHandleA(path) != nullptr; }
int thread_count() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snapshot);
    return n;
}
// Threads that end leave no handle open behind them.
long handle_count() {
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return static_cast<long>(n);
}
#else
#include <dirent.h>
#include <dlfcn.h>

using Library = void*;
Library open_library(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* symbol(Library library, const char* name) { return dlsym(library, name); }
bool close_library(Library library) { return dlclose(library) == 0; }
bool still_loaded(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
}
int thread_count() {
    DIR* tasks = opendir("/proc/self/task");
    int n = 0;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++n;
    closedir(tasks);
    return n;
}
long handle_count() {
    DIR* fds = opendir("/proc/self/fd");
    long n = 0;
    while (dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.') ++n;
    closedir(fds);
    return n;
}
#endif

int main(int argc, char** argv) {
    if (argc != 2) return std::puts("usage: reload_program path/to/library"), 2;
    const char* path = argv[1];
    const int width = 640, height = 480, radius = 2;
    std::vector<unsigned int> buffer(std::size_t(width + 2 * radius) * (height + 2 * radius), 0x40404040u);
    const std::vector<int> weights(2 * radius + 1, 1), columns(width, 5), rows(height, 5);
    int failures = 0;
    auto check = [&](bool ok, const char* what, int round) {
        if (!ok) std::printf("round %d: %s\n", round, what), ++failures;
    };
    auto unloaded = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (still_loaded(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !still_loaded(path);
    };
    // Round 0 also starts what the library loads for the whole process (an
    // OpenCL platform and its threads): the counts are taken after it.
    int threadsBefore = 0;
    long handlesBefore = 0;
    for (int round = 0; round < 6; ++round) {
        if (round == 1) {
            if (!unloaded()) return std::puts("the library stays loaded after round 0"), 1;
            threadsBefore = thread_count();
            handlesBefore = handle_count();
        }
        Library library = open_library(path);
        if (library == nullptr) return std::printf("cannot load %s\n", path), 1;
        auto get = reinterpret_cast<ICorvel* (*)()>(symbol(library, "GetCorvel"));
        auto release = reinterpret_cast<int (*)(ICorvel*)>(symbol(library, "ReleaseCorvel"));
        if (get == nullptr || release == nullptr) return std::puts("missing export"), 1;
        ICorvel* fx = get();
        check(fx != nullptr, "GetCorvel returned null", round);
        if (fx == nullptr) break;
        check(fx->GaussianBlur(buffer.data(), width, height, radius, weights.data(), columns.data(),
                               rows.data()) == 1,
              "GaussianBlur did not return 1", round);
        // PenInk's row bodies build tables of their own: none may outlive the call.
        std::vector<unsigned int> out(buffer.size());
        check(fx->PenInk(buffer.data(), out.data(), width, height, 0.5f, 1) == 1, "PenInk did not return 1", round);
        check(release(fx) == 0, "ReleaseCorvel did not return 0", round);
        check(release(nullptr) == 0, "ReleaseCorvel(NULL) did not return 0", round);
        check(close_library(library), "unloading failed", round);
        // Every other round the workers may idle out before the next load.
        if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((still_loaded(path) || thread_count() > threadsBefore) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (still_loaded(path)) std::puts("the library stays loaded"), ++failures;
    if (thread_count() != threadsBefore)
        std::printf("threads: %d before, %d after\n", threadsBefore, thread_count()), ++failures;
    if (handle_count() != handlesBefore)
        std::printf("handles: %ld before, %ld after\n", handlesBefore, handle_count()), ++failures;
    std::printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
