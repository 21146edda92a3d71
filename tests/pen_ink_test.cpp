// PenInk: the weight, tone and product tables its kernels build, the unsharp
// mask's cases, the dodge and the rebuild in hue-lightness-saturation
// space, and the whole effect against a plain reference on random frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effects/pen_ink/pen_ink_kernels.h"
#include "interface/corvel_object.h"
#include "kernels/color_conversion.h"
#include "streams/streams.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "tests/reference/pen_ink_reference.h"

namespace corvel::testing {
namespace {

namespace ref = reference::pen_ink;
using namespace effects;
using streams::Stream;

template <class T>
std::vector<T> contents(const Stream& s, std::size_t n) {
    std::vector<T> v(n);
    s.write(v.data());
    return v;
}

std::uint32_t bits_of(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

std::vector<std::uint32_t> bits_of(const std::vector<float>& v) {
    std::vector<std::uint32_t> out;
    for (float f : v) out.push_back(bits_of(f));
    return out;
}

// The weight tables as the chain's first four kernels build them.
struct DeviceWeights {
    std::vector<float> raw, normalised, sum;
    std::vector<int> fixedPoint, products;
};

DeviceWeights device_weights() {
    Stream raw = streams::create_float_stream(13);
    Stream normalised = streams::create_float_stream(13);
    Stream fixedPoint = streams::create_int_stream(1, 13);
    Stream sum = streams::create_float_stream(1);
    Stream products = streams::create_int_stream(1, 3328);
    PenInk_Kernel_CalculateMatrix(raw, 13, 6.0f, 3.0f);
    PenInk_Kernel_MatrixSum(raw, sum);
    PenInk_Kernel_NormalizeMatrix(raw, normalised, fixedPoint, sum);
    PenInk_Kernel_CalculateLookUpTable(normalised, products);
    return {contents<float>(raw, 13), contents<float>(normalised, 13), contents<float>(sum, 1),
            contents<int>(fixedPoint, 13), contents<int>(products, 3328)};
}

TEST(PenInkWeights, KernelsBuildTheTablesOfTheWeightCurve) {
    const DeviceWeights d = device_weights();
    const ref::Weights w = ref::weights();
    EXPECT_EQ(bits_of(d.raw), bits_of(std::vector<float>(w.raw.begin(), w.raw.end())));
    EXPECT_EQ(bits_of(d.sum[0]), bits_of(w.sum));
    EXPECT_EQ(bits_of(d.normalised), bits_of(std::vector<float>(w.normalised.begin(), w.normalised.end())));
    EXPECT_EQ(d.fixedPoint, std::vector<int>(w.fixedPoint.begin(), w.fixedPoint.end()));
    EXPECT_EQ(d.products, w.products);
}

// The raw weights rise from the outermost taps to the centre, symmetrically;
// the outermost ones take only the 25 samples up to the cut-off, so they
// fall far below their neighbours; the truncated 16.16 weights fall a little
// short of 65536.
TEST(PenInkWeights, RiseToTheCentreAndFallShortOfOne) {
    const DeviceWeights d = device_weights();
    for (int i = 0; i < 6; ++i) {
        EXPECT_LT(d.raw[i], d.raw[i + 1]) << i;
        EXPECT_EQ(d.raw[i], d.raw[12 - i]) << i;
    }
    EXPECT_LT(d.raw[0], 0.6f * d.raw[1]);
    int total = 0;
    for (int f : d.fixedPoint) total += f;
    EXPECT_LT(total, 65536);
    EXPECT_GT(total, 65536 - 13);
    // Entry k x 256 + v holds weight k times v.
    for (int k : {0, 6, 12})
        for (int v : {0, 1, 128, 255})
            EXPECT_NEAR(d.products[k * 256 + v], double(d.normalised[k]) * v * 65536.0, 1.0) << k << " " << v;
}

// The weight sum adds the 13 values one after another, in index order.
TEST(PenInkWeights, SumAddsInIndexOrder) {
    const std::vector<std::vector<float>> inputs = {
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1e8f},
        {1e8f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {1e8f, 3, 3, -1e8f, 3, 3, 0.1f, 0.2f, 0.3f, 1e-3f, 7, 7, 7},
    };
    for (const auto& input : inputs) {
        float forward = 0.0f, backward = 0.0f;
        for (float v : input) forward += v;
        for (auto v = input.rbegin(); v != input.rend(); ++v) backward += *v;
        ASSERT_NE(forward, backward) << "the order should matter for this input";
        Stream values = streams::create_float_stream(13);
        Stream sum = streams::create_float_stream(1);
        values.read(input.data());
        PenInk_Kernel_MatrixSum(values, sum);
        EXPECT_EQ(bits_of(contents<float>(sum, 1)[0]), bits_of(forward)) << input[0];
    }
}

// The row bodies of the raw weights and of the product table against their
// rules, bit for bit, in random ranges at every instruction-set level, into
// outputs that hold garbage: the chain's constants and others (even, one,
// no and negative tap counts, a cut-off that keeps nothing or is not a
// number, shapes that divide by 0), outputs longer or shorter than the taps
// and 2-D ones, whose positions repeat the row's.
TEST(PenInkWeights, RowBodiesComputeWhatTheRulesCompute) {
    ASSERT_NE(PenInk_Kernel_CalculateMatrix.kBody, PenInk_Kernel_CalculateMatrix.kRuleBody);
    SeededEngine rng("weight row bodies");
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::size_t cols, rows;
        std::int32_t taps;
        float cutOff, shape;
    } cases[] = {
        {13, 1, 13, 6.0f, 3.0f}, {13, 1, 14, 6.0f, 3.0f}, {20, 1, 13, 6.0f, 3.0f}, {5, 1, 13, 6.0f, 3.0f},
        {1, 1, 1, 6.0f, 3.0f},   {9, 1, 0, 6.0f, 3.0f},   {9, 1, -7, 6.0f, 3.0f},  {13, 3, 13, 6.0f, 3.0f},
        {25, 1, 25, 2.5f, 0.5f}, {13, 1, 13, -1.0f, 3.0f}, {13, 1, 13, kNaN, 3.0f}, {13, 1, 13, 6.0f, 0.0f},
        {13, 1, 13, 6.0f, -2.0f}, {13, 1, 13, 1.2f, kNaN},
    };
    for (const auto& c : cases) {
        const std::string what = "raw weights of " + std::to_string(c.taps) + " taps, cut-off " + std::to_string(c.cutOff) +
                                 ", shape " + std::to_string(c.shape);
        const std::vector<std::uint32_t> garbage = harness::garbage(rng, c.cols * c.rows);
        harness::expect_body_matches_rule(
            PenInk_Kernel_CalculateMatrix.kBody, PenInk_Kernel_CalculateMatrix.kRuleBody, rng, c.cols, c.rows,
            [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                std::vector<std::uint32_t> out = garbage;
                const brt::Argument args[] = {harness::output_argument(out), harness::constant_argument(c.taps),
                                              harness::constant_argument(c.cutOff), harness::constant_argument(c.shape)};
                harness::run_in_ranges(body, args, out.size(), c.cols, cuts);
                return out;
            },
            what);
    }

    // Weights of every kind of float, tables shorter and longer than the
    // products read (the gather clamps), an empty one (it reads 0).
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f, -0.0f, kNaN, kInf, -kInf, 1e30f, -1e30f, 1e-40f, 1.0f, 0.0797f, -0.25f, 32768.0f};
    const struct {
        std::size_t cols, rows, weights;
    } tables[] = {{3328, 1, 13}, {3000, 1, 13}, {256, 1, 1}, {7, 1, 13}, {300, 4, 13}, {3328, 1, 5},
                  {4000, 1, 13}, {600, 1, 0}};
    for (const auto& t : tables) {
        std::vector<float> weights(t.weights);
        for (float& w : weights)
            w = rng() % 2 ? specials[rng() % std::size(specials)] : std::bit_cast<float>(std::uint32_t(rng()));
        const brt::GatherRecord gather = harness::gather_1d(weights);
        const std::vector<std::uint32_t> garbage = harness::garbage(rng, t.cols * t.rows);
        harness::expect_body_matches_rule(
            PenInk_Kernel_CalculateLookUpTable.kBody, PenInk_Kernel_CalculateLookUpTable.kRuleBody, rng, t.cols,
            t.rows,
            [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                std::vector<std::uint32_t> out = garbage;
                const brt::Argument args[] = {harness::gather_argument(gather), harness::output_argument(out)};
                harness::run_in_ranges(body, args, out.size(), t.cols, cuts);
                return out;
            },
            "products of " + std::to_string(t.weights) + " weights");
    }
}

// --- Tone tables ------------------------------------------------------------

std::vector<int> tone_table(Int inLow) {
    Stream table = streams::create_int_stream(1, 256);
    PenInk_Kernel_MakeTable(inLow, 255, 0, 225, table);
    return contents<int>(table, 256);
}

TEST(PenInkTone, EntriesBetweenTheBounds) {
    const struct {
        int inLow, x, entry;
    } cases[] = {
        {0, 0, 0},     {0, 1, 0},     {0, 128, 112},  {0, 254, 224},  {0, 255, 225},  // 225 x / 255
        {128, 128, 0}, {128, 129, 1}, {128, 254, 223}, {128, 255, 225},                // up to inLow: 0
        {-1, 0, 0},    {-128, 0, 75}, {254, 254, 0},  {254, 255, 225},
        {255, 255, 0}, {300, 255, 0}, {255, 0, 0},  // from inLow 255 on: all black
    };
    for (const auto& c : cases) EXPECT_EQ(tone_table(c.inLow)[c.x], c.entry) << c.inLow << " " << c.x;
}

// The lower bound from the threshold, and the table it gives: that of exact
// arithmetic, also where the table's 32-bit products would wrap and for
// thresholds outside any range (a NaN threshold counts as 0).
TEST(PenInkTone, ThresholdsGiveTheTableOfExactArithmetic) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float threshold;
        int low;
    } cases[] = {
        {0.0f, 0},         {-0.0f, 0},           {1.0f, 128},        {0.999f, 127},     {-0.5f, -64},
        {255.0f / 128, 255}, {2.0f, 255},        {1e30f, 255},       {kInf, 255},       {-440.0f, -56320},
        {-447.0f, -57216}, {-1e5f, -65536},      {-1e30f, -65536},   {-kInf, -65536},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "threshold " << c.threshold);
        EXPECT_EQ(tone_low_bound(c.threshold), c.low);
        const auto exact = ref::tone_table(c.threshold);
        EXPECT_EQ(tone_table(tone_low_bound(c.threshold)), std::vector<int>(exact.begin(), exact.end()));
    }
}

// The table's row body against its rule: the chain's bounds, ramps that
// fall, bounds 0, 1 and 2 apart and crossed, numerators just below and at
// 2^24, products that wrap, extreme constants; tables longer and shorter
// than 256 entries and 2-D ones, whose positions repeat the row's.
TEST(PenInkTone, RowBodyComputesWhatTheRuleComputes) {
    SeededEngine rng("tone table row body");
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();
    const struct {
        std::int32_t inLow, inHigh, outLow, outHigh;
    } bounds[] = {
        {0, 255, 0, 225},       {128, 255, 0, 225},    {-65536, 255, 0, 225}, {-57121, 255, 0, 225},
        {253, 255, 0, 225},     {254, 255, 0, 225},    {255, 255, 0, 225},    {300, 255, 0, 225},
        {10, 200, 255, 0},      {-20, 40, -7, 9},      {0, 65537, 0, 255},    {0, 65537, 0, 256},
        {-70000, 255, 0, 225},  {5, 300, kMax, kMin},  {kMin, kMax, 0, 1},    {kMin, 0, 3, 4},
        {0, 255, kMin, kMax},   {100, 100, 1, 2},      {-1000, 1000, 8000, -8000},
    };
    const std::size_t shapes[][2] = {{256, 1}, {300, 1}, {7, 1}, {256, 3}};
    for (const auto& b : bounds)
        for (const auto& shape : shapes) {
            const std::vector<std::uint32_t> garbage = harness::garbage(rng, shape[0] * shape[1]);
            harness::expect_body_matches_rule(
                PenInk_Kernel_MakeTable.kBody, PenInk_Kernel_MakeTable.kRuleBody, rng, shape[0], shape[1],
                [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                    std::vector<std::uint32_t> out = garbage;
                    const brt::Argument args[] = {harness::constant_argument(b.inLow), harness::constant_argument(b.inHigh),
                                                  harness::constant_argument(b.outLow), harness::constant_argument(b.outHigh),
                                                  harness::output_argument(out)};
                    harness::run_in_ranges(body, args, out.size(), shape[0], cuts);
                    return out;
                },
                "tone table " + std::to_string(b.inLow) + ".." + std::to_string(b.inHigh) + " to " +
                    std::to_string(b.outLow) + ".." + std::to_string(b.outHigh));
        }
}

// --- The unsharp mask ---------------------------------------------------------

// Runs the unsharp mask's two kernels on a frame with the reference's
// tables: the horizontal blur and the sharpened frame.
struct UnsharpResult {
    Frame across, sharp;
};

UnsharpResult unsharp(const Frame& rgb, int width, int height) {
    const ref::Weights w = ref::weights();
    const auto tone = ref::tone_table(0.0);
    Stream frame = streams::create_int_stream(2, width, height);
    Stream across = streams::create_int_stream(2, width, height);
    Stream sharp = streams::create_int_stream(2, width, height);
    Stream products = streams::create_int_stream(1, 3328);
    Stream weights = streams::create_int_stream(1, 13);
    Stream table = streams::create_int_stream(1, 256);
    frame.read(rgb.data());
    products.read(w.products.data());
    weights.read(w.fixedPoint.data());
    table.read(tone.data());
    PenInk_Kernel_UnsharpMask_1(width, height, frame, across, 13, products, weights);
    PenInk_Kernel_UnsharpMask_2(width, height, frame, across, sharp, 13, products, weights, 262144, 0, table);
    return {contents<std::uint32_t>(across, rgb.size()), contents<std::uint32_t>(sharp, rgb.size())};
}

// A flat row: the borders divide by the weights they use and keep the value
// exactly; inside, the truncated products lose a little.
TEST(PenInkUnsharp, FlatRowKeepsItsValueOnlyWithinSixOfAnEdge) {
    const ref::Weights w = ref::weights();
    for (int width : {13, 14, 20}) {
        for (int v : {200, 37}) {
            int inside = 0;
            for (int k = 0; k < 13; ++k) inside += w.products[k * 256 + v];
            inside >>= 16;
            ASSERT_NE(inside, v);
            const Frame row(width, pack(v, v, v, 77));
            const Frame across = unsharp(row, width, 1).across;
            for (int x = 0; x < width; ++x) {
                const int expected = x < 6 || x >= width - 6 ? v : inside;
                EXPECT_EQ(across[x], pack(expected, expected, expected)) << "width " << width << " x " << x;
            }
        }
    }
}

// Both passes against the reference: interiors, borders, frames lower than
// 13 rows (whose vertical pass takes its three cases as they stand, rows
// past the frame clamped), and frames narrower than 13, which get no
// vertical blur.
TEST(PenInkUnsharp, PassesMatchTheReferenceOnEveryShape) {
    const int shapes[][2] = {{20, 17}, {13, 13}, {14, 5}, {13, 1}, {13, 12}, {30, 7}, {12, 20},
                             {1, 1},   {2, 2},   {7, 3},  {1, 15}, {25, 2},  {16, 6}};
    const ref::Weights w = ref::weights();
    const auto tone = ref::tone_table(0.0);
    std::uint32_t seed = 100;
    for (const auto& s : shapes) {
        const int width = s[0], height = s[1];
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        const Frame rgb = random_frame(width, height, seed++);
        const UnsharpResult got = unsharp(rgb, width, height);
        const Frame across = ref::across_blur(rgb, width, height, w);
        EXPECT_EQ(got.across, across);
        EXPECT_EQ(got.sharp, ref::sharpened(rgb, across, width, height, w, tone));
    }
}

// Frames narrower than 13 see a blur of 0: every channel is
// tone[min(5 o, 255)] = 225 min(5 o, 255) / 255; from 13 on they do not.
TEST(PenInkUnsharp, NarrowFramesSeeABlurOfZero) {
    const int shapes[][2] = {{1, 1}, {2, 2}, {12, 1}, {12, 20}, {5, 13}, {13, 20}};
    for (const auto& s : shapes) {
        const int width = s[0], height = s[1];
        const Frame rgb = random_frame(width, height, 7);
        Frame expected(rgb.size());
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            int c[3];
            for (int k = 0; k < 3; ++k) c[k] = 225 * std::min(5 * channel(rgb[i], k), 255) / 255;
            expected[i] = pack(c[0], c[1], c[2]);
        }
        const Frame sharp = unsharp(rgb, width, height).sharp;
        if (width < 13) {
            EXPECT_EQ(sharp, expected) << width << "x" << height;
        } else {
            EXPECT_NE(sharp, expected) << width << "x" << height;
        }
    }
}

// The row bodies of the two passes against their rules, on random streams
// split into random ranges at every instruction-set level, into outputs
// that hold garbage: the chain's launches, and launches whose taps,
// tables, constants and stream sizes disagree, which the bodies hand to the
// rules.
TEST(PenInkUnsharp, RowBodiesComputeWhatTheRulesCompute) {
    ASSERT_NE(PenInk_Kernel_UnsharpMask_1.kBody, PenInk_Kernel_UnsharpMask_1.kRuleBody);
    ASSERT_NE(PenInk_Kernel_UnsharpMask_2.kBody, PenInk_Kernel_UnsharpMask_2.kRuleBody);
    SeededEngine rng("unsharp row bodies");
    const ref::Weights w = ref::weights();
    struct Case {
        int cols, rows;           // the output; the frame's streams are as wide
        int frameRows, acrossRows;
        int width, height, taps;  // the constants
        int productCount, weightCount;
        bool randomTables;
        int raised = -1;  // an entry of the chain's product table raised by 1.0 in 16.16
        int rampTop = -1;  // a tone table that is the ramp to this top, else random entries
        int rampOff = -1;  // an entry of that ramp raised by 1
        int weightLimit = 9000;  // random weights below this
    } cases[] = {
        {40, 30, 30, 30, 40, 30, 13, 3328, 13, false}, {13, 13, 13, 13, 13, 13, 13, 3328, 13, false},
        {40, 30, 30, 30, 40, 30, 13, 3328, 13, false, 255}, {40, 30, 30, 30, 40, 30, 13, 3328, 13, false, 6 * 256 + 3},
        {14, 14, 14, 14, 14, 14, 13, 3328, 13, false}, {37, 19, 19, 19, 37, 19, 13, 3328, 13, true},
        {1, 1, 1, 1, 1, 1, 13, 3328, 13, false},       {2, 3, 3, 3, 2, 3, 13, 3328, 13, false},
        {20, 1, 1, 1, 20, 1, 13, 3328, 13, false},     {16, 9, 9, 9, 16, 9, 13, 3328, 13, true},
        {12, 25, 25, 25, 12, 25, 13, 3328, 13, false}, {30, 20, 20, 20, 31, 19, 13, 3328, 13, true},
        {30, 20, 20, 20, 25, 40, 13, 3328, 13, true},  {30, 20, 20, 20, 30, 20, 7, 1792, 7, true},
        {30, 20, 20, 20, 30, 20, 12, 3072, 12, true},  {30, 20, 20, 20, 30, 20, 1, 256, 1, true},
        {30, 20, 20, 20, 30, 20, 13, 3000, 13, true},  {30, 20, 20, 20, 30, 20, 0, 3328, 13, true},
        {30, 20, 20, 20, 30, 20, -13, 3328, 13, true}, {30, 20, 20, 20, 30, 20, 65, 16640, 65, true},
        {25, 18, 18, 18, 25, 18, 13, 3328, 5, true},   {9, 4, 4, 4, -9, 0, 13, 3328, 13, true},
        {30, 26, 20, 20, 30, 26, 13, 3328, 13, true},  {30, 26, 20, 26, 30, 26, 13, 3328, 13, true},
        {30, 20, 26, 20, 30, 20, 13, 3328, 13, true},  {30, 14, 20, 20, 30, 20, 13, 3328, 13, true},
        {30, 26, 10, 26, 30, 26, 13, 3328, 13, true},
        {40, 30, 30, 30, 40, 30, 13, 3328, 13, false, -1, 225}, {37, 19, 19, 19, 37, 19, 13, 3328, 13, true, -1, 255},
        {16, 9, 9, 9, 16, 9, 13, 3328, 13, true, -1, 0},      {21, 17, 17, 17, 21, 17, 13, 3328, 13, true, -1, 97},
        {40, 30, 30, 30, 40, 30, 13, 3328, 13, false, -1, 225, 200},
        {2, 3, 3, 3, 2, 3, 13, 3328, 13, false, -1, 225},     {30, 20, 20, 20, 30, 20, 7, 1792, 7, true, -1, 225},
        // Random weights of which the rows near the edges divide by every
        // total, none of them at all, and a total past 16.16's one.
        {23, 27, 27, 27, 23, 27, 13, 3328, 13, true, -1, -1, -1, 5000},
        {23, 13, 13, 13, 23, 13, 13, 3328, 13, true, -1, -1, -1, 3},
        {23, 27, 27, 27, 23, 27, 13, 3328, 13, true, -1, -1, -1, 1},
        {23, 27, 27, 27, 23, 27, 13, 3328, 13, true, -1, -1, -1, 5100},
        // Rows long enough that every range multiplies by the rows' scales:
        // the chain's 13 taps, 7 of its rows, and a table with an entry off.
        {4200, 16, 16, 16, 4200, 16, 13, 3328, 13, false},      {4200, 15, 15, 15, 4200, 15, 13, 3328, 13, false, -1, 225},
        {4200, 14, 14, 14, 4200, 14, 7, 3328, 7, false, -1, 225}, {4200, 14, 14, 14, 4200, 14, 13, 3328, 13, false, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << " frame rows " << c.frameRows << "/"
                                          << c.acrossRows << " constants " << c.width << "x" << c.height << " taps "
                                          << c.taps << " tables " << c.productCount << "/" << c.weightCount);
        const std::size_t size = std::size_t(c.cols) * c.rows;
        Frame frame(std::size_t(c.cols) * c.frameRows), across(std::size_t(c.cols) * c.acrossRows);
        for (auto& p : frame) p = rng();
        for (auto& p : across) p = rng();
        std::vector<std::int32_t> products(c.productCount), weights(c.weightCount), tone(256);
        for (std::size_t i = 0; i < products.size(); ++i)
            products[i] = c.randomTables ? std::int32_t(rng() % 70000) : w.products[i];
        if (c.raised >= 0) products[std::size_t(c.raised)] += 65536;
        for (std::size_t i = 0; i < weights.size(); ++i)
            weights[i] = c.randomTables ? std::int32_t(rng() % std::uint32_t(c.weightLimit)) : w.fixedPoint[i];
        for (std::size_t x = 0; x < tone.size(); ++x)
            tone[x] = c.rampTop >= 0 ? c.rampTop * std::int32_t(x) / 255 : std::int32_t(rng() % 256);
        if (c.rampOff >= 0) tone[std::size_t(c.rampOff)] += 1;
        const std::int32_t width = c.width, height = c.height, taps = c.taps;
        const std::int32_t amount = c.randomTables ? std::int32_t(rng()) : 262144;
        const std::int32_t threshold = c.randomTables ? std::int32_t(rng() % 600) : 0;
        const auto frameGather = harness::gather_argument(harness::gather_2d(frame, c.cols, c.frameRows));
        const auto acrossGather = harness::gather_argument(harness::gather_2d(across, c.cols, c.acrossRows));
        const auto productGather = harness::gather_argument(harness::gather_1d(products));
        const auto weightGather = harness::gather_argument(harness::gather_1d(weights));
        const auto toneGather = harness::gather_argument(harness::gather_1d(tone));
        Frame garbage(size);  // what the outputs hold before the call
        for (auto& p : garbage) p = rng();
        auto run = [&](brook::CpuBody body, bool second, const std::vector<std::size_t>& cuts) {
            Frame out = garbage;
            const brt::Argument first[] = {harness::constant_argument(width), harness::constant_argument(height),
                                           frameGather, acrossGather},
                                middle[] = {harness::output_argument(out), harness::constant_argument(taps),
                                            productGather, weightGather},
                                last[] = {harness::constant_argument(amount), harness::constant_argument(threshold),
                                          toneGather};
            std::vector<brt::Argument> args(std::begin(first), std::end(first) - (second ? 0 : 1));
            args.insert(args.end(), std::begin(middle), std::end(middle));
            if (second) args.insert(args.end(), std::begin(last), std::end(last));
            harness::run_in_ranges(body, args, size, std::size_t(c.cols), cuts);
            return out;
        };
        const Frame blurred = run(PenInk_Kernel_UnsharpMask_1.kRuleBody, false, {});
        const Frame sharp = run(PenInk_Kernel_UnsharpMask_2.kRuleBody, true, {});
        harness::for_each_simd_level([&](kernels::SimdLevel level) {
            EXPECT_EQ(run(PenInk_Kernel_UnsharpMask_1.kBody, false, harness::random_cuts(rng, c.cols, c.rows)), blurred)
                << "level " << int(level);
            EXPECT_EQ(run(PenInk_Kernel_UnsharpMask_2.kBody, true, harness::random_cuts(rng, c.cols, c.rows)), sharp)
                << "level " << int(level);
        });
    }
}

// The chain's product table is that of float scales, which the bodies then
// multiply instead of reading the table; a table with one entry off is not.
TEST(PenInkUnsharp, BodiesRecogniseTheProductsOfFloatScales) {
    const ref::Weights w = ref::weights();
    std::vector<std::int32_t> products(w.products.begin(), w.products.end());
    const auto scales_found = [&] {
        return detail::TapProducts(Gather<Int>(harness::gather_1d(products)), 13, detail::TapProducts::kScalesPayOff)
            .scales()
            .size();
    };
    EXPECT_EQ(scales_found(), 13u);
    for (std::size_t entry : {std::size_t{0}, std::size_t{255}, std::size_t{6 * 256 + 100}, std::size_t{12 * 256 + 1}}) {
        products[entry] += 1;
        EXPECT_EQ(scales_found(), 0u) << entry;
        products[entry] -= 1;
    }
    // Tables of other blur weights, as the product kernel makes them: from
    // 1 / 64 to near one, and 0, each row's scale found whatever its mirror
    // holds. (Far smaller weights have too many floats that give their last
    // entry; their tables are read.)
    SeededEngine rng("product scales");
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<float> weights(13);
        for (float& w : weights) {
            const float kinds[] = {std::ldexp(1.0f + float(rng() % 65536) / 65536.0f, -1 - int(rng() % 6)),
                                   1.0f - float(rng() % 1000) / 1e6f, 0.0f};
            w = kinds[rng() % std::size(kinds)];
        }
        if (trial % 2 == 0)
            for (std::size_t k = 0; k < 6; ++k) weights[12 - k] = weights[k];
        Stream normalised = streams::create_float_stream(13);
        Stream table = streams::create_int_stream(1, 3328);
        normalised.read(weights.data());
        PenInk_Kernel_CalculateLookUpTable(normalised, table);
        products = contents<std::int32_t>(table, 3328);
        const std::vector<float> scales =
            detail::TapProducts(Gather<Int>(harness::gather_1d(products)), 13, detail::TapProducts::kScalesPayOff).scales();
        ASSERT_EQ(scales.size(), 13u) << "trial " << trial;
        for (std::size_t k = 0; k < 13; ++k)
            for (std::int32_t v = 0; v < 256; ++v)
                ASSERT_EQ(to_int(scales[k] * float(v)), products[k * 256 + std::size_t(v)]) << k << " at " << v;
    }
}

// The chain's tone tables are ramps from a lower bound, whose entries the
// bodies work out instead of reading them. A table recognised as a ramp is
// one: the ramp gives each of its entries.
TEST(PenInkTone, BodiesRecogniseRampsFromALowerBound) {
    const auto ramp_of = [](const std::vector<std::int32_t>& tone) {
        return detail::tone_ramp(kernels::ByteTable(Gather<Int>(harness::gather_1d(tone))));
    };
    const auto gives = [](const std::optional<detail::ToneRamp>& ramp, const std::vector<std::int32_t>& tone) {
        for (std::int32_t x = 0; x < 256; ++x)
            if (!ramp || (*ramp)(x) != tone[std::size_t(x)]) return false;
        return true;
    };
    // The chain's tables, and the same with an entry off: those of the
    // useful thresholds then are no ramps (a ramp of which only the last
    // entry is not 0 may take any last entry).
    for (float threshold : {0.0f, 0.4f, 1.0f, 1.99f, 2.0f}) {
        const auto chain = ref::tone_table(threshold);
        std::vector<std::int32_t> tone(chain.begin(), chain.end());
        EXPECT_TRUE(gives(ramp_of(tone), tone)) << threshold;
        for (std::size_t entry : {std::size_t{0}, std::size_t{1}, std::size_t{60}, std::size_t{200}, std::size_t{254},
                                  std::size_t{255}})
            for (std::int32_t off : {1, -1}) {
                tone[entry] += off;
                const std::optional<detail::ToneRamp> ramp = ramp_of(tone);
                EXPECT_TRUE(!ramp || gives(ramp, tone)) << threshold << " entry " << entry << " off by " << off;
                if (threshold <= 1.0f) {
                    EXPECT_FALSE(ramp) << threshold << " entry " << entry << " off by " << off;
                }
                tone[entry] -= off;
            }
    }
    // Ramps from every bound to every top, 0 up to the bound, then
    // top x (x - low) / (255 - low): those of the chain's top and those from
    // 0 are recognised.
    std::vector<std::int32_t> tone(256);
    for (std::int32_t low = 0; low < 256; ++low)
        for (std::int32_t top = 0; top < 256; ++top) {
            for (std::int32_t x = 0; x < 256; ++x)
                tone[std::size_t(x)] = x <= low ? 0 : top * (x - low) / (255 - low);
            const std::optional<detail::ToneRamp> ramp = ramp_of(tone);
            if (top == 225 || low == 0) {
                ASSERT_TRUE(ramp) << "low " << low << " top " << top;
            }
            if (ramp) {
                ASSERT_TRUE(gives(ramp, tone)) << "low " << low << " top " << top;
            }
        }
    // Bounds below 0, and last entries outside the channel range.
    for (std::int32_t x = 0; x < 256; ++x) tone[std::size_t(x)] = 225 * (x + 64) / (255 + 64);
    EXPECT_FALSE(ramp_of(tone));
    for (std::int32_t top : {256, -1}) {
        for (std::int32_t x = 0; x < 256; ++x) tone[std::size_t(x)] = top * x / 255;
        EXPECT_FALSE(ramp_of(tone)) << top;
    }
}

// --- Dodge and the rebuild ---------------------------------------------------

std::vector<int> plain_tone() {
    const auto t = ref::tone_table(0.0);
    return {t.begin(), t.end()};
}

TEST(PenInkDodge, NegativeSubtractsTheWholeValue) {
    const struct {
        std::uint32_t in, out;
    } cases[] = {{0, 0xFFFFFF}, {0x123456, 0xEDCBA9}, {0xFFFFFF, 0}, {0xFF000000u, 0x1FFFFFF}, {0x80000000u, 0x80FFFFFFu}};
    for (const auto& c : cases) {
        Int out = 0;
        negative(Int(std::int32_t(c.in)), out);
        EXPECT_EQ(std::uint32_t(out.value()), c.out) << std::hex << c.in;
    }
}

// Each channel: base x 256 / (255 - tone[blend]), saturated; with the plain
// tone table a blend of 0 leaves about the base and 255 multiplies by 256 / 30.
TEST(PenInkDodge, ChannelsDivideByTheTonedBlend) {
    const std::vector<int> tone = plain_tone();
    const Gather<Int> table(harness::gather_1d(tone));
    const struct {
        int blend, base, out;
    } cases[] = {{0, 0, 0},      {0, 100, 100}, {0, 255, 255},   {255, 1, 8},
                 {255, 29, 247}, {255, 30, 255}, {128, 100, 179}, {200, 0, 0}};
    for (const auto& c : cases) {
        Int out = 0;
        // The channels of one pixel are dodged independently.
        color_dodge(Int(pack(c.blend, 0, 255)), Int(pack(c.base, 9, 0)), table, out, 0, 0);
        EXPECT_EQ(channel(std::uint32_t(out.value()), 0), c.out) << c.blend << " " << c.base;
        EXPECT_EQ(channel(std::uint32_t(out.value()), 1), 9);
        EXPECT_EQ(channel(std::uint32_t(out.value()), 2), 0);
    }
}

// The colour source's hue and saturation with the toned luma of the
// lightness source (a constant table makes that lightness the constant).
// Grays come out slightly below the table value; bright saturated colours
// need products past 32 bits.
TEST(PenInkDesaturation, RebuildsFromHueSaturationAndTonedLuma) {
    const struct {
        std::uint32_t colour;
        int lightness;
        std::uint32_t out;
    } cases[] = {
        {pack(90, 90, 90), 225, pack(224, 224, 224)},  // S8 = 0: min(L' x 255 / 65532, 255)
        {pack(3, 3, 3), 100, pack(99, 99, 99)},
        {pack(0, 0, 0), 255, pack(254, 254, 254)},
        {pack(0, 0, 255), 225, pack(193, 193, 255)},   // pure red, lightness above half: L' S' > 2^31
        {pack(0, 0, 255), 100, pack(0, 0, 199)},       // lightness below half: L' (65532 + S') > 2^31
        {pack(0, 0, 255), 0, pack(0, 0, 0)},
    };
    for (const auto& c : cases) {
        const std::vector<int> tone(256, c.lightness);
        Int out = 0;
        desaturate(Int(std::int32_t(pack(10, 200, 30, 5))), Int(std::int32_t(c.colour)),
                   Gather<Int>(harness::gather_1d(tone)), out, 0, 0);
        EXPECT_EQ(std::uint32_t(out.value()), c.out) << std::hex << c.colour << std::dec << " L " << c.lightness;
    }
}

// The dodge's and the rebuild's row bodies against their rules with the
// tone tables of the chain's thresholds, exact and with an entry off, on
// pixels of every kind, in random ranges at every instruction-set level,
// into outputs that hold garbage.
TEST(PenInkDesaturation, RowBodiesWithTheChainsTablesComputeWhatTheRulesCompute) {
    SeededEngine rng("tone row bodies");
    const std::uint32_t edges[] = {0, 0xFFFFFF, 0xFF000000u, 0x80000000u, 0x7FFFFFFF, 0x00E1E1E1, 0x0010FF10, 0x00FF0000};
    // (Runs past 1024 pixels are rebuilt in blocks.)
    const std::size_t shapes[][2] = {{1, 1}, {3, 1}, {1, 2}, {7, 3}, {33, 2}, {64, 5}, {1500, 2}};
    for (float threshold : {0.0f, 0.4f, 1.0f, 1.99f, 2.0f})
        for (int off : {0, 1}) {
            const auto table = ref::tone_table(threshold);
            std::vector<std::int32_t> tone(table.begin(), table.end());
            if (off != 0) tone[rng() % 255] += 1;
            const brt::GatherRecord toneGather = harness::gather_1d(tone);
            for (const auto& shape : shapes) {
                const std::size_t cols = shape[0], rows = shape[1], size = cols * rows;
                std::vector<std::uint32_t> first(size), second(size);
                for (auto* stream : {&first, &second})
                    for (auto& p : *stream) p = rng() % 3 == 0 ? edges[rng() % std::size(edges)] : std::uint32_t(rng());
                const std::vector<std::uint32_t> garbage = harness::garbage(rng, size);
                const std::int32_t width = std::int32_t(cols), height = std::int32_t(rows);
                const auto launch = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                    std::vector<std::uint32_t> out = garbage;
                    const brt::Argument args[] = {harness::stream_argument(first), harness::stream_argument(second),
                                                  harness::gather_argument(toneGather), harness::output_argument(out),
                                                  harness::constant_argument(width), harness::constant_argument(height)};
                    harness::run_in_ranges(body, args, size, cols, cuts);
                    return out;
                };
                const std::string what = "threshold " + std::to_string(threshold) + (off ? ", an entry off" : "");
                harness::expect_body_matches_rule(PenInk_Kernel_ColorDodge_2.kBody, PenInk_Kernel_ColorDodge_2.kRuleBody,
                                                  rng, cols, rows, launch, "dodge, " + what);
                harness::expect_body_matches_rule(PenInk_Kernel_Desaturation.kBody,
                                                  PenInk_Kernel_Desaturation.kRuleBody, rng, cols, rows, launch,
                                                  "rebuild, " + what);
            }
        }
}

// --- The whole effect ---------------------------------------------------------

Frame pen_ink(const Frame& src, int width, int height, float threshold, bool isRGB) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.PenInk(src.data(), dst.data(), width, height, threshold, isRGB), 1);
    return dst;
}

Frame expected_pen_ink(const Frame& src, int width, int height, float threshold, bool isRGB) {
    if (isRGB) return ref::pen_ink_rgb(src, width, height, threshold);
    return convert(ref::pen_ink_rgb(convert(src, kernels::yuv_to_rgb), width, height, threshold),
                   kernels::rgb_to_yuv);
}

TEST(PenInk, MatchesTheReferenceOnRandomFrames) {
    const int shapes[][2] = {{64, 48}, {250, 140}, {13, 13}, {13, 4}, {40, 12}, {12, 40}, {1, 1}, {2, 2},
                             {6, 1},   {1, 9}};
    const float thresholds[] = {0.0f, 0.4f, 1.0f, 1.7f};
    const unsigned seed = std::random_device{}();
    std::uint32_t frameSeed = seed;
    for (const auto& s : shapes)
        for (bool isRGB : {true, false}) {
            const Frame src = random_frame(s[0], s[1], frameSeed++);
            for (float threshold : thresholds) {
                SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1] << " rgb " << isRGB << " threshold "
                                                  << threshold);
                EXPECT_EQ(pen_ink(src, s[0], s[1], threshold, isRGB),
                          expected_pen_ink(src, s[0], s[1], threshold, isRGB));
            }
        }
}

// Thresholds outside the useful range and not numbers at all: the tables of
// exact arithmetic (black from 255 / 128 on), a NaN counting as 0.
TEST(PenInk, ThresholdsOutsideTheRangeAreSafe) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float thresholds[] = {-0.7f, -447.0f, -1e30f, -kInf, kInf, std::numeric_limits<float>::quiet_NaN()};
    const Frame src = random_frame(30, 20, 5);
    for (float threshold : thresholds)
        for (bool isRGB : {true, false})
            EXPECT_EQ(pen_ink(src, 30, 20, threshold, isRGB), expected_pen_ink(src, 30, 20, threshold, isRGB))
                << threshold << " rgb " << isRGB;
    EXPECT_EQ(pen_ink(src, 30, 20, std::numeric_limits<float>::quiet_NaN(), true), pen_ink(src, 30, 20, 0.0f, true));
}

// From inLow 255 on every entry of the final table is 0: black. Without a
// threshold no pixel is black, since luma is at least 16.
TEST(PenInk, ThresholdsFrom255Over128AreBlackAndZeroIsNever) {
    const Frame src = random_frame(40, 30, 9);
    for (float threshold : {255.0f / 128, 2.0f, 100.0f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(pen_ink(src, 40, 30, threshold, true), Frame(src.size(), 0)) << threshold;
    for (const std::uint32_t pixel : pen_ink(src, 40, 30, 0.0f, true)) EXPECT_NE(pixel, 0u);
}

// Flat frames of saturated colours keep their hue. The rebuild of the
// brighter ones forms lightness-saturation products past 32 bits: red's
// lightness is 65 (L' (65532 + S') > 2^31), orange's lies above half.
TEST(PenInk, BrightSaturatedColoursKeepTheirHue) {
    const std::uint32_t colours[] = {pack(0, 0, 255), pack(0, 255, 0), pack(255, 0, 0), pack(0, 120, 255),
                                     pack(40, 230, 250)};
    for (std::uint32_t colour : colours) {
        const Frame src(20 * 15, colour);
        const Frame out = pen_ink(src, 20, 15, 0.0f, true);
        EXPECT_EQ(out, expected_pen_ink(src, 20, 15, 0.0f, true)) << std::hex << colour;
        const std::uint32_t centre = out[7 * 20 + 10];
        int strongest = 0;
        for (int k = 1; k < 3; ++k)
            if (channel(colour, k) > channel(colour, strongest)) strongest = k;
        for (int k = 0; k < 3; ++k) {
            if (k == strongest) continue;
            EXPECT_GT(channel(centre, strongest), channel(centre, k)) << std::hex << centre;
        }
    }
}

TEST(PenInk, SourceMayBeTheDestination) {
    const Frame src = random_frame(30, 17, 12);
    for (bool isRGB : {true, false}) {
        Frame frame = src;
        Corvel fx;
        fx.PenInk(frame.data(), frame.data(), 30, 17, 0.5f, isRGB);
        EXPECT_EQ(frame, pen_ink(src, 30, 17, 0.5f, isRGB)) << isRGB;
    }
}

TEST(PenInk, EmptyFramesAndMissingBuffersWriteNothing) {
    Corvel fx;
    const Frame src(16, 0x123456);
    const int sizes[][2] = {{0, 4}, {4, 0}, {-3, 4}, {4, -1}};
    for (const auto& s : sizes) {
        Frame dst(16, kCanary);
        EXPECT_EQ(fx.PenInk(src.data(), dst.data(), s[0], s[1], 0.5f, true), 1);
        EXPECT_EQ(dst, Frame(16, kCanary));
    }
    Frame dst(16, kCanary);
    EXPECT_EQ(fx.PenInk(nullptr, dst.data(), 4, 4, 0.5f, true), 1);
    EXPECT_EQ(dst, Frame(16, kCanary));
    EXPECT_EQ(fx.PenInk(src.data(), nullptr, 4, 4, 0.5f, false), 1);
}

}  // namespace
}  // namespace corvel::testing
