// The pool on Windows: never destroyed, with workers that keep the library
// loaded while they run and end on their own once idle.
#include <windows.h>

#include <memory>

#include "runtime/worker_pool.h"

namespace brt {

WorkerPool& WorkerPool::instance() {
    static WorkerPool* pool = new WorkerPool;
    return *pool;
}

// Long enough to carry a host over the gaps between frames, short enough
// that the library unloads soon after FreeLibrary.
const std::chrono::milliseconds WorkerPool::idleLimit{200};

bool WorkerPool::startWorker(unsigned id) {
    struct Start {
        WorkerPool* pool;
        unsigned id;
        HMODULE library;

        static DWORD WINAPI main(void* argument) {
            HMODULE library;
            {
                std::unique_ptr<Start> start(static_cast<Start*>(argument));
                library = start->library;
                start->pool->workerLoop(start->id);
            }
            // Drops this worker's reference and ends the thread without
            // returning into the library, which may be unmapped by then.
            FreeLibraryAndExitThread(library, 0);
        }
    };

    // The reference is taken here, by the running caller, so the library
    // cannot unload before the new thread has started.
    HMODULE library;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&WorkerPool::instance), &library))
        return false;
    auto start = std::make_unique<Start>(Start{this, id, library});
    HANDLE thread = CreateThread(nullptr, 0, &Start::main, start.get(), 0, nullptr);
    if (thread == nullptr) {
        FreeLibrary(library);
        return false;
    }
    start.release();
    CloseHandle(thread);
    return true;
}

}  // namespace brt
