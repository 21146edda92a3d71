// The shared box blur: its element rules on small cases worked out by hand,
// and the fast row bodies against the plain walk of the rules.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/body_harness.h"
#include "effects/glow/glow_kernels.h"
#include "kernels/box_blur.h"
#include "streams/streams.h"
#include "tests/frame_support.h"

namespace {

using namespace corvel;
using namespace corvel::kernels;
using streams::Stream;
using corvel::kernels::SimdLevel;

// Runs a box blur launcher on a cols x rows frame of 32-bit elements.
template <class K>
std::vector<std::uint32_t> blur(const K& kernel, const std::vector<std::uint32_t>& frame, int cols, int rows,
                                int radius) {
    Stream in = streams::create_int_stream(2, cols, rows);
    Stream out = streams::create_int_stream(2, cols, rows);
    in.read(frame.data());
    kernel(in, out, cols, rows, radius);
    std::vector<std::uint32_t> result(frame.size());
    out.write(result.data());
    return result;
}

TEST(BoxBlur, PackedGrayRowOfFiveWithRadiusOne) {
    const std::vector<std::uint32_t> row = {10, 20, 30, 40, 50};
    EXPECT_EQ(blur(ColorPainting_Kernel_GrayBlur_X, row, 5, 1, 1), (std::vector<std::uint32_t>{15, 20, 30, 40, 45}));
    // The same values down a column, through the vertical pass.
    EXPECT_EQ(blur(PencilSketch_Kernel_GrayBlur_Y, row, 1, 5, 1), (std::vector<std::uint32_t>{15, 20, 30, 40, 45}));
}

TEST(BoxBlur, RadiusZeroPerVariant) {
    // Channels 0..3 of each pixel are its bytes, lowest first.
    const std::vector<std::uint32_t> frame = {0xC8643201u, 0x11FFAA05u};
    const struct {
        const char* variant;
        std::vector<std::uint32_t> x, y;
    } cases[] = {
        {"four-channel", blur(Dreamy_Kernel_Blur_X, frame, 2, 1, 0), blur(Dreamy_Kernel_Blur_Y, frame, 1, 2, 0)},
        {"packed colour", blur(PenInk_Kernel_Blur_X, frame, 2, 1, 0), blur(PenInk_Kernel_Blur_Y, frame, 1, 2, 0)},
        {"packed gray", blur(PencilSketch_Kernel_GrayBlur_X, frame, 2, 1, 0),
         blur(PencilSketch_Kernel_GrayBlur_Y, frame, 1, 2, 0)},
        {"channel-0 gray", blur(Woodcut_Kernel_GrayBlur_X, frame, 2, 1, 0),
         blur(Woodcut_Kernel_GrayBlur_Y, frame, 1, 2, 0)},
    };
    const std::vector<std::uint32_t> expected[] = {
        frame, {0x00643201u, 0x00FFAA05u}, {0x01u, 0x05u}, {0x01010101u, 0x05050505u}};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(cases[n].x, expected[n]) << cases[n].variant;
        EXPECT_EQ(cases[n].y, expected[n]) << cases[n].variant;
    }
}

TEST(BoxBlur, WindowsAtAndBeyondTheFrame) {
    const std::vector<std::uint32_t> row = {1, 2, 4, 8, 16};  // sum 31
    const struct {
        int radius;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {5, {6, 6, 6, 6, 6}},           // the whole row in every window: 31 / 5
        {INT_MAX, {0, 0, 0, 0, 0}},     // x + radius + 1 wraps: every window is empty
        {-1, {0, 0, 0, 0, 0}},          // a negative radius averages nothing
        {INT_MIN, {0, 0, 0, 0, 0}},
        {1, {1, 2, 4, 9, 12}},          // (1 + 2) / 2 = 1 truncates
    };
    for (const auto& c : cases)
        EXPECT_EQ(blur(ColorPainting_Kernel_GrayBlur_X, row, 5, 1, c.radius), c.expected) << "radius " << c.radius;
}

// --- The division of window sums -------------------------------------------

// Rounding is monotonic, so trunc(sum x m) is sum / n for every sum of a
// window of n bytes when it is so at both ends of each quotient's range,
// q n and q n + n - 1: this checks every window size the row bodies divide
// by, and every sum of the smaller ones.
TEST(BoxBlur, WindowQuotientIsTheTruncatedDivision) {
    for (std::int32_t n = 1; n <= kMaxFastWindow; ++n) {
        const float m = window_reciprocal(n);
        for (std::int32_t q = 0; q <= 255; ++q) {
            ASSERT_EQ(window_quotient(std::uint32_t(q * n), m), q) << "sum " << q * n << ", n " << n;
            if (q < 255) {
                ASSERT_EQ(window_quotient(std::uint32_t(q * n + n - 1), m), q) << "n " << n;
            }
        }
    }
    for (std::int32_t n = 1; n <= 300; ++n) {
        const float m = window_reciprocal(n);
        for (std::int32_t sum = 0; sum <= 255 * n; ++sum) ASSERT_EQ(window_quotient(std::uint32_t(sum), m), sum / n);
    }
    EXPECT_EQ(window_quotient(0, window_reciprocal(0)), 0);  // an empty window
}

// Every window size that has a short divisor divides every sum of its bytes
// exactly; the sizes of radii up to 92 (2 to 185) all have one, and only a
// few larger sizes lack one.
TEST(BoxBlur, ShortWindowQuotientIsTheTruncatedDivision) {
    int without = 0;
    for (std::int32_t n = 0; n <= kMaxShortWindow; ++n) {
        const auto divisor = kShortDivisors[std::size_t(n)];
        if (!divisor) {
            ++without;
            continue;
        }
        for (std::int32_t sum = 0; sum <= 255 * n; ++sum)
            ASSERT_EQ(window_quotient(std::uint16_t(sum), *divisor), n == 0 ? 0 : sum / n) << "sum " << sum << ", n " << n;
    }
    EXPECT_FALSE(kShortDivisors[1]);
    for (std::int32_t n = 2; n <= 185; ++n) EXPECT_TRUE(kShortDivisors[std::size_t(n)]) << "n " << n;
    EXPECT_LT(without, 40);
}

// --- Row bodies against the rules ------------------------------------------

// A launch assembled by hand, so a body can be called on any split of its
// output into ranges, and the image, the output and the constants can
// disagree in size. The output starts as random garbage.
struct Launch {
    std::vector<std::uint32_t> image;
    std::size_t imageCols, imageRows;
    std::size_t outCols, outRows;
    std::vector<std::int32_t> constants;  // width, height, radius[, gain]

    std::vector<std::uint32_t> run(brook::CpuBody body, const std::vector<std::size_t>& cuts,
                                   std::mt19937& rng) const {
        std::vector<std::uint32_t> out(outCols * outRows);
        for (auto& v : out) v = rng();
        std::vector<brt::Argument> args(2 + constants.size());
        args[0].kind = brt::ArgumentKind::Gather;
        args[0].gather = harness::gather_2d(image, imageCols, imageRows);
        args[1].kind = brt::ArgumentKind::Output;
        args[1].elements = reinterpret_cast<std::byte*>(out.data());
        for (std::size_t n = 0; n < constants.size(); ++n) {
            args[2 + n].kind = brt::ArgumentKind::Constant;
            args[2 + n].constant = &constants[n];
        }
        harness::run_in_ranges(body, args, out.size(), outCols, cuts);
        return out;
    }
};

// Image pixels: random bytes, or runs of 0 and 255 whose window sums reach
// the ends of their range.
std::vector<std::uint32_t> test_image(std::mt19937& rng, std::size_t count) {
    const bool extremes = rng() % 3 == 0;
    std::vector<std::uint32_t> image(count);
    std::uint32_t run = 0;
    for (auto& v : image) {
        if (extremes && rng() % 8 == 0) run = ~run;
        v = extremes ? run ^ (rng() & 0x01010101u) : std::uint32_t(rng());
    }
    return image;
}

template <class K>
void expect_row_body_matches_rule(const char* name, const K&, std::mt19937& rng, bool withGain) {
    ASSERT_NE(K::kBody, K::kRuleBody) << name << " runs its rule, not a row body";
    // Radii inside and beyond the frame, negative ones, and ones so large
    // that x + radius + 1 wraps for all columns or for all but the first few.
    // Radii whose windows fit 16-bit sums or not (2 x 128 + 1 = 257 does),
    // and whose window sizes all have short divisors or not (186 has none).
    const int radii[] = {0, 1, 2, 3, 7, 12, 40, 92, 93, 128, 129, 1000, -1, -7, INT_MAX, INT_MAX - 3, INT_MIN};
    // (image cols, rows, output cols, rows, width, height): matching sizes,
    // single pixels, rows and columns, widths that are no multiple of 8,
    // and sizes that disagree with the constants.
    const int shapes[][6] = {{23, 17, 23, 17, 23, 17}, {1, 1, 1, 1, 1, 1},       {64, 1, 64, 1, 64, 1},
                             {37, 1, 37, 1, 37, 1},    {1, 30, 1, 30, 1, 30},    {3, 2, 3, 2, 3, 2},
                             {101, 9, 101, 9, 101, 9}, {9, 6, 9, 6, 14, 11},     {9, 6, 9, 6, 5, 3},
                             {12, 7, 12, 7, 8, 4},     {7, 5, 11, 8, 11, 8},     {12, 10, 6, 4, 12, 10},
                             {5, 4, 5, 4, 0, -2},      {0, 0, 4, 3, 4, 3},       {6, 5, 6, 5, INT_MAX, INT_MAX},
                             {300, 2, 300, 2, 300, 2}, {2, 300, 2, 300, 2, 300}};
    for (const auto& s : shapes) {
        for (int radius : radii) {
            // The rule reads every element of a window, so none beyond a frame spanning the int range.
            if (s[4] == INT_MAX && radius == INT_MAX - 3) continue;
            Launch launch{test_image(rng, std::size_t(s[0]) * std::size_t(s[1])), std::size_t(s[0]),
                          std::size_t(s[1]), std::size_t(s[2]), std::size_t(s[3]), {s[4], s[5], radius}};
            // Gains of typical size, the largest whose products stay short of
            // 2^31 when split in 16-bit halves, and ones whose products wrap.
            const std::int32_t extremeGains[] = {0, 65536, -65536, (1 << 23) - 1, 1 << 24, INT_MAX, INT_MIN};
            if (withGain)
                launch.constants.push_back(rng() % 2 ? std::int32_t(rng() % 200000) - 50000 : extremeGains[rng() % 7]);
            const auto expected = launch.run(K::kRuleBody, {}, rng);
            harness::for_each_simd_level([&](SimdLevel level) {
                const auto cuts = harness::random_cuts(rng, launch.outCols, launch.outRows);
                ASSERT_EQ(launch.run(K::kBody, cuts, rng), expected)
                    << name << ": image " << s[0] << "x" << s[1] << ", output " << s[2] << "x" << s[3]
                    << ", width " << s[4] << ", height " << s[5] << ", radius " << radius << ", SIMD level "
                    << int(level);
            });
        }
    }
}

TEST(BoxBlur, RowBodiesComputeWhatTheRulesCompute) {
    corvel::testing::SeededEngine rng("box blur");
    expect_row_body_matches_rule("four-channel x", Glow_Kernel_Blur_X, rng, false);
    expect_row_body_matches_rule("four-channel y", Glow_Kernel_Blur_Y, rng, false);
    expect_row_body_matches_rule("packed colour x", PenInk_Kernel_Blur_X, rng, false);
    expect_row_body_matches_rule("packed colour y", PenInk_Kernel_Blur_Y, rng, false);
    expect_row_body_matches_rule("packed gray x", PencilSketch_Kernel_GrayBlur_X, rng, false);
    expect_row_body_matches_rule("packed gray y", PencilSketch_Kernel_GrayBlur_Y, rng, false);
    expect_row_body_matches_rule("channel-0 gray x", Woodcut_Kernel_GrayBlur_X, rng, false);
    expect_row_body_matches_rule("channel-0 gray y", Woodcut_Kernel_GrayBlur_Y, rng, false);
    using effects::Glow_Kernel_Blur_Y_LinearDodge_RGB;
    using effects::Glow_Kernel_Blur_Y_LinearDodge_YUV;
    expect_row_body_matches_rule("glow dodge rgb", Glow_Kernel_Blur_Y_LinearDodge_RGB, rng, true);
    expect_row_body_matches_rule("glow dodge yuv", Glow_Kernel_Blur_Y_LinearDodge_YUV, rng, true);
}

// Windows of 255s whose sums reach the top of the 16-bit range, 255 x 257,
// and go one window past it, along rows and columns.
TEST(BoxBlur, RowBodiesAtTheLargestShortSums) {
    corvel::testing::SeededEngine rng("box blur short sums");
    const std::size_t n = 300;
    for (std::uint32_t fill : {0xFFFFFFFFu, 0x00FFFFFFu, 0x000000FFu}) {
        for (int radius : {128, 129}) {
            const std::vector<std::uint32_t> image(n, fill);
            const Launch row{image, n, 1, n, 1, {int(n), 1, radius}};
            const Launch column{image, 1, n, 1, n, {1, int(n), radius}};
            auto expect_same = [&](const Launch& launch, brook::CpuBody body, brook::CpuBody rule, const char* what) {
                const auto expected = launch.run(rule, {}, rng);
                harness::for_each_simd_level([&](SimdLevel level) {
                    EXPECT_EQ(launch.run(body, {}, rng), expected)
                        << what << ", fill " << std::hex << fill << std::dec << ", radius " << radius << ", SIMD level "
                        << int(level);
                });
            };
            expect_same(row, Dreamy_Kernel_Blur_X.kBody, Dreamy_Kernel_Blur_X.kRuleBody, "four-channel x");
            expect_same(column, Dreamy_Kernel_Blur_Y.kBody, Dreamy_Kernel_Blur_Y.kRuleBody, "four-channel y");
            expect_same(row, PenInk_Kernel_Blur_X.kBody, PenInk_Kernel_Blur_X.kRuleBody, "packed colour x");
            expect_same(column, PenInk_Kernel_Blur_Y.kBody, PenInk_Kernel_Blur_Y.kRuleBody, "packed colour y");
            expect_same(row, Woodcut_Kernel_GrayBlur_X.kBody, Woodcut_Kernel_GrayBlur_X.kRuleBody, "channel-0 gray x");
            expect_same(column, Woodcut_Kernel_GrayBlur_Y.kBody, Woodcut_Kernel_GrayBlur_Y.kRuleBody,
                        "channel-0 gray y");
        }
    }
}

// Rows and columns at the longest extent the fast division serves, with
// every window the whole extent, and one element past it.
TEST(BoxBlur, RowBodiesAtTheLongestFastExtent) {
    corvel::testing::SeededEngine rng("box blur extent");
    for (int extent : {kMaxFastWindow, kMaxFastWindow + 1}) {
        for (int radius : {3, kMaxFastWindow}) {
            const std::size_t n = std::size_t(extent);
            const Launch row{test_image(rng, n), n, 1, n, 1, {extent, 1, radius}};
            const Launch column{test_image(rng, n), 1, n, 1, n, {1, extent, radius}};
            // The plain walk of a whole-extent window reads the extent per element.
            if (radius > 3 && extent > kMaxFastWindow) continue;
            EXPECT_EQ(row.run(Dreamy_Kernel_Blur_X.kBody, {n / 2}, rng), row.run(Dreamy_Kernel_Blur_X.kRuleBody, {}, rng))
                << "width " << extent << ", radius " << radius;
            EXPECT_EQ(column.run(Dreamy_Kernel_Blur_Y.kBody, {}, rng),
                      column.run(Dreamy_Kernel_Blur_Y.kRuleBody, {}, rng))
                << "height " << extent << ", radius " << radius;
        }
    }
}

}  // namespace
