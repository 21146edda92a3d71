// The row bodies of the weighted blur against the plain walk of its rules, on
// seeded random launches: frames that fit the padded layout, and launches
// that do not (which the row bodies hand to the rule).
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "effects/gaussian_blur/gaussian_blur_kernels.h"

namespace {

using namespace corvel;
using effects::GaussianBlur_Kernel_X;
using effects::GaussianBlur_Kernel_Y;

// A launch assembled by hand, so a body can be called on any split of its
// output into ranges, and the streams and the constants can disagree.
struct Launch {
    std::vector<std::uint32_t> image;
    std::size_t imageCols, imageRows;
    std::size_t outCols, outRows;
    std::vector<std::int32_t> weights, divisors;
    float r, width, height;

    std::vector<std::uint32_t> run(brook::CpuBody body, const std::vector<std::size_t>& cuts) const {
        std::vector<std::uint32_t> out(outCols * outRows, 0xDEADBEEFu);
        const float constants[3] = {r, width, height};
        std::vector<brt::Argument> args(7);
        args[0].kind = args[2].kind = args[3].kind = brt::ArgumentKind::Gather;
        args[0].gather = harness::gather_2d(image, imageCols, imageRows);
        args[2].gather = harness::gather_1d(weights);
        args[3].gather = harness::gather_1d(divisors);
        args[1].kind = brt::ArgumentKind::Output;
        args[1].elements = reinterpret_cast<std::byte*>(out.data());
        for (int n = 0; n < 3; ++n) {
            args[4 + n].kind = brt::ArgumentKind::Constant;
            args[4 + n].constant = &constants[n];
        }
        harness::run_in_ranges(body, args, out.size(), outCols, cuts);
        return out;
    }
};

// Weights small or large, of either sign, so that many sums wrap.
std::int32_t random_weight(std::mt19937& rng) {
    switch (rng() % 3) {
        case 0: return std::int32_t(rng() % 601) - 300;
        case 1: return std::int32_t(rng() % (1u << 25)) - (1 << 24);
        default: return std::int32_t(rng());
    }
}

// Divisors with the special cases of integer division among them.
std::int32_t random_divisor(std::mt19937& rng) {
    static const std::int32_t special[] = {0, -1, 1, INT_MIN, INT_MAX, 2, -2};
    switch (rng() % 3) {
        case 0: return special[rng() % 7];
        case 1: return std::int32_t(rng() % 4001) - 2000;
        default: return std::int32_t(rng());
    }
}

// A launch as the effect makes it: streams of (width + 2r) x (height + 2r).
Launch padded_launch(std::mt19937& rng, int width, int height, int radius) {
    const std::size_t cols = std::size_t(width + 2 * radius), rows = std::size_t(height + 2 * radius);
    Launch launch{{}, cols, rows, cols, rows, {}, {}, float(radius), float(width), float(height)};
    for (std::size_t n = 0; n < cols * rows; ++n) launch.image.push_back(rng());
    for (int n = 0; n <= 2 * radius; ++n) launch.weights.push_back(random_weight(rng));
    for (int n = 0; n < std::max(width, height); ++n) launch.divisors.push_back(random_divisor(rng));
    return launch;
}

template <class K>
void expect_row_body_matches_rule(const K&, const Launch& launch, std::mt19937& rng, const std::string& what) {
    const auto cuts = harness::random_cuts(rng, launch.outCols, launch.outRows);
    ASSERT_EQ(launch.run(K::kBody, cuts), launch.run(K::kRuleBody, {}))
        << what << ": image " << launch.imageCols << "x" << launch.imageRows << ", output " << launch.outCols << "x"
        << launch.outRows << ", r " << launch.r << ", width " << launch.width << ", height " << launch.height
        << ", " << launch.weights.size() << " weights, " << launch.divisors.size() << " divisors";
}

void expect_both_passes_match(const Launch& launch, std::mt19937& rng, const std::string& what) {
    expect_row_body_matches_rule(GaussianBlur_Kernel_X, launch, rng, what + ", horizontal");
    expect_row_body_matches_rule(GaussianBlur_Kernel_Y, launch, rng, what + ", vertical");
}

class GaussianBlurRows : public ::testing::Test {
protected:
    corvel::testing::SeededEngine rng_{"gaussian blur rows"};
};

TEST_F(GaussianBlurRows, BothPassesRunARowBody) {
    EXPECT_NE(GaussianBlur_Kernel_X.kBody, GaussianBlur_Kernel_X.kRuleBody);
    EXPECT_NE(GaussianBlur_Kernel_Y.kBody, GaussianBlur_Kernel_Y.kRuleBody);
}

TEST_F(GaussianBlurRows, QuotientsKeepTheLowByteOfIntDivision) {
    const auto expect_quotient = [](std::int32_t a, std::int32_t d) {
        ASSERT_EQ(ByteQuotient(d)(std::uint32_t(a)), to_u8(Int(a) / Int(d))) << a << " / " << d;
    };
    const std::int32_t edges[] = {0,       1,       -1,      2,         -2,          3,           7,
                                  255,     256,     -256,    65535,     1 << 24,     -(1 << 30), INT_MAX,
                                  INT_MAX - 1, INT_MIN, INT_MIN + 1, 1 << 30, 46341, -46341};
    for (std::int32_t a : edges)
        for (std::int32_t d : edges) expect_quotient(a, d);
    for (int n = 0; n < 200000; ++n) {
        const std::int32_t d = random_divisor(rng_);
        expect_quotient(std::int32_t(rng_()), d);
        // Exact multiples and their neighbours, where a quotient rounded the
        // wrong way would truncate to the integer below.
        const std::int64_t divisor = d == 0 ? 1 : d;
        const std::uint64_t largest = (std::uint64_t(1) << 31) / std::uint64_t(std::llabs(divisor));
        const auto q = std::int64_t((rng_() % (largest + 1)) >> (rng_() % 32));
        const std::int64_t a = (rng_() % 2 ? q : -q) * divisor + std::int64_t(rng_() % 3) - 1;
        if (a >= INT_MIN && a <= INT_MAX) expect_quotient(std::int32_t(a), std::int32_t(divisor));
    }
}

TEST_F(GaussianBlurRows, PaddedFramesOfEveryRadius) {
    for (int radius = 0; radius <= 40; ++radius) {
        const int width = 1 + int(rng_() % 40), height = 1 + int(rng_() % 30);
        expect_both_passes_match(padded_launch(rng_, width, height, radius), rng_, "radius " + std::to_string(radius));
    }
    // Rows longer than the run of pixels summed at once, and single rows and
    // columns, where the runtime splits a row into runs of elements.
    for (const auto& [width, height, radius] : {std::array{700, 3, 2}, {600, 1, 5}, {1, 50, 3}, {1, 1, 0}})
        expect_both_passes_match(padded_launch(rng_, width, height, radius), rng_,
                                 std::to_string(width) + "x" + std::to_string(height));
}

TEST_F(GaussianBlurRows, LaunchesOutsideThePaddedLayout) {
    const struct {
        const char* what;
        void (*change)(Launch&);
    } cases[] = {
        {"image a column short", [](Launch& l) { --l.imageCols, l.outCols = l.imageCols; }},
        {"image a row short", [](Launch& l) { --l.imageRows, l.outRows = l.imageRows; }},
        {"output larger than the image", [](Launch& l) { l.outCols += 3, l.outRows += 2; }},
        {"output smaller than the image", [](Launch& l) { l.outCols -= 1, l.outRows -= 1; }},
        {"image larger than the frame", [](Launch& l) { l.width -= 2, l.height -= 1; }},
        {"radius a quarter more", [](Launch& l) { l.r += 0.25f; }},
        {"radius three quarters more", [](Launch& l) { l.r += 0.75f; }},
        {"radius a half less", [](Launch& l) { l.r -= 0.5f; }},
        {"negative radius", [](Launch& l) { l.r = -2.0f; }},
        {"radius NaN", [](Launch& l) { l.r = std::nanf(""); }},
        {"width not whole", [](Launch& l) { l.width -= 1.5f; }},
        {"height not whole", [](Launch& l) { l.height += 0.5f; }},
        {"width zero", [](Launch& l) { l.width = 0.0f; }},
        {"height negative", [](Launch& l) { l.height = -3.0f; }},
        {"width beyond exact floats", [](Launch& l) { l.width = 3.0e7f; }},
        {"height infinite", [](Launch& l) { l.height = INFINITY; }},
        {"fewer weights than taps", [](Launch& l) { l.weights.resize(l.weights.size() / 2); }},
        {"no weights", [](Launch& l) { l.weights.clear(); }},
        {"fewer divisors than columns", [](Launch& l) { l.divisors.resize(2); }},
        {"no divisors", [](Launch& l) { l.divisors.clear(); }},
        {"empty image", [](Launch& l) { l.image.clear(), l.imageCols = l.imageRows = 0; }},
    };
    for (const auto& c : cases)
        for (int trial = 0; trial < 4; ++trial) {
            const int width = 3 + int(rng_() % 20), height = 3 + int(rng_() % 20), radius = 1 + int(rng_() % 6);
            Launch launch = padded_launch(rng_, width, height, radius);
            c.change(launch);
            launch.image.resize(launch.imageCols * launch.imageRows);
            expect_both_passes_match(launch, rng_, c.what);
        }
}

}  // namespace
