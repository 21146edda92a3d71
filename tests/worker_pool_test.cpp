// The worker pool: which threads share a run, also after the workers have
// been idle long enough to end (they do on Windows; a run starts them again).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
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

TEST_F(WorkerPool, ThreadLimitBoundsTheThreadsOfARun) {
    for (unsigned limit : {1u, 2u, 3u}) {
        brt::setThreadLimit(limit);
        RunRecord record = run_slow_tasks(48);
        EXPECT_EQ(record.timesRun, std::vector<int>(48, 1)) << "limit " << limit;
        EXPECT_LE(record.threads.size(), limit);
        EXPECT_EQ(record.threads.count(std::this_thread::get_id()), 1u) << "the caller takes part";
    }
}

}  // namespace
