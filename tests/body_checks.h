// Checks of optimised CPU bodies against the plain walk of their rules:
// outputs start as garbage, the body runs in random ranges at every
// instruction-set level, the rule in one range.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/body_harness.h"

namespace corvel::harness {

// An output of n elements of random garbage, as reused storage holds: a body
// that overwrites every element must not depend on it.
inline std::vector<std::uint32_t> garbage(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (auto& v : out) v = rng();
    return out;
}

// `launch(body, cuts)` runs a CPU body on fresh garbage outputs of a launch
// of cols x rows elements and returns the outputs. The row body's outputs, in
// random ranges at each level, must equal the rule's.
template <class Launch>
void expect_body_matches_rule(brook::CpuBody body, brook::CpuBody rule, std::mt19937& rng, std::size_t cols,
                              std::size_t rows, const Launch& launch, const std::string& what) {
    ASSERT_NE(body, rule) << what << ": the kernel has no row body";
    const auto expected = launch(rule, std::vector<std::size_t>{});
    for_each_simd_level([&](kernels::SimdLevel level) {
        EXPECT_EQ(launch(body, random_cuts(rng, cols, rows)), expected)
            << what << ", " << cols << "x" << rows << ", SIMD level " << int(level);
    });
}

}  // namespace corvel::harness
