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
    stopping_ = true;
    for (Worker& w : workers_) {
        { const std::lock_guard<std::mutex> lock(w.sleepMutex); }
        w.wake.notify_one();
    }
    for (auto& t : threads_) t.join();
}

}  // namespace brt
