// Runs the CPU body of a kernel whose parameters are streamed inputs, one
// output and constants (in that order) on host frames, so a row body can be
// held against the plain walk of its rule: split into ranges, at every SIMD
// level, into outputs full of garbage that neither may read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "tests/body_harness.h"

namespace corvel::testing {

using StreamFrame = std::vector<std::uint32_t>;

template <std::size_t Inputs, class... Constants>
StreamFrame run_streamed(brook::CpuBody body, const std::array<const StreamFrame*, Inputs>& inputs,
                         std::size_t cols, const std::vector<std::size_t>& cuts, std::mt19937& garbage,
                         const std::tuple<Constants...>& constants) {
    StreamFrame out(inputs[0]->size());
    for (auto& p : out) p = garbage();
    std::vector<brt::Argument> args;
    for (const StreamFrame* in : inputs) args.push_back(harness::stream_argument(*in));
    args.push_back(harness::output_argument(out));
    std::apply([&](const auto&... c) { (args.push_back(harness::constant_argument(c)), ...); }, constants);
    harness::run_in_ranges(body, args, out.size(), cols, cuts);
    return out;
}

// The kernel's row body, at every SIMD level and on random ranges, gives what
// the walk of its rule gives on the whole launch.
template <class K, std::size_t Inputs, class... Constants>
void expect_body_matches_rule(const K&, const std::array<const StreamFrame*, Inputs>& inputs, std::size_t cols,
                              std::mt19937& rng, const std::tuple<Constants...>& constants) {
    ASSERT_NE(K::kBody, K::kRuleBody);
    const std::size_t rows = inputs[0]->size() / cols;
    const StreamFrame expected = run_streamed(K::kRuleBody, inputs, cols, {}, rng, constants);
    harness::for_each_simd_level([&](kernels::SimdLevel level) {
        const auto cuts = harness::random_cuts(rng, cols, rows);
        const StreamFrame got = run_streamed(K::kBody, inputs, cols, cuts, rng, constants);
        const auto bad = std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
        ASSERT_EQ(bad, std::ptrdiff_t(got.size()))
            << cols << "x" << rows << " at SIMD level " << int(level) << ": element " << bad << " is " << std::hex
            << got[std::size_t(bad)] << ", the rule gives " << expected[std::size_t(bad)];
    });
}

}  // namespace corvel::testing
