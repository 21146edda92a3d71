#include "runtime/worker_pool.h"

#include <cstdlib>
#include <thread>

namespace brt {

namespace {
unsigned coreCount() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// The pool's threads, the caller included, from the BRT_THREADS setting: a
// decimal count from 1 (the calling thread only), capped at maxPoolSize;
// anything else, or no setting, gives one thread per core.
constexpr unsigned maxPoolSize = 1024;
unsigned poolSize(const char* setting, unsigned cores) {
    if (setting == nullptr || *setting < '1' || *setting > '9') return cores;
    unsigned long threads = 0;
    for (const char* c = setting; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return cores;
        if (threads < maxPoolSize) threads = threads * 10 + unsigned(*c - '0');
    }
    return threads < maxPoolSize ? unsigned(threads) : maxPoolSize;
}
}  // namespace

WorkerPool::WorkerPool() : workers_(poolSize(std::getenv("BRT_THREADS"), coreCount()) - 1) {}

void WorkerPool::setThreadLimit(unsigned threads) { limit_ = threads; }

unsigned WorkerPool::threadCount() const {
    const unsigned all = static_cast<unsigned>(workers_.size()) + 1, limit = limit_;
    return limit == 0 || limit > all ? all : limit;
}

// Called with mutex_ held. A limit set during a run only changes who helps.
bool WorkerPool::mayWork(unsigned id) const {
    const unsigned limit = limit_;
    return limit == 0 || id + 1 < limit;
}

// Takes tasks until none is left; called with mutex_ held, returns with it held.
void WorkerPool::drain() {
    while (nextTask_ < taskCount_) {
        std::size_t k = nextTask_++;
        const TaskRef task = task_;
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
    Worker& self = workers_[id];
    auto woken = [&] { return stopping_ || generation_ != self.seen; };
    for (;;) {
        if (idleLimit.count() == 0) {
            wake_.wait(lock, woken);
        } else if (!wake_.wait_for(lock, idleLimit, woken)) {
            // Marked under the lock, so the next run sees this worker gone and starts another.
            self.running = false;
            return;
        }
        if (stopping_) return;
        self.seen = generation_;
        if (!mayWork(id)) continue;
        ++busyWorkers_;
        drain();
        --busyWorkers_;
        if (unfinished_ == 0 && busyWorkers_ == 0) done_.notify_all();
    }
}

// Called with mutex_ held, before the run's generation is announced: a new
// worker has seen every earlier generation and answers the next one.
void WorkerPool::startMissingWorkers() {
    for (unsigned id = 0; id < workers_.size(); ++id) {
        Worker& w = workers_[id];
        if (w.running || !mayWork(id)) continue;
        w.seen = generation_;
        w.running = startWorker(id);
    }
}

void WorkerPool::runShared(std::size_t tasks, TaskRef task) {
    std::lock_guard<std::mutex> serial(runMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = task;
    taskCount_ = tasks;
    nextTask_ = 0;
    unfinished_ = tasks;
    failure_ = nullptr;
    bool parallel = tasks > 1 && !workers_.empty() && limit_ != 1;
    if (parallel) {
        startMissingWorkers();
        ++generation_;
        wake_.notify_all();
    }
    drain();
    done_.wait(lock, [&] { return unfinished_ == 0 && busyWorkers_ == 0; });
    task_ = {nullptr, nullptr};
    if (failure_) {
        std::exception_ptr error = failure_;
        failure_ = nullptr;
        lock.unlock();
        std::rethrow_exception(error);
    }
}

}  // namespace brt
