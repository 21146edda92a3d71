#include "runtime/worker_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#include <immintrin.h>
#endif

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

WorkerPool::WorkerPool() : workers_(poolSize(std::getenv("BRT_THREADS"), coreCount()) - 1), shares_(workers_.size() + 1) {}

void WorkerPool::setThreadLimit(unsigned threads) { limit_ = threads; }

unsigned WorkerPool::threadCount() const {
    const unsigned all = static_cast<unsigned>(workers_.size()) + 1, limit = limit_;
    return limit == 0 || limit > all ? all : limit;
}

// A limit set during a run only changes who helps.
bool WorkerPool::mayWork(unsigned id) const {
    const unsigned limit = limit_;
    return limit == 0 || id + 1 < limit;
}

namespace {
// Launches come back to back within a call, so a thread that waits for the
// next one, or for the last helpers of its own, first polls for this many
// rounds (some tens of microseconds) before it sleeps.
constexpr unsigned kSpinRounds = 1u << 12;

// Between two polls: a pause, and now and then the core offered to other
// threads, for a loaded machine whose ready threads outnumber its cores.
inline void pauseAfterPoll(unsigned round) {
    if (round % 64 == 63) {
        std::this_thread::yield();
        return;
    }
#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Sleepers the caller wakes before it takes tasks; workers wake the rest.
constexpr std::size_t kCallerWakes = 2;

bool isOpen(unsigned long generation) { return generation % 2 == 1; }
}  // namespace

// Takes tasks until none is left, its own share's first.
void WorkerPool::takeTasks(std::size_t ownShare) {
    for (std::size_t s = 0; s < shareCount_; ++s) {
        Share& share = shares_[(ownShare + s) % shareCount_];
        // Read before it is changed: a thread passing a share that is done
        // leaves its cache line shared.
        for (std::size_t k; share.next.load(std::memory_order_relaxed) < share.end &&
                            (k = share.next.fetch_add(1, std::memory_order_relaxed)) < share.end;) {
            try {
                task_(k);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
        }
    }
}

unsigned long WorkerPool::awaitRun(Worker& self) {
    auto fresh = [&](unsigned long g) { return isOpen(g) && g != self.seen; };
    for (unsigned round = 0; round < kSpinRounds; ++round) {
        const unsigned long g = generation_.load(std::memory_order_acquire);
        if (fresh(g)) return g;
        pauseAfterPoll(round);
    }
    std::unique_lock<std::mutex> lock(self.sleepMutex);
    // Marked before the generation is read again: a run opened after that
    // read finds this worker asleep and wakes it.
    self.asleep.store(true);
    // The run that woke it: by the time it returns, that run may be closed.
    unsigned long g = 0;
    auto woken = [&] { return stopping_.load() || fresh(g = generation_.load()); };
    bool ready = true;
    if (idleLimit.count() == 0) {
        self.wake.wait(lock, woken);
    } else {
        ready = self.wake.wait_for(lock, idleLimit, woken);
    }
    self.asleep.store(false);
    lock.unlock();
    if (!ready) {
        // Marked under the lock, so the next run sees this worker gone and
        // starts another; this thread touches its record no more.
        const std::lock_guard<std::mutex> guard(mutex_);
        self.running = false;
        return 0;
    }
    return stopping_.load() ? 0 : g;
}

void WorkerPool::wakeSleepers(std::size_t most) {
    // Only workers with a share of their own: a small run needs no more.
    const std::size_t candidates = shareCount_ - 1;
    for (std::size_t woken = 0, id; woken < most && nextWake_.load() < candidates &&
                                    (id = nextWake_.fetch_add(1)) < candidates;) {
        Worker& w = workers_[id];
        if (!w.asleep.load() || !mayWork(unsigned(id))) continue;
        // Taken once the worker waits, or before it looks at the generation.
        { const std::lock_guard<std::mutex> lock(w.sleepMutex); }
        w.wake.notify_one();
        ++woken;
    }
}

void WorkerPool::workerLoop(unsigned id) {
    Worker& self = workers_[id];
    for (;;) {
        const unsigned long run = awaitRun(self);
        if (run == 0) return;
        self.seen = run;
        if (!mayWork(id)) continue;
        busy_.fetch_add(1);
        if (generation_.load() == run) {
            wakeSleepers(SIZE_MAX);
            takeTasks(id + 1);
        }
        if (busy_.fetch_sub(1) == 1 && callerWaiting_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
    }
}

// Called with mutex_ held, before the run's generation is announced: a new
// worker has seen every earlier generation and answers the next one.
void WorkerPool::startMissingWorkers() {
    for (unsigned id = 0; id < workers_.size(); ++id) {
        Worker& w = workers_[id];
        if (w.running || !mayWork(id)) continue;
        w.seen = generation_.load();
        w.running = startWorker(id);
    }
}

// Waits until no helper is busy, the run being closed.
void WorkerPool::awaitHelpers() {
    for (unsigned round = 0; round < kSpinRounds; ++round) {
        if (busy_.load(std::memory_order_acquire) == 0) return;
        pauseAfterPoll(round);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    callerWaiting_.store(true);
    done_.wait(lock, [&] { return busy_.load() == 0; });
    callerWaiting_.store(false);
}

void WorkerPool::runShared(std::size_t tasks, TaskRef task) {
    std::lock_guard<std::mutex> serial(runMutex_);
    task_ = task;
    failure_ = nullptr;
    const bool parallel = !workers_.empty() && limit_ != 1;
    shareCount_ = parallel ? std::min<std::size_t>(tasks, threadCount()) : 1;
    for (std::size_t s = 0; s < shareCount_; ++s) {
        shares_[s].next.store(s * tasks / shareCount_, std::memory_order_relaxed);
        shares_[s].end = (s + 1) * tasks / shareCount_;
    }
    if (parallel) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            startMissingWorkers();
        }
        nextWake_.store(0);
        generation_.fetch_add(1);  // opens the run
        wakeSleepers(kCallerWakes);
    }
    takeTasks(0);
    if (parallel) {
        generation_.fetch_add(1);  // closes it: helpers that come now take nothing
        awaitHelpers();
    }
    task_ = {nullptr, nullptr};
    if (failure_) {
        std::exception_ptr error = failure_;
        failure_ = nullptr;
        std::rethrow_exception(error);
    }
}

}  // namespace brt
