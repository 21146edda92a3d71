// What one run of the worker pool costs beyond its tasks: trivial tasks,
// one per thread and four per thread, back to back (as the launches of one
// chain come) and after a pause long enough for idle workers to sleep.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/worker_pool.h"

namespace {

void run_trivial_tasks(std::size_t tasks) {
    std::atomic<std::size_t> sum{0};
    brt::WorkerPool::instance().run(tasks, [&](std::size_t k) { sum.fetch_add(k, std::memory_order_relaxed); });
    benchmark::DoNotOptimize(sum.load());
}

void BM_PoolRunBackToBack(benchmark::State& state) {
    const std::size_t tasks = std::size_t(state.range(0)) * brt::WorkerPool::instance().threadCount();
    run_trivial_tasks(tasks);  // starts the workers
    for (auto _ : state) run_trivial_tasks(tasks);
}

void BM_PoolRunAfterPause(benchmark::State& state) {
    const std::size_t tasks = brt::WorkerPool::instance().threadCount();
    run_trivial_tasks(tasks);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.ResumeTiming();
        run_trivial_tasks(tasks);
    }
}

// Tasks per thread.
BENCHMARK(BM_PoolRunBackToBack)->ArgName("per_thread")->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_PoolRunAfterPause)->UseRealTime();

}  // namespace
