// The BRT_THREADS setting, read when the worker pool is made: each CTest entry
// runs this program with a value of it and the pool size that value must give
// (EXPECTED_POOL, a count or "cores").
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "runtime/runtime_control.h"
#include "runtime/worker_pool.h"

namespace {

// Gives 0 when the variable is unset, and also when strtoul finds no number in it, so SetUp can
// reject both with one check. The floor of 1 for "cores" is there because hardware_concurrency may
// return 0.
unsigned expected_pool() {
    const char* expected = std::getenv("EXPECTED_POOL");
    if (expected == nullptr) return 0;
    if (std::strcmp(expected, "cores") == 0) return std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::strtoul(expected, nullptr, 10));
}

class ThreadsSetting : public ::testing::Test {
protected:
    void SetUp() override {
        expected_ = expected_pool();
        ASSERT_GT(expected_, 0u) << "run by CTest with EXPECTED_POOL set";
    }
    // Clears the limit a test has set, so that it does not carry over into the next one.
    void TearDown() override { brt::setThreadLimit(0); }
    unsigned expected_ = 0;
};

TEST_F(ThreadsSetting, GivesThePoolItsSize) {
    EXPECT_EQ(brt::threadCount(), expected_);
    brt::setThreadLimit(expected_ + 5);
    EXPECT_EQ(brt::threadCount(), expected_) << "a limit above the pool's size is capped";
}

TEST_F(ThreadsSetting, RunsUseThatManyThreads) {
    if (expected_ > 64) GTEST_SKIP() << "not starting " << expected_ << " threads";
    // Eight tasks a thread, for example 32 for a pool of 4, give the workers a chance to join in
    // before the caller has taken them all.
    const std::size_t tasks = 8 * expected_;
    std::vector<int> timesRun(tasks, 0);
    std::set<std::thread::id> threads;
    std::mutex guard;
    brt::WorkerPool::instance().run(tasks, [&](std::size_t k) {
        // Sleeping before taking the lock lets tasks overlap; under the lock they would run one
        // after another.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::lock_guard<std::mutex> hold(guard);
        ++timesRun[k];
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(timesRun, std::vector<int>(tasks, 1));
    EXPECT_LE(threads.size(), expected_);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u) << "the caller takes part";
    if (expected_ > 1) {
        EXPECT_GT(threads.size(), 1u) << "the workers take part";
    }
}

}  // namespace
