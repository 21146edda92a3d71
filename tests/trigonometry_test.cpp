// sin_f and cos_f against glibc's (float)sin((double)x) and (float)cos. The
// Windows C runtime's x87 sine differs from 2^29 on, so there the results are
// compared with a digest of glibc's values for the same arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "kernels/arithmetic.h"

namespace {

using Bits = std::uint32_t;

float from_bits(Bits b) { return std::bit_cast<float>(b); }
Bits bits_of(float f) { return std::bit_cast<Bits>(f); }

float reference_sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float reference_cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

std::vector<float> special_arguments() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> args = {
        0.0f, -0.0f, inf, -inf, from_bits(0x7FC00000u), from_bits(0xFFC12345u),
        from_bits(0x7F800001u),                    // signalling NaN
        from_bits(1), from_bits(0x807FFFFFu),      // denormals
        FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX,
        0.78125f, std::nextafter(0.78125f, 0.0f),  // where the reduction starts
        0.785398185f, 1.57079637f, 3.14159274f,    // pi/4, pi/2, pi
        1e30f, 0x1p29f, 0x1p48f, 16777215.0f,
        0x1.f37c8ap+95f,  // nearest of all floats to a multiple of pi/2 (2^-29.2 away)
        // Every float whose sine or cosine lies within a double ulp of halfway
        // between two floats; the first five round to double exactly halfway.
        0x1.2b9622p+67f, 0x1.3170fp+63f, 0x1.33333p+13f, 0x1.887814p+51f, 0x1.96344ep+117f,
        0x1.119ae6p+115f, 0x1.20ffccp-7f, 0x1.411b04p+63f, 0x1.4555p+51f, 0x1.487e0cp+103f,
        0x1.524856p+80f, 0x1.95f654p+44f, 0x1.ca46bap+44f, 0x1.e35bc6p+7f, 0x1p-12f,
    };
    const std::size_t count = args.size();
    for (std::size_t i = 0; i < count; ++i) args.push_back(-args[i]);
    return args;
}

// The floats nearest k pi/2, where the remainder is smallest, and their
// neighbours.
std::vector<float> near_quarter_turns(int count) {
    std::vector<float> args;
    for (int k = 1; k <= count; ++k) {
        const float f = static_cast<float>(k * 1.5707963267948966);
        args.insert(args.end(), {std::nextafter(f, 0.0f), f, std::nextafter(f, FLT_MAX)});
    }
    return args;
}

std::vector<float> random_patterns(int count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<float> args(count);
    for (float& a : args) a = from_bits(engine());
    return args;
}

// The same arguments on every platform.
std::vector<float> fixed_arguments() {
    std::vector<float> args = special_arguments();
    for (const auto& part : {near_quarter_turns(100000), random_patterns(100000, 20240601)})
        args.insert(args.end(), part.begin(), part.end());
    return args;
}

std::uint64_t digest(const std::vector<float>& args, float (*sine)(float), float (*cosine)(float)) {
    std::uint64_t hash = 14695981039346656037ull;
    for (float x : args)
        for (Bits b : {bits_of(sine(x)), bits_of(cosine(x))}) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// glibc's values for fixed_arguments(); the Linux test below recomputes it.
constexpr std::uint64_t kReferenceDigest = 0xeca2bbdcee2ba3efull;

constexpr bool kReferenceRuntime =
#if defined(__GLIBC__)
    true;
#else
    false;
#endif

// The count of arguments where sin_f or cos_f differ from the reference,
// the first few printed.
long mismatches(const std::vector<float>& args) {
    long count = 0;
    for (float x : args) {
        const struct {
            const char* name;
            float got, expected;
        } results[] = {{"sin", corvel::sin_f(x), reference_sin(x)}, {"cos", corvel::cos_f(x), reference_cos(x)}};
        for (const auto& r : results)
            if (bits_of(r.got) != bits_of(r.expected) && ++count <= 10)
                ADD_FAILURE() << r.name << "(" << std::hexfloat << x << ") = " << r.got << ", expected " << r.expected;
    }
    return count;
}

TEST(Trigonometry, EqualsTheDoubleFunctionRoundedToFloat) {
    if (!kReferenceRuntime) GTEST_SKIP() << "the C runtime's sin and cos are no reference here";
    const unsigned seed = std::random_device{}();
    std::printf("random arguments, seed %u\n", seed);
    EXPECT_EQ(mismatches(fixed_arguments()), 0);
    EXPECT_EQ(mismatches(random_patterns(100000, seed)), 0) << "seed " << seed;
    EXPECT_EQ(digest(fixed_arguments(), reference_sin, reference_cos), kReferenceDigest);
}

TEST(Trigonometry, SameValuesOnEveryPlatform) {
    EXPECT_EQ(digest(fixed_arguments(), corvel::sin_f, corvel::cos_f), kReferenceDigest);
}

TEST(Trigonometry, SignsAndSpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(bits_of(corvel::sin_f(-0.0f)), bits_of(-0.0f));
    EXPECT_EQ(corvel::cos_f(-0.0f), 1.0f);
    EXPECT_EQ(corvel::sin_f(from_bits(1)), from_bits(1));
    for (float x : {inf, -inf, std::nanf("")}) {
        EXPECT_TRUE(std::isnan(corvel::sin_f(x))) << x;
        EXPECT_TRUE(std::isnan(corvel::cos_f(x))) << x;
    }
    for (float x : random_patterns(1000, 7)) {
        if (std::isnan(x)) continue;
        EXPECT_EQ(bits_of(corvel::sin_f(-x)), bits_of(-corvel::sin_f(x))) << x;
        EXPECT_EQ(bits_of(corvel::cos_f(-x)), bits_of(corvel::cos_f(x))) << x;
    }
}

// Every float, both functions: half a minute on 15 cores. Run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat*'.
TEST(Trigonometry, DISABLED_EqualsTheDoubleFunctionRoundedToFloatForEveryFloat) {
    if (!kReferenceRuntime) GTEST_SKIP() << "the C runtime's sin and cos are no reference here";
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<long> counts(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([t, threads, &counts] {
            long count = 0;
            for (std::uint64_t b = t; b <= 0xFFFFFFFFu; b += threads) {
                const float x = from_bits(static_cast<Bits>(b));
                count += bits_of(corvel::sin_f(x)) != bits_of(reference_sin(x));
                count += bits_of(corvel::cos_f(x)) != bits_of(reference_cos(x));
            }
            counts[t] = count;
        });
    for (auto& w : workers) w.join();
    long total = 0;
    for (long c : counts) total += c;
    EXPECT_EQ(total, 0);
}

}  // namespace
