// sin_f against the C runtime's double sine rounded to float, per call, on
// small angles (as the effects' folded angles) and on large ones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernels/arithmetic.h"

namespace corvel::bench {
namespace {

std::vector<float> angles(float limit) {
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> uniform(-limit, limit);
    std::vector<float> values(4096);
    for (float& v : values) v = uniform(engine);
    return values;
}

template <float (*Sine)(float)>
void run(benchmark::State& state) {
    const std::vector<float> values = angles(static_cast<float>(state.range(0)));
    for (auto _ : state)
        for (float v : values) benchmark::DoNotOptimize(Sine(v));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

float runtime_sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }

void BM_SinF(benchmark::State& state) { run<sin_f>(state); }
void BM_RuntimeSin(benchmark::State& state) { run<runtime_sin>(state); }
BENCHMARK(BM_SinF)->ArgNames({"limit"})->Arg(1)->Arg(4)->Arg(1000)->Arg(1000000000);
BENCHMARK(BM_RuntimeSin)->ArgNames({"limit"})->Arg(1)->Arg(4)->Arg(1000)->Arg(1000000000);

}  // namespace
}  // namespace corvel::bench
