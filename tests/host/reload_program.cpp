// Loads the shared library, runs an effect big enough to start the worker
// threads, and unloads it again, several times in one process. Unloading must
// neither hang nor crash while the runtime's threads exist.
#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "corvel.h"

int main(int argc, char** argv) {
    if (argc != 2) return std::puts("usage: reload_program path/to/libCorvel.so"), 2;
    const int width = 640, height = 480, radius = 2;
    std::vector<unsigned int> buffer(std::size_t(width + 2 * radius) * (height + 2 * radius), 0x40404040u);
    const std::vector<int> weights(2 * radius + 1, 1), columns(width, 5), rows(height, 5);
    int failures = 0;
    for (int round = 0; round < 5; ++round) {
        void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return std::printf("dlopen: %s\n", dlerror()), 1;
        auto get = reinterpret_cast<ICorvel* (*)()>(dlsym(library, "GetCorvel"));
        auto release = reinterpret_cast<int (*)(ICorvel*)>(dlsym(library, "ReleaseCorvel"));
        if (get == nullptr || release == nullptr) return std::puts("missing export"), 1;
        ICorvel* fx = get();
        if (fx->GaussianBlur(buffer.data(), width, height, radius, weights.data(), columns.data(), rows.data()) != 1)
            ++failures;
        if (release(fx) != 0) ++failures;
        if (dlclose(library) != 0) ++failures;
    }
    std::printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
