// The generic per-element walk of a rule, without a row body and without the
// runtime around it: a per-pixel rule over a streamed input, and a rule of
// its position reading gathers, over a full-HD frame on the calling thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_frames.h"
#include "effects/abstractionism/abstractionism_kernels.h"
#include "effects/woodcut/woodcut_kernels.h"
#include "runtime/kernel_context.h"

namespace corvel::bench {
namespace {

// The runtime's argument has one non-const pointer for inputs and outputs, hence the const_cast.
// Memory passed as Stream must only be read by the rule.
brt::Argument argument(brt::ArgumentKind kind, const void* p) {
    brt::Argument a{};
    a.kind = kind;
    a.elements = const_cast<std::byte*>(static_cast<const std::byte*>(p));
    return a;
}

// Keeps the address of `value`, not a copy. The callers therefore hold width and height in named
// locals that live through the walk.
brt::Argument constant(const std::int32_t& value) {
    brt::Argument a{};
    a.kind = brt::ArgumentKind::Constant;
    a.constant = &value;
    return a;
}

// Calls the rule's body directly on the elements 0 to 1920 * 1080 in one piece. The context points
// into `args`, which must outlive it.
template <class K>
void walk(benchmark::State& state, const std::vector<brt::Argument>& args) {
    const brt::KernelContext context(args.data(), args.size(), std::size_t{kWidth} * kHeight, kWidth, nullptr);
    for (auto _ : state) {
        K::kRuleBody(context, 0, std::size_t{kWidth} * kHeight);
        // Makes the compiler assume the output is read, so that it can't drop the stores of an
        // iteration.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_WalkStreamedPixel(benchmark::State& state) {
    const std::vector<unsigned int> in = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> out(in.size());
    const std::int32_t width = kWidth, height = kHeight;
    // The rule is a constant object; its bare type is what gives access to kRuleBody.
    walk<std::remove_cvref_t<decltype(effects::Woodcut_Kernel_Gray_RGB)>>(
        state, {argument(brt::ArgumentKind::Stream, in.data()), argument(brt::ArgumentKind::Output, out.data()),
                constant(width), constant(height)});
}

void BM_WalkPositionAndGather(benchmark::State& state) {
    const std::vector<unsigned int> in = noise_frame(kWidth, kHeight);
    std::vector<unsigned int> out(in.size());
    const std::int32_t width = kWidth, height = kHeight, unused = 0;
    brt::Argument luma{};
    luma.kind = brt::ArgumentKind::Gather;
    // Extents are given rows first, {1080, 1920}, with an origin of {0, 0}, so the gather covers
    // the whole frame.
    luma.gather = {2, 4, {kHeight, kWidth}, {0, 0}, {kHeight, kWidth}, reinterpret_cast<const std::byte*>(in.data())};
    walk<std::remove_cvref_t<decltype(effects::Abstractionism_Kernel_EmBoss)>>(
        state, {luma, argument(brt::ArgumentKind::Output, out.data()), constant(width), constant(height),
                constant(unused), constant(unused)});
}

BENCHMARK(BM_WalkStreamedPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPositionAndGather)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvel::bench
