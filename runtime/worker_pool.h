// The runtime's worker threads. A run starts the workers it may use and that
// are not running yet, so no thread starts while the library loads. After a
// run a worker polls briefly for the next (the launches of a call come back
// to back) and then sleeps until a run wakes it. Sleepers are woken by the
// threads of the run, each wake-up taken from a common count: the caller
// wakes the first two, and every worker that answers a run takes more until
// none is left, so no thread pays for every wake-up, a worker that is slow
// to get a processor holds up no others, and none waits for a lock that all
// the others want at the same moment.
//
// How the pool lives and ends depends on the platform (worker_threads_*.cpp):
// on Linux the process-wide pool is a static that stops and joins its workers
// when it is destroyed. On Windows destructors run under the loader lock,
// where joining a thread deadlocks, so the pool is never destroyed; instead
// each worker holds a reference on the library and ends on its own after a
// short idle time, releasing that reference as it exits. FreeLibrary then
// returns at once, the library unloads when its last worker has gone, and
// process exit waits for nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>
#if !defined(_WIN32)
#include <thread>
#endif

namespace brt {

class WorkerPool {
public:
    static WorkerPool& instance();

    // Runs task(k) for every k in [0, tasks) on the workers and the calling
    // thread, and returns when all are done. The first exception a task
    // throws is rethrown here after every task has finished. A single task
    // runs on the calling thread alone.
    template <class Task>
    void run(std::size_t tasks, const Task& task) {
        if (tasks <= 1) {
            if (tasks == 1) task(std::size_t{0});
            return;
        }
        runShared(tasks, TaskRef{&task, [](const void* t, std::size_t k) { (*static_cast<const Task*>(t))(k); }});
    }

    // Threads a run may use, the caller included; 0 means one per core.
    void setThreadLimit(unsigned threads);
    unsigned threadCount() const;

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    // A task without the copy or the allocation of a std::function.
    struct TaskRef {
        const void* object;
        void (*call)(const void* object, std::size_t k);
        void operator()(std::size_t k) const { call(object, k); }
    };
    void runShared(std::size_t tasks, TaskRef task);

    WorkerPool();
    ~WorkerPool();  // Linux only: the Windows pool is never destroyed

    // Each worker sleeps on a lock and a condition of its own.
    struct alignas(64) Worker {
        bool running = false;    // guarded by mutex_
        unsigned long seen = 0;  // the generation this worker last answered
        std::atomic<bool> asleep{false};
        std::mutex sleepMutex;
        std::condition_variable wake;
    };

    // A worker waits this long for work and then ends; zero: until stopped.
    static const std::chrono::milliseconds idleLimit;

    // Starts a thread that runs workerLoop(id); false if the system has none to give.
    bool startWorker(unsigned id);
    void workerLoop(unsigned id);
    // The next open generation after seen, or 0 when the worker is to end.
    unsigned long awaitRun(Worker& self);
    void startMissingWorkers();
    // Wakes workers that sleep and may work, up to `most` of them, each
    // taken from nextWake_ among those with a share of the run's tasks.
    void wakeSleepers(std::size_t most);
    bool mayWork(unsigned id) const;
    void takeTasks(std::size_t ownShare);
    void awaitHelpers();

    std::vector<Worker> workers_;  // guarded by mutex_
#if !defined(_WIN32)
    std::vector<std::thread> threads_;  // every thread started, joined when the pool is destroyed
#endif
    std::mutex mutex_;             // for the workers' start and end, failure_, the caller's wait
    std::condition_variable done_;  // the last helper of a closed run has left
    std::mutex runMutex_;          // one run at a time

    // A run is open while generation_ is odd. The job's fields are written
    // only while it is even and no helper is busy, and read by helpers that
    // counted themselves busy and then found the run still open. The
    // counters every helper changes or polls sit on cache lines of their own.
    TaskRef task_{nullptr, nullptr};
    // The tasks are dealt out in shares of consecutive ones, one share for
    // each thread that may take part, the caller's first: a thread takes
    // the tasks of its own share in order, then what is left of the others'.
    // Launches over the same elements so give a thread mostly the elements
    // it had in the last one, still in its core's caches.
    struct alignas(64) Share {
        std::atomic<std::size_t> next{0};
        std::size_t end = 0;
    };
    std::vector<Share> shares_;
    std::size_t shareCount_ = 0;
    alignas(64) std::atomic<std::size_t> nextWake_{0};  // the next worker a run may have to wake
    alignas(64) std::atomic<unsigned long> generation_{0};
    alignas(64) std::atomic<unsigned> busy_{0};
    std::atomic<bool> callerWaiting_{false};
    std::atomic<unsigned> limit_{0};
    std::atomic<bool> stopping_{false};
    std::exception_ptr failure_;
};

}  // namespace brt
