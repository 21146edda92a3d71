// The worker pool: which threads share a run, also after the workers have
// been idle long enough to end (they do on Windows; a run starts them again).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/runtime_control.h"
#include "runtime/worker_pool.h"

namespace {

struct RunRecord {
    std::vector<int> timesRun;
    std::set<std::thread::id> threads;
};

// Runs tasks that each take a moment, so that every allowed thread gets some.
RunRecord run_slow_tasks(std::size_t tasks) {
    RunRecord record;
    record.timesRun.assign(tasks, 0);
    std::mutex guard;
    brt::WorkerPool::instance().run(tasks, [&](std::size_t k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> hold(guard);
        ++record.timesRun[k];
        record.threads.insert(std::this_thread::get_id());
    });
    return record;
}

class WorkerPool : public ::testing::Test {
protected:
    void SetUp() override {
        if (brt::threadCount() < 3) GTEST_SKIP() << "needs at least three cores";
    }
    void TearDown() override { brt::setThreadLimit(0); }
};

TEST_F(WorkerPool, RunsAfterAnIdlePauseStillShareTheWork) {
    for (int round = 0; round < 3; ++round) {
        RunRecord record = run_slow_tasks(64);
        EXPECT_EQ(record.timesRun, std::vector<int>(64, 1)) << "round " << round;
        EXPECT_GT(record.threads.size(), 1u) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
}

// Sleeping workers wake one another: each must reach a run that lasts long
// enough, also the last ones woken.
TEST_F(WorkerPool, EveryThreadWakesForARunAfterAnIdlePause) {
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::size_t tasks = 8 * std::size_t{brt::threadCount()};
        RunRecord record = run_slow_tasks(tasks);
        EXPECT_EQ(record.timesRun, std::vector<int>(tasks, 1)) << "round " << round;
        EXPECT_EQ(record.threads.size(), brt::threadCount()) << "round " << round;
    }
}

// Launches over the same rows find them in the caches of the cores that made
// them when each thread gets mostly the tasks it had the last time.
TEST_F(WorkerPool, RunsBackToBackGiveEachThreadMostlyItsTasksOfTheLastRun) {
    const std::size_t tasks = 4 * std::size_t{brt::threadCount()};
    const auto threads_of_tasks = [&] {
        std::vector<std::thread::id> threadOf(tasks);
        brt::WorkerPool::instance().run(tasks, [&](std::size_t k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            threadOf[k] = std::this_thread::get_id();
        });
        return threadOf;
    };
    threads_of_tasks();  // wakes every worker
    const std::vector<std::thread::id> first = threads_of_tasks(), second = threads_of_tasks();
    std::size_t same = 0;
    for (std::size_t k = 0; k < tasks; ++k) same += first[k] == second[k] ? 1 : 0;
    EXPECT_GT(same, tasks / 2);
}

TEST_F(WorkerPool, ThreadLimitBoundsTheThreadsOfARun) {
    for (unsigned limit : {1u, 2u, 3u}) {
        brt::setThreadLimit(limit);
        RunRecord record = run_slow_tasks(48);
        EXPECT_EQ(record.timesRun, std::vector<int>(48, 1)) << "limit " << limit;
        EXPECT_LE(record.threads.size(), limit);
        EXPECT_EQ(record.threads.count(std::this_thread::get_id()), 1u) << "the caller takes part";
    }
}

TEST_F(WorkerPool, FailingTasksReachTheCallerOnlyAfterEveryTaskHasRun) {
    constexpr std::size_t tasks = 40;
    std::vector<std::atomic<int>> timesRun(tasks);
    std::atomic<std::size_t> finished{0};
    try {
        brt::WorkerPool::instance().run(tasks, [&](std::size_t k) {
            ++timesRun[k];
            if (k % 8 == 0) {
                ++finished;
                throw std::runtime_error("task " + std::to_string(k));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(k % 3 == 0 ? 10 : 1));
            ++finished;
        });
        ADD_FAILURE() << "no exception reached the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(finished.load(), tasks) << "rethrown while tasks were still running";
        EXPECT_EQ(std::string(e.what()).rfind("task ", 0), 0u) << e.what();
    }
    for (std::size_t k = 0; k < tasks; ++k) EXPECT_EQ(timesRun[k].load(), 1) << "task " << k;
    EXPECT_EQ(run_slow_tasks(20).timesRun, std::vector<int>(20, 1)) << "the next run";
}

// Host threads that call at once, each run short; half the callers start
// their runs right after the last, so that workers still leaving one run meet
// the next, the others after a pause, so that workers wake from sleep.
TEST_F(WorkerPool, RunsFromSeveralThreadsAtOnceEachRunTheirOwnTasksOnce) {
    constexpr int callers = 4, runsEach = 300;
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&, c] {
            for (int r = 0; r < runsEach; ++r) {
                const std::size_t tasks = 2 + std::size_t(c * runsEach + r) % 45;
                std::vector<std::atomic<int>> timesRun(tasks);
                brt::WorkerPool::instance().run(tasks, [&](std::size_t k) { ++timesRun[k]; });
                for (const auto& times : timesRun)
                    if (times.load() != 1) ++faults;
                if (c % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);
}

#if !defined(_WIN32)  // std::clock counts process time on POSIX systems only
TEST_F(WorkerPool, IdleWorkersSleepInsteadOfPolling) {
    for (int r = 0; r < 50; ++r) run_slow_tasks(2 * brt::threadCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double busySeconds = double(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(busySeconds, 0.05) << "processor time spent while no run was waiting";
}
#endif

}  // namespace
