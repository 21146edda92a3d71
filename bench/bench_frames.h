// What every effect's benchmark shares: a full-HD frame of seeded noise, and
// the two thread settings, one thread and all of them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/runtime_control.h"

namespace corvel::bench {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;

// Channel 3 stays 0, as in host frames.
inline std::vector<unsigned int> noise_frame(int width, int height) {
    std::mt19937 random(1);
    std::vector<unsigned int> frame(std::size_t(width) * std::size_t(height));
    for (unsigned int& pixel : frame) pixel = random() & 0xFFFFFFu;
    return frame;
}

// Thread counts for ArgsProduct: 1, and 0 for one per core.
inline const std::vector<std::int64_t> kThreadSettings = {1, 0};

// Applies the thread setting and reports frames per second and pixels per
// second when the loop is done.
class FrameTimer {
public:
    FrameTimer(benchmark::State& state, std::int64_t threads) : state_(state) {
        brt::setThreadLimit(unsigned(threads));
    }
    ~FrameTimer() {
        state_.counters["fps"] = benchmark::Counter(double(state_.iterations()), benchmark::Counter::kIsRate);
        state_.SetItemsProcessed(state_.iterations() * std::int64_t(kWidth) * kHeight);
        brt::setThreadLimit(0);
    }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

private:
    benchmark::State& state_;
};

}  // namespace corvel::bench
