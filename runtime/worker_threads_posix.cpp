// The pool on Linux: a static whose destructor stops and joins its workers,
// which wait for work for as long as the pool lives.
#include <system_error>

#include "runtime/worker_pool.h"

namespace brt {

WorkerPool& WorkerPool::instance() {
    static WorkerPool pool;
    return pool;
}

const std::chrono::milliseconds WorkerPool::idleLimit{0};

bool WorkerPool::startWorker(unsigned id) {
    try {
        threads_.emplace_back([this, id] { workerLoop(id); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

}  // namespace brt
