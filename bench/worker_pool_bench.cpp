// What one run of the worker pool costs beyond its tasks: empty tasks, and
// four tasks per thread of 50 microseconds each (a frame-sized kernel's),
// back to back as the launches of one chain come, and after a pause long
// enough for idle workers to sleep, as at the start of each call; and a run
// of two tasks after such a pause.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/worker_pool.h"

namespace {

void run_tasks(std::size_t tasks, std::chrono::microseconds length) {
    std::atomic<std::size_t> sum{0};
    brt::WorkerPool::instance().run(tasks, [&](std::size_t k) {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
        }
        sum.fetch_add(k, std::memory_order_relaxed);
    });
    benchmark::DoNotOptimize(sum.load());
}

// Arguments: tasks per thread, microseconds per task.
void BM_PoolRunBackToBack(benchmark::State& state) {
    const std::size_t tasks = std::size_t(state.range(0)) * brt::WorkerPool::instance().threadCount();
    const std::chrono::microseconds length(state.range(1));
    run_tasks(tasks, length);  // starts the workers
    for (auto _ : state) run_tasks(tasks, length);
}

void BM_PoolRunAfterPause(benchmark::State& state) {
    const std::size_t tasks = std::size_t(state.range(0)) * brt::WorkerPool::instance().threadCount();
    const std::chrono::microseconds length(state.range(1));
    run_tasks(tasks, length);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.ResumeTiming();
        run_tasks(tasks, length);
    }
}

// A run of two tasks after a pause: it needs one worker, not all of them.
void BM_PoolPairAfterPause(benchmark::State& state) {
    const std::chrono::microseconds length(state.range(0));
    run_tasks(2, length);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.ResumeTiming();
        run_tasks(2, length);
    }
}

BENCHMARK(BM_PoolRunBackToBack)->ArgNames({"per_thread", "us"})->Args({1, 0})->Args({4, 0})->Args({4, 50})->UseRealTime();
BENCHMARK(BM_PoolRunAfterPause)->ArgNames({"per_thread", "us"})->Args({1, 0})->Args({4, 50})->UseRealTime()->Iterations(300);
BENCHMARK(BM_PoolPairAfterPause)->ArgNames({"us"})->Arg(50)->UseRealTime()->Iterations(300);

}  // namespace
