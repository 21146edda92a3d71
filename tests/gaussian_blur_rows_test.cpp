// The row bodies of the weighted blur against the plain walk of its rules, on
// seeded random launches at every instruction-set level: frames that fit the
// padded layout, with weights whose sums stay narrow or wrap, weights at the
// limits of the 16-bit multiply-add, and launches that do not fit the layout
// (which the row bodies hand to the rule).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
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

    // Outputs start as garbage: a body must write every element.
    std::vector<std::uint32_t> run(brook::CpuBody body, const std::vector<std::size_t>& cuts,
                                   std::mt19937& rng) const {
        std::vector<std::uint32_t> out(outCols * outRows);
        for (auto& element : out) element = rng();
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

// Narrow weights keep every sum of 8-bit channels below 2^22 in magnitude,
// middle ones, of 16 bits as a host's 16-bit fixed-point taps, below 2^24
// (the sum of their magnitudes times 255 stays below the limit, by a random
// margin from none up); wide ones are small or large, of either sign, so
// that many sums wrap. Half the kernels are symmetric in most of their
// mirrored pairs, as hosts' kernels are; making a pair equal keeps its
// smaller weight, so the magnitudes' sum does not grow.
enum class Weights { Narrow, Middle, Wide };

std::vector<std::int32_t> random_weights(std::mt19937& rng, int taps, Weights range) {
    std::vector<std::int32_t> weights;
    if (range != Weights::Wide) {
        const std::int32_t limit = range == Weights::Narrow ? 1 << 22 : 1 << 24;
        std::int32_t budget = (limit - 1) / 255 - std::int32_t(rng() % 2 ? 0 : rng() % 2000);
        for (int n = 0; n < taps; ++n) {
            std::int32_t w = n + 1 == taps ? budget : std::int32_t(rng() % std::uint32_t(budget / 2 + 1));
            if (range == Weights::Middle) w = std::min(w, 32767);
            budget -= w;
            weights.push_back(rng() % 4 == 0 ? -w : w);
        }
        std::shuffle(weights.begin(), weights.end(), rng);
    } else {
        for (int n = 0; n < taps; ++n) switch (rng() % 3) {
                case 0: weights.push_back(std::int32_t(rng() % 601) - 300); break;
                case 1: weights.push_back(std::int32_t(rng() % (1u << 25)) - (1 << 24)); break;
                default: weights.push_back(std::int32_t(rng()));
            }
    }
    if (rng() % 2)
        for (int n = 0; n < taps / 2; ++n) {
            std::int32_t &a = weights[std::size_t(n)], &b = weights[std::size_t(taps - 1 - n)];
            if (rng() % 4 != 0) a = b = std::llabs(a) < std::llabs(b) ? a : b;
        }
    return weights;
}

// Divisors with the special cases of integer division among them, and
// small ones, whose quotients of large sums are large.
std::int32_t random_divisor(std::mt19937& rng) {
    static const std::int32_t special[] = {0, -1, 1, INT_MIN, INT_MAX, 2, -2};
    switch (rng() % 4) {
        case 0: return special[rng() % 7];
        case 1: return std::int32_t(rng() % 4001) - 2000;
        case 2: return std::int32_t(rng() % 33) - 16;
        default: return std::int32_t(rng());
    }
}

// A launch as the effect makes it: streams of (width + 2r) x (height + 2r).
// Divisors come in runs of equal values, as hosts give them, and pixels are
// often saturated, so sums reach their extremes.
Launch padded_launch(std::mt19937& rng, int width, int height, int radius, Weights range) {
    const std::size_t cols = std::size_t(width + 2 * radius), rows = std::size_t(height + 2 * radius);
    Launch launch{{}, cols, rows, cols, rows, {}, {}, float(radius), float(width), float(height)};
    const bool saturated = rng() % 2 == 0;
    for (std::size_t n = 0; n < cols * rows; ++n) launch.image.push_back(saturated && rng() % 2 ? ~0u : rng());
    launch.weights = random_weights(rng, 2 * radius + 1, range);
    while (launch.divisors.size() < std::size_t(std::max(width, height)))
        launch.divisors.insert(launch.divisors.end(), 1 + rng() % (rng() % 2 ? 3 : 300), random_divisor(rng));
    return launch;
}

// Cuts anywhere in the output, also inside rows, which a body must take as
// well as the runtime's runs of whole rows.
std::vector<std::size_t> cuts_anywhere(std::mt19937& rng, std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1 + rng() % 40; at < size; at += 1 + rng() % 40) cuts.push_back(at);
    return cuts;
}

template <class K>
void expect_row_body_matches_rule(const K&, const Launch& launch, std::mt19937& rng, const std::string& what) {
    const auto expected = launch.run(K::kRuleBody, {}, rng);
    harness::for_each_simd_level([&](kernels::SimdLevel level) {
        for (const auto& cuts : {harness::random_cuts(rng, launch.outCols, launch.outRows),
                                 cuts_anywhere(rng, launch.outCols * launch.outRows)})
            ASSERT_EQ(launch.run(K::kBody, cuts, rng), expected)
                << what << ", instruction-set level " << int(level) << ", " << cuts.size()
                << " cuts: image " << launch.imageCols << "x" << launch.imageRows << ", output " << launch.outCols
                << "x" << launch.outRows << ", r " << launch.r << ", width " << launch.width << ", height "
                << launch.height << ", " << launch.weights.size() << " weights, " << launch.divisors.size()
                << " divisors";
    });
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

// Both quotients against Int division, for sums in [-limit, limit]: the
// edges, random sums, and exact multiples and their neighbours, where a
// quotient rounded the wrong way would truncate to the integer below.
template <class Quotient>
void expect_quotients_of_int_division(std::mt19937& rng, std::int64_t limit) {
    const auto expect_quotient = [&](std::int64_t a, std::int32_t d) {
        if (a < -limit || a > limit) return;
        ASSERT_EQ(Quotient(d)(std::uint32_t(a)), to_u8(Int(std::int32_t(a)) / Int(d))) << a << " / " << d;
    };
    const std::int64_t edges[] = {0,          1,       -1,         2,         -2,          3,       7,
                                  255,        256,     -256,       65535,     1 << 20,     limit,   -limit,
                                  limit - 1,  1 - limit, 1 << 24,  -(1 << 30), INT_MAX,    INT_MAX - 1, INT_MIN,
                                  INT_MIN + 1, 1 << 30, 46341,     -46341};
    for (std::int64_t a : edges)
        for (std::int64_t d : edges)
            if (d >= INT_MIN && d <= INT_MAX) expect_quotient(a, std::int32_t(d));
    for (int n = 0; n < 200000; ++n) {
        const std::int32_t d = random_divisor(rng);
        expect_quotient(std::int64_t(std::int32_t(rng())) % (limit + 1), d);
        const std::int64_t divisor = d == 0 ? 1 : d;
        const std::uint64_t largest = std::uint64_t(limit) / std::uint64_t(std::llabs(divisor));
        const auto q = std::int64_t((rng() % (largest + 1)) >> (rng() % 32));
        expect_quotient((rng() % 2 ? q : -q) * divisor + std::int64_t(rng() % 3) - 1, std::int32_t(divisor));
    }
}

TEST_F(GaussianBlurRows, QuotientsKeepTheLowByteOfIntDivision) {
    expect_quotients_of_int_division<ByteQuotient>(rng_, std::int64_t{1} << 31);
    expect_quotients_of_int_division<effects::detail::NarrowQuotient>(
        rng_, effects::detail::NarrowQuotient::kSumLimit - 1);
    expect_quotients_of_int_division<effects::detail::WideQuotient>(rng_,
                                                                    effects::detail::WideQuotient::kSumLimit - 1);
}

TEST_F(GaussianBlurRows, PaddedFramesOfEveryRadius) {
    for (const Weights range : {Weights::Narrow, Weights::Middle, Weights::Wide}) {
        const std::string weights = range == Weights::Narrow   ? "narrow weights"
                                    : range == Weights::Middle ? "middle weights"
                                                               : "wide weights";
        for (int radius = 0; radius <= 40; ++radius) {
            const int width = 1 + int(rng_() % 40), height = 1 + int(rng_() % 30);
            expect_both_passes_match(padded_launch(rng_, width, height, radius, range), rng_,
                                     weights + ", radius " + std::to_string(radius));
        }
        // Rows longer than the run of pixels summed at once, single rows and
        // columns, where the runtime splits a row into runs of elements,
        // frames narrower than the kernel and widths off multiples of 8.
        for (const auto& [width, height, radius] :
             {std::array{700, 3, 2}, {600, 1, 5}, {1, 50, 3}, {1, 1, 0}, {1, 1, 4}, {2, 3, 9}, {9, 1, 1}, {15, 2, 0},
              {257, 2, 3}, {3, 257, 1}, {1100, 2, 2}, {2100, 1, 4}})
            expect_both_passes_match(padded_launch(rng_, width, height, radius, range), rng_,
                                     weights + ", " + std::to_string(width) + "x" + std::to_string(height) +
                                         ", radius " + std::to_string(radius));
    }
}

// Weights of 16 bits are multiplied in pairs of 16-bit lanes; a single
// weight outside them, whose low half alone would give other sums, sends the
// launch to 32-bit products. Kernels of 261 taps at the limits on saturated
// pixels make the paired sums wrap.
TEST_F(GaussianBlurRows, WeightsAtTheSixteenBitLimits) {
    using Pool = std::vector<std::int32_t>;
    const Pool pools[] = {{32767}, {-32768}, {32767, -32768}, {0, 1, -1, 32767, -32768, -32767}};
    const std::int32_t outsiders[] = {32768, -32769, 65535, 65536, 0x18000, -65536, INT_MAX, INT_MIN};
    const auto weights_from = [&](const Pool& pool, int taps) {
        std::vector<std::int32_t> weights;
        for (int n = 0; n < taps; ++n) weights.push_back(pool[rng_() % pool.size()]);
        return weights;
    };
    for (const Pool& pool : pools)
        for (const int radius : {0, 1, 2, 3, 8, 17}) {
            const int taps = 2 * radius + 1;
            const int width = 1 + int(rng_() % 40), height = 1 + int(rng_() % 12);
            Launch launch = padded_launch(rng_, width, height, radius, Weights::Narrow);
            launch.weights = weights_from(pool, taps);
            const kernels::Gather<Int> table(harness::gather_1d(launch.weights));
            EXPECT_FALSE(effects::detail::TapWeights(table, std::size_t(taps)).pairs.empty())
                << "16-bit weights are multiplied in pairs";
            expect_both_passes_match(launch, rng_, "16-bit weights, radius " + std::to_string(radius));
            for (const std::int32_t outsider : outsiders) {
                launch.weights = weights_from(pool, taps);
                launch.weights[rng_() % std::size_t(taps)] = outsider;
                expect_both_passes_match(
                    launch, rng_, "a weight of " + std::to_string(outsider) + ", radius " + std::to_string(radius));
            }
        }
    for (const Pool& pool : pools) {
        Launch launch = padded_launch(rng_, 2 + int(rng_() % 4), 2, 130, Weights::Narrow);
        std::fill(launch.image.begin(), launch.image.end(), ~0u);
        launch.weights = weights_from(pool, 261);
        expect_both_passes_match(launch, rng_, "261 weights at the limits on saturated pixels");
    }
}

// A host's kernel: the taps of a Gaussian of deviation r / 2 in fixed point
// with `bits` fractional bits, each at least 1, so the weights are symmetric
// and positive but their sum need not be a power of two.
std::vector<std::int32_t> fixed_point_gaussian(int radius, int bits) {
    std::vector<double> taps;
    double total = 0;
    const double sigma = std::max(0.5, radius / 2.0);
    for (int i = -radius; i <= radius; ++i) total += taps.emplace_back(std::exp(-i * i / (2 * sigma * sigma)));
    std::vector<std::int32_t> weights;
    for (double t : taps) weights.push_back(std::max(1, int(std::lround(t / total * (1 << bits)))));
    return weights;
}

// Row n of Pascal's triangle times 2^shift: sums of a power of two.
std::vector<std::int32_t> binomial(int radius, int shift) {
    std::vector<std::int32_t> weights{1 << shift};
    for (int n = 0; n < 2 * radius; ++n) {
        weights.push_back(0);
        for (std::size_t i = weights.size() - 1; i > 0; --i) weights[i] += weights[i - 1];
    }
    return weights;
}

// Kernels as hosts make them, never negative and mostly symmetric, on
// frames whose divisors are the weights' sum, as hosts give them, or another
// power of two or number near it, so quotients reach 255 and pass it on
// saturated pixels and a power of two divides by a shift. Half the frames
// take near their edges the sums of the taps inside (of the frame's longer
// side), which make runs of divisors of their own.
TEST_F(GaussianBlurRows, HostKernelsAndDivisors) {
    const struct {
        const char* what;
        std::vector<std::int32_t> (*weights)(int radius);
    } kernels[] = {
        {"binomial", [](int r) { return binomial(r, 0); }},
        {"binomial in 12 bits", [](int r) { return binomial(r, std::max(0, 12 - 2 * r)); }},
        {"binomial in 25 bits, whose sums wrap", [](int r) { return binomial(r, 25 - 2 * r); }},
        {"Gaussian in 8 bits", [](int r) { return fixed_point_gaussian(r, 8); }},
        {"Gaussian in 12 bits", [](int r) { return fixed_point_gaussian(r, 12); }},
        {"Gaussian in 15 bits", [](int r) { return fixed_point_gaussian(r, 15); }},
        // Pairs of 8-bit taps of 128 at most, which add up to 257 at most or
        // beyond it, where sums of saturated channels no longer fit 16 bits.
        {"8-bit taps adding up to 257",
         [](int r) {
             std::vector<std::int32_t> w;
             for (int i = 0, left = 257; i <= 2 * r; ++i, left -= w.back())
                 w.push_back(std::min(i % 2 ? 28 : 100, left));
             return w;
         }},
        {"8-bit taps adding up to more than 257",
         [](int r) {
             std::vector<std::int32_t> w;
             for (int i = 0; i <= 2 * r; ++i) w.push_back(i % 2 ? 28 : 99);
             return w;
         }},
        {"Gaussian, one outer tap off by one",
         [](int r) {
             auto w = fixed_point_gaussian(r, 12);
             ++w.front();
             return w;
         }},
    };
    const struct {
        const char* what;
        std::int64_t (*divisor)(std::int64_t sum);
    } divisors[] = {
        {"the sum", [](std::int64_t sum) { return sum; }},
        {"the sum less one", [](std::int64_t sum) { return std::max<std::int64_t>(1, sum - 1); }},
        {"the sum and one", [](std::int64_t sum) { return sum + 1; }},
        {"the power of two at or above the sum",
         [](std::int64_t sum) {
             return std::int64_t{1} << std::bit_width(std::uint64_t(std::max<std::int64_t>(sum, 1) - 1));
         }},
        {"a power of two below the sum",
         [](std::int64_t sum) { return std::int64_t{1} << std::max(0, int(std::bit_width(std::uint64_t(sum))) - 2); }},
        {"one", [](std::int64_t) { return std::int64_t{1}; }},
    };
    for (const auto& kernel : kernels)
        for (const auto& divisor : divisors)
            for (const int radius : {0, 1, 2, 3, 4, 5, 8, 9}) {
                const int width = 1 + int(rng_() % 300), height = 1 + int(rng_() % 20);
                Launch launch = padded_launch(rng_, width, height, radius, Weights::Narrow);
                launch.weights = kernel.weights(radius);
                const auto taps = std::int64_t(launch.weights.size());
                std::int64_t sum = 0;
                for (std::int32_t w : launch.weights) sum += w;
                const int extent = std::max(width, height);
                const bool edgeSums = rng_() % 2 == 0;
                launch.divisors.clear();
                for (int at = 0; at < extent; ++at) {
                    std::int64_t inside = 0;
                    for (std::int64_t i = 0; i < taps; ++i)
                        if (at - radius + i >= 0 && at - radius + i < extent) inside += launch.weights[std::size_t(i)];
                    launch.divisors.push_back(std::int32_t(divisor.divisor(edgeSums ? inside : sum)));
                }
                expect_both_passes_match(launch, rng_,
                                         std::string(kernel.what) + ", " + divisor.what + ", radius " +
                                             std::to_string(radius) + ", " + std::to_string(width) + "x" +
                                             std::to_string(height));
            }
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
            const Weights range[] = {Weights::Narrow, Weights::Middle, Weights::Wide};
            Launch launch = padded_launch(rng_, width, height, radius, range[rng_() % 3]);
            c.change(launch);
            launch.image.resize(launch.imageCols * launch.imageRows);
            expect_both_passes_match(launch, rng_, c.what);
        }
}

}  // namespace
