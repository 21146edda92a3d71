// Calls a CPU body directly on host vectors, split into ranges as the runtime
// splits them, so an optimised body can be compared with the plain walk of
// its rule on any launch, including ones whose streams and constants disagree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <tuple>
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

// Cuts between whole rows as the runtime makes them, and now and then inside
// rows too, for bodies that must also take runs that start or end mid-row.
inline std::vector<std::size_t> random_cuts_anywhere(std::mt19937& rng, std::size_t cols, std::size_t rows) {
    if (rng() % 3 != 0) return random_cuts(rng, cols, rows);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < cols * rows; ++i)
        if (rng() % 17 == 0) cuts.push_back(i);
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

// An output of n elements of random garbage, as reused storage holds: a body
// that overwrites every element must not depend on it.
inline std::vector<std::uint32_t> garbage(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (auto& v : out) v = rng();
    return out;
}

// Element-wise equality, naming the first element that differs.
template <class T>
void expect_same_elements(const std::vector<T>& got, const std::vector<T>& expected, const std::string& what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    const auto bad = std::size_t(std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
    EXPECT_EQ(bad, got.size()) << what << ": element " << bad << " is " << std::hex << got[bad] << ", the rule gives "
                               << expected[bad];
}
template <class Outputs>
void expect_same_elements(const Outputs& got, const Outputs& expected, const std::string& what) {
    EXPECT_EQ(got, expected) << what;
}

// An optimised body against the plain walk of its rule: `launch(body, cuts)`
// runs a CPU body on fresh garbage outputs of a launch of cols x rows
// elements and returns the outputs. The row body's, in random ranges at each
// instruction-set level, must equal the rule's in one range.
template <class Launch>
void expect_body_matches_rule(brook::CpuBody body, brook::CpuBody rule, std::mt19937& rng, std::size_t cols,
                              std::size_t rows, const Launch& launch, const std::string& what) {
    ASSERT_NE(body, rule) << what << ": the kernel has no row body";
    const auto expected = launch(rule, std::vector<std::size_t>{});
    for_each_simd_level([&](kernels::SimdLevel level) {
        expect_same_elements(launch(body, random_cuts(rng, cols, rows)), expected,
                             what + ", " + std::to_string(cols) + "x" + std::to_string(rows) + ", SIMD level " +
                                 std::to_string(int(level)));
    });
}

// Kernels whose parameters are streamed inputs, one output and constants, in
// that order, run on host frames of 32-bit elements.
using StreamFrame = std::vector<std::uint32_t>;

template <std::size_t Inputs, class... Constants>
StreamFrame run_streamed(brook::CpuBody body, const std::array<const StreamFrame*, Inputs>& inputs,
                         std::size_t cols, const std::vector<std::size_t>& cuts, std::mt19937& rng,
                         const std::tuple<Constants...>& constants) {
    StreamFrame out = garbage(rng, inputs[0]->size());
    std::vector<brt::Argument> args;
    for (const StreamFrame* in : inputs) args.push_back(stream_argument(*in));
    args.push_back(output_argument(out));
    std::apply([&](const auto&... c) { (args.push_back(constant_argument(c)), ...); }, constants);
    run_in_ranges(body, args, out.size(), cols, cuts);
    return out;
}

template <class K, std::size_t Inputs, class... Constants>
void expect_body_matches_rule(const K&, const std::array<const StreamFrame*, Inputs>& inputs, std::size_t cols,
                              std::mt19937& rng, const std::tuple<Constants...>& constants) {
    expect_body_matches_rule(
        K::kBody, K::kRuleBody, rng, cols, inputs[0]->size() / cols,
        [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
            return run_streamed(body, inputs, cols, cuts, rng, constants);
        },
        "the row body");
}

}  // namespace corvel::harness
