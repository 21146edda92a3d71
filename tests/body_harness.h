// Calls a CPU body directly on host vectors, split into ranges as the runtime
// splits them, so an optimised body can be compared with the plain walk of
// its rule on any launch, including ones whose streams and constants disagree.
#pragma once

#include <cstddef>
#include <random>
#include <span>
#include <vector>

#include "kernels/simd.h"
#include "runtime/brook.h"
#include "runtime/kernel_context.h"

namespace corvel::harness {

template <class T>
brt::GatherRecord gather_2d(const std::vector<T>& data, std::size_t cols, std::size_t rows) {
    return {2, 4, {rows, cols}, {0, 0}, {rows, cols}, reinterpret_cast<const std::byte*>(data.data())};
}

template <class T>
brt::GatherRecord gather_1d(const std::vector<T>& data) {
    return {1, 4, {data.size(), 0}, {0, 0}, {data.size(), 0}, reinterpret_cast<const std::byte*>(data.data())};
}

// The arguments of a launch assembled by hand, in parameter order.
template <class T>
brt::Argument stream_argument(const std::vector<T>& data) {
    brt::Argument a{};
    a.kind = brt::ArgumentKind::Stream;
    a.elements = const_cast<std::byte*>(reinterpret_cast<const std::byte*>(data.data()));
    return a;
}
template <class T>
brt::Argument output_argument(std::vector<T>& data) {
    brt::Argument a{};
    a.kind = brt::ArgumentKind::Output;
    a.elements = reinterpret_cast<std::byte*>(data.data());
    return a;
}
inline brt::Argument gather_argument(const brt::GatherRecord& record) {
    brt::Argument a{};
    a.kind = brt::ArgumentKind::Gather;
    a.gather = record;
    return a;
}
// `value` must outlive the launch.
template <class T>
brt::Argument constant_argument(const T& value) {
    brt::Argument a{};
    a.kind = brt::ArgumentKind::Constant;
    a.constant = &value;
    return a;
}

// Ranges as the runtime hands them: runs of whole rows, or of elements when
// the output is a single row.
inline std::vector<std::size_t> random_cuts(std::mt19937& rng, std::size_t cols, std::size_t rows) {
    const std::size_t units = rows > 1 ? rows : cols, unit = rows > 1 ? cols : 1;
    std::vector<std::size_t> cuts;
    for (std::size_t u = 1; u < units; ++u)
        if (rng() % 3 == 0) cuts.push_back(u * unit);
    return cuts;
}

// Runs `body` on a launch of `size` elements in rows of `cols`, with `args`,
// over [0, size) in the ranges between the cuts.
inline void run_in_ranges(brook::CpuBody body, std::span<const brt::Argument> args, std::size_t size,
                          std::size_t cols, const std::vector<std::size_t>& cuts) {
    const brt::KernelContext context(args.data(), args.size(), size, cols, nullptr);
    std::size_t first = 0;
    for (std::size_t cut : cuts) {
        body(context, first, cut);
        first = cut;
    }
    body(context, first, size);
}

// Calls f(level) with the dispatchers held at each instruction-set level the
// CPU has, so every clone of a row loop is run, then lifts the cap.
template <class F>
void for_each_simd_level(F&& f) {
    using corvel::kernels::SimdLevel;
    for (SimdLevel level : {SimdLevel::Baseline, SimdLevel::Sse41, SimdLevel::Avx2}) {
        corvel::kernels::testing::limit_simd_level(level);
        if (corvel::kernels::simd_level() == level) f(level);
    }
    corvel::kernels::testing::limit_simd_level(SimdLevel::Avx2);
}

}  // namespace corvel::harness
