/*
 * Holds one small float loop, cloned by CORVEL_SIMD_CLONES, to the results of a plain scalar loop
 * at each level for_each_simd_level visits. A separate test checks that a cap on the dispatch
 * level takes effect and can be lifted again. The comparison is for equal floats, without a
 * tolerance, so a clone that rounds differently fails.
 */
#include "kernels/simd.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/body_harness.h"

namespace {

using corvel::kernels::SimdLevel;

[[gnu::always_inline]] inline void scaled_sums_impl(const float* a, const float* b, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * 0.1f + b[i] / 3.0f;
}
CORVEL_SIMD_CLONES(scaled_sums, scaled_sums_impl, (const float* a, const float* b, float* out, std::size_t n),
                   (a, b, out, n))

TEST(SimdDispatch, TheCapLowersTheLevelAndLiftingItRestoresTheCpusOwn) {
    const SimdLevel own = corvel::kernels::simd_level();
    corvel::kernels::testing::limit_simd_level(SimdLevel::Baseline);
    EXPECT_EQ(corvel::kernels::simd_level(), SimdLevel::Baseline);
    corvel::kernels::testing::limit_simd_level(SimdLevel::Avx2);
    EXPECT_EQ(corvel::kernels::simd_level(), own);
}

TEST(SimdDispatch, EveryCloneComputesTheScalarLoopsFloats) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    const std::size_t n = 1003;  // not a multiple of any vector width
    std::vector<float> a(n), b(n), expected(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = value(rng);
        b[i] = value(rng);
        // The volatile store keeps the compiler from fusing multiply and add, which would round
        // once instead of twice and could change the last bit.
        volatile float product = a[i] * 0.1f;  // rounded before the sum
        expected[i] = product + b[i] / 3.0f;
    }
    int levels = 0;
    corvel::harness::for_each_simd_level([&](SimdLevel) {
        std::vector<float> out(n);
        scaled_sums(a.data(), b.data(), out.data(), n);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], expected[i]) << i;
        ++levels;
    });
    EXPECT_GE(levels, 1);
}

}  // namespace
