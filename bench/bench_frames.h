// What every effect's benchmark shares: a full-HD frame of seeded noise, and
// the three settings: one thread, all of them, and the OpenCL device.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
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

// The "threads" of ArgsProduct: 1, 0 for one per core, and kOpenClDevice
// for OpenCL device 0 (BRT_DEVICE=opencl).
inline constexpr std::int64_t kOpenClDevice = -1;
inline const std::vector<std::int64_t> kThreadSettings = {1, 0, kOpenClDevice};

// Applies the setting and reports frames per second and pixels per second
// when the loop is done; on the OpenCL device also the milliseconds per
// frame its transfers between host and device and its passes took. The
// first frame on the device includes building its passes.
class FrameTimer {
public:
    FrameTimer(benchmark::State& state, std::int64_t threads) : state_(state), onDevice_(threads == kOpenClDevice) {
        if (!onDevice_) {
            brt::setThreadLimit(unsigned(threads));
            return;
        }
        brt::setDeviceSetting("opencl");
        const std::string refusal = brt::deviceRefusal();
        if (!refusal.empty()) state.SkipWithError(refusal.c_str());
        brt::resetDeviceTimes();
    }
    ~FrameTimer() {
        const double frames = double(state_.iterations());
        state_.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
        state_.SetItemsProcessed(state_.iterations() * std::int64_t(kWidth) * kHeight);
        if (onDevice_ && frames > 0) {
            const brt::DeviceTimes times = brt::deviceTimes();
            state_.counters["transfer_ms"] = 1e3 * times.transferSeconds / frames;
            state_.counters["compute_ms"] = 1e3 * times.computeSeconds / frames;
        }
        const char* setting = std::getenv("BRT_DEVICE");
        brt::setDeviceSetting(setting != nullptr ? setting : "");
        brt::setThreadLimit(0);
    }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

private:
    benchmark::State& state_;
    bool onDevice_;
};

// Times `apply(src, dst)` from a full-HD noise frame into one of its size
// under the thread setting `threads`.
template <class Apply>
void time_frames(benchmark::State& state, std::int64_t threads, Apply apply) {
    const std::vector<unsigned int> src = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> dst(src.size());
    const FrameTimer timer(state, threads);
    for (auto _ : state) apply(src.data(), dst.data());
}

}  // namespace corvel::bench

// Registers `function` on each thread setting, its last argument, and in
// CORVEL_FRAME_CASES_BENCHMARK first on each value of the argument named
// `argument` ({values, ...}); times in milliseconds of wall-clock time.
#define CORVEL_FRAME_BENCHMARK(function) \
    BENCHMARK(function)                  \
        ->ArgNames({"threads"})          \
        ->ArgsProduct({kThreadSettings}) \
        ->Unit(benchmark::kMillisecond)  \
        ->UseRealTime()
#define CORVEL_FRAME_CASES_BENCHMARK(function, argument, ...) \
    BENCHMARK(function)                                       \
        ->ArgNames({argument, "threads"})                     \
        ->ArgsProduct({__VA_ARGS__, kThreadSettings})         \
        ->Unit(benchmark::kMillisecond)                       \
        ->UseRealTime()
