// What a call costs beyond its work: effects on 16 x 16 and 1 x 1 frames,
// where the runtime's own steps (streams, launches, the workers) are much
// or all of it.
#include <algorithm>

#include "bench/bench_frames.h"
#include "interface/corvel_object.h"

namespace corvel::bench {
namespace {

// Runs `apply` on one square noise frame, with range(0) as the side and range(1) as the thread
// limit. Both frames are allocated before the loop, so the timing covers only the calls.
template <class Apply>
void time_small_frames(benchmark::State& state, Apply apply) {
    const int side = int(state.range(0));
    const std::vector<unsigned int> src = noise_frame(side, side);
    std::vector<unsigned int> dst(src.size());
    brt::setThreadLimit(unsigned(state.range(1)));
    for (auto _ : state) apply(src.data(), dst.data());
    // Back to one thread per core, so that the limit does not carry over to benchmarks run later.
    brt::setThreadLimit(0);
}

void BM_SmallGaussianBlur(benchmark::State& state) {
    const int side = int(state.range(0)), radius = 2, padded = side + 2 * radius;
    // The frame plus a border of `radius` on each side: 20 x 20 pixels for side 16, 5 x 5 for side
    // 1.
    std::vector<unsigned int> buffer(std::size_t(padded) * padded, 0x102030u);
    // Five weights of 1 sum to 5, the value of each norm. The frame is square, so one norm array
    // serves for both arguments.
    const std::vector<int> weights(std::size_t(2 * radius + 1), 1), norms(std::size_t(side), 2 * radius + 1);
    Corvel fx;
    // The blur takes a single pixel buffer, so the helper's two frames go unused.
    time_small_frames(state, [&](const unsigned int*, unsigned int*) {
        fx.GaussianBlur(buffer.data(), side, side, radius, weights.data(), norms.data(), norms.data());
    });
}

void BM_SmallGlow(benchmark::State& state) {
    Corvel fx;
    const int side = int(state.range(0));
    time_small_frames(state, [&](const unsigned int* src, unsigned int* dst) { fx.Glow(src, dst, side, side, 2, 0.5f, 1); });
}

void BM_SmallKaleidoscope(benchmark::State& state) {
    Corvel fx;
    const int side = int(state.range(0));
    time_small_frames(state, [&](const unsigned int* src, unsigned int* dst) {
        // side / 2 is 8 or 0, inside the frame at both sizes.
        fx.Kaleidoscope(src, dst, side, side, 0.3f, 6, side / 2, side / 2, true);
    });
}

void BM_SmallPenInk(benchmark::State& state) {
    Corvel fx;
    const int side = int(state.range(0));
    // The blur radius of 60 exceeds both sides, so its window overruns the frame at every pixel.
    time_small_frames(state, [&](const unsigned int* src, unsigned int* dst) { fx.PenInk(src, dst, side, side, 0.4f, true); });
}

// Threads: 1, and 0 for one per core.
BENCHMARK(BM_SmallGaussianBlur)->ArgNames({"side", "threads"})->ArgsProduct({{16, 1}, {1, 0}});
BENCHMARK(BM_SmallGlow)->ArgNames({"side", "threads"})->ArgsProduct({{16, 1}, {1, 0}});
BENCHMARK(BM_SmallKaleidoscope)->ArgNames({"side", "threads"})->ArgsProduct({{16, 1}, {1, 0}});
BENCHMARK(BM_SmallPenInk)->ArgNames({"side", "threads"})->ArgsProduct({{16, 1}, {1, 0}});

}  // namespace
}  // namespace corvel::bench
