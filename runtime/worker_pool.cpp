#include "runtime/worker_pool.h"

namespace brt {

namespace {
unsigned coreCount() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}
}  // namespace

WorkerPool& WorkerPool::instance() {
    static WorkerPool pool;
    return pool;
}

WorkerPool::WorkerPool() {
    unsigned helpers = coreCount() - 1;
    workers_.reserve(helpers);
    for (unsigned id = 0; id < helpers; ++id) workers_.emplace_back([this, id] { workerLoop(id); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void WorkerPool::setThreadLimit(unsigned threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = threads;
}

unsigned WorkerPool::threadCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    unsigned all = static_cast<unsigned>(workers_.size()) + 1;
    return limit_ == 0 || limit_ > all ? all : limit_;
}

// Takes tasks until none is left; called with mutex_ held, returns with it held.
void WorkerPool::drain() {
    while (nextTask_ < taskCount_) {
        std::size_t k = nextTask_++;
        const auto& task = *task_;
        mutex_.unlock();
        std::exception_ptr error;
        try {
            task(k);
        } catch (...) {
            error = std::current_exception();
        }
        mutex_.lock();
        if (error && !failure_) failure_ = error;
        --unfinished_;
    }
}

void WorkerPool::workerLoop(unsigned id) {
    std::unique_lock<std::mutex> lock(mutex_);
    unsigned long seen = generation_;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        bool allowed = limit_ == 0 || id + 1 < limit_;
        if (!allowed) continue;
        ++busyWorkers_;
        drain();
        --busyWorkers_;
        if (unfinished_ == 0 && busyWorkers_ == 0) done_.notify_all();
    }
}

void WorkerPool::run(std::size_t tasks, const std::function<void(std::size_t)>& task) {
    std::lock_guard<std::mutex> serial(runMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    taskCount_ = tasks;
    nextTask_ = 0;
    unfinished_ = tasks;
    failure_ = nullptr;
    bool parallel = tasks > 1 && !workers_.empty() && limit_ != 1;
    if (parallel) {
        ++generation_;
        wake_.notify_all();
    }
    drain();
    done_.wait(lock, [&] { return unfinished_ == 0 && busyWorkers_ == 0; });
    task_ = nullptr;
    if (failure_) {
        std::exception_ptr error = failure_;
        failure_ = nullptr;
        lock.unlock();
        std::rethrow_exception(error);
    }
}

}  // namespace brt
