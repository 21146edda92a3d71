// The runtime's worker threads. They start with the first parallel run, never
// while the library loads, and the process-wide pool is stopped and joined
// when it is destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brt {

class WorkerPool {
public:
    static WorkerPool& instance();

    // Runs task(k) for every k in [0, tasks) on the workers and the calling
    // thread, and returns when all are done. The first exception a task
    // throws is rethrown here after every task has finished.
    void run(std::size_t tasks, const std::function<void(std::size_t)>& task);

    // Threads a run may use, the caller included; 0 means one per core.
    void setThreadLimit(unsigned threads);
    unsigned threadCount() const;

    ~WorkerPool();

private:
    WorkerPool();
    void workerLoop(unsigned id);
    void drain();

    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::mutex runMutex_;  // one run at a time

    // The current job, changed only while no worker is draining.
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t taskCount_ = 0;
    std::size_t nextTask_ = 0;
    std::size_t unfinished_ = 0;
    unsigned busyWorkers_ = 0;
    unsigned long generation_ = 0;
    unsigned limit_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
};

}  // namespace brt
