// What the effect benchmarks share: a full-HD frame of seeded noise, the
// effect object, and the thread count taken from the benchmark's last
// argument (0 = all threads).
#pragma once

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "interface/corvel_object.h"
#include "runtime/runtime_control.h"

namespace corvel::bench {

constexpr int kWidth = 1920, kHeight = 1080;

struct EffectBench {
    explicit EffectBench(benchmark::State& state, int threadArgument)
        : state_(state), src(std::size_t(kWidth) * kHeight), dst(src.size()) {
        std::mt19937 rng(1);
        for (auto& p : src) p = rng();
        brt::setThreadLimit(static_cast<unsigned>(state.range(threadArgument)));
    }
    ~EffectBench() {
        state_.SetItemsProcessed(state_.iterations() * kWidth * kHeight);
        brt::setThreadLimit(0);
    }

    benchmark::State& state_;
    Corvel fx;
    std::vector<unsigned> src, dst;
};

}  // namespace corvel::bench
