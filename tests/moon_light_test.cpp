#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "effects/moon_light/moon_light_kernels.h"
#include "interface/corvel_object.h"
#include "kernels/color_conversion.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "tests/region_reference.h"

namespace corvel::testing {
namespace {

// The streak step written as described: walk the diagonal one sample at a time.
Frame reference_streak(const Frame& in, int width, int height, int length) {
    const int reciprocal = int(float(65536.0 / double(float(length))));
    Frame out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int s[3] = {0, 0, 0};
            for (int i = 0; i < length; ++i) {
                const std::uint32_t p = in[std::max(y - 1 - i, 0) * width + std::max(x - 1 - i, 0)];
                for (int c = 0; c < 3; ++c) s[c] += channel(p, c);
            }
            const std::uint32_t centre = in[y * width + x];
            int m[3];
            for (int c = 0; c < 3; ++c) m[c] = std::max((reciprocal * s[c]) >> 16, channel(centre, c));
            out[y * width + x] = pack((channel(centre, 0) + 3 * m[0]) / 4, (channel(centre, 1) + 3 * m[1]) / 4,
                                      int(float(channel(centre, 2) + 3 * m[2]) * 0.18f));
        }
    }
    return out;
}

Frame moon_light(const Frame& src, int width, int height, int length, const RegionCase& g, bool isRGB) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.MoonLight(src.data(), dst.data(), width, height, length, g.top, g.bottom, g.right, g.left, isRGB,
                           g.shape, g.feather, g.inverse),
              1);
    return dst;
}

// The whole frame through a hard rectangle: the output is the streak step alone.
constexpr RegionCase kWholeFrame(int width, int height) { return {0, width, 0, height, 0, 0.0f, false}; }

TEST(MoonLight, StreakMatchesTheDiagonalWalk) {
    constexpr int kWidth = 23, kHeight = 17;
    const Frame src = random_frame(kWidth, kHeight, 21);
    for (int length : {1, 2, 3, 7, 20, 40}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(moon_light(src, kWidth, kHeight, length, kWholeFrame(kWidth, kHeight), true),
                  reference_streak(src, kWidth, kHeight, length));
    }
}

TEST(MoonLight, StreakLongerThanTheFrameRepeatsTheCorner) {
    const Frame src = random_frame(4, 3, 22);
    EXPECT_EQ(moon_light(src, 4, 3, 100000, kWholeFrame(4, 3), true), reference_streak(src, 4, 3, 100000));
}

// A dark pixel below-right of a bright one is pulled up to (C + 3 avg) / 4;
// the bright pixel itself samples only itself and keeps channels 0 and 1.
TEST(MoonLight, DarkPixelIsPulledTowardsTheBrightDiagonal) {
    const Frame src = {pack(200, 100, 50), pack(0, 0, 0), pack(0, 0, 0), pack(0, 0, 0)};
    const Frame out = moon_light(src, 2, 2, 1, kWholeFrame(2, 2), true);
    EXPECT_EQ(out[0], pack(200, 100, 36));  // 200 * 0.18 = 36
    for (int i : {1, 2, 3}) EXPECT_EQ(out[i], pack(150, 75, 27)) << i;  // (0 + 3 x 50) x 0.18 = 27
}

// A uniform frame is never brightened; channel 2 becomes trunc(4 C x 0.18).
// Without samples (streak 0 or less) every frame behaves so, and a streak of
// INT_MAX has a reciprocal of 0.
TEST(MoonLight, UnbrightenedPixelsOnlyDampChannelTwo) {
    struct Case {
        int length;
        bool uniform;
    };
    const Case cases[] = {{5, true}, {0, false}, {-3, false}, {INT_MIN, false}, {INT_MAX, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Frame src = c.uniform ? Frame(30, pack(90, 140, 200, 77)) : random_frame(6, 5, 23);
        const Frame out = moon_light(src, 6, 5, c.length, kWholeFrame(6, 5), true);
        for (std::size_t i = 0; i < src.size(); ++i)
            EXPECT_EQ(out[i], pack(channel(src[i], 0), channel(src[i], 1), int(float(4 * channel(src[i], 2)) * 0.18f)))
                << i;
        if (c.uniform) {
            EXPECT_EQ(channel(out[0], 2), 144);
        }
    }
}

TEST(MoonLight, ReciprocalIsSixteenSixteenTruncated) {
    const std::pair<int, int> cases[] = {{1, 65536}, {3, 21845}, {7, 9362}, {-2, -32768}, {0, INT_MIN}, {INT_MAX, 0}};
    for (auto [length, reciprocal] : cases) EXPECT_EQ(effects::streak_reciprocal(length).value(), reciprocal) << length;
}

// Every branch (shape, inversion, RGB or packed YUV) is the streak laid over
// the frame through the region, between the two conversions for YUV.
TEST(MoonLight, EveryBranchOverlaysTheStreak) {
    constexpr int kWidth = 19, kHeight = 14, kLength = 6;
    const Frame src = random_frame(kWidth, kHeight, 24);
    for (bool isRGB : {true, false}) {
        const Frame rgb = isRGB ? src : convert(src, kernels::yuv_to_rgb);
        const Frame streak = reference_streak(rgb, kWidth, kHeight, kLength);
        for (int shape : {0, 1}) {
            for (bool inverse : {false, true}) {
                const RegionCase g{3, 16, -2, 10, shape, shape == 0 ? 0.6f : 0.4f, inverse};
                SCOPED_TRACE(::testing::Message() << "rgb " << isRGB << " shape " << shape << " inverse " << inverse);
                Frame expected = reference_overlay(rgb, streak, kWidth, kHeight, g);
                if (!isRGB) expected = convert(expected, kernels::rgb_to_yuv);
                EXPECT_EQ(moon_light(src, kWidth, kHeight, kLength, g, isRGB), expected);
            }
        }
    }
}

TEST(MoonLight, UnknownShapeWritesNothing) {
    const Frame src = random_frame(5, 4, 25);
    for (int shape : {2, -1, 100}) {
        EXPECT_EQ(moon_light(src, 5, 4, 3, {0, 5, 0, 4, shape, 0.5f, false}, true), Frame(20, kCanary)) << shape;
    }
}

TEST(MoonLight, SourceMayBeTheDestination) {
    const Frame src = random_frame(9, 8, 26);
    for (bool isRGB : {true, false}) {
        Frame frame = src;
        Corvel fx;
        fx.MoonLight(frame.data(), frame.data(), 9, 8, 4, 1, 7, 8, 2, isRGB, 1, 0.3f, true);
        EXPECT_EQ(frame, moon_light(src, 9, 8, 4, {2, 8, 1, 7, 1, 0.3f, true}, isRGB)) << isRGB;
    }
}

// --- The row body against the rule -----------------------------------------

// A streak launch on an image of imageCols x imageRows into an output of
// outCols x outRows, with the width and streak constants free to disagree.
// The output starts as garbage, different on every run.
struct StreakLaunch {
    Frame image;
    std::size_t imageCols, imageRows, outCols, outRows;
    std::int32_t width, length, reciprocal;
    mutable std::mt19937 garbage{std::random_device{}()};

    Frame run(brook::CpuBody body, const std::vector<std::size_t>& cuts) const {
        Frame out(outCols * outRows);
        for (auto& p : out) p = garbage();
        const std::int32_t unused = 0;
        const brt::Argument args[] = {
            harness::gather_argument(harness::gather_2d(image, imageCols, imageRows)),
            harness::output_argument(out),
            harness::constant_argument(width),
            harness::constant_argument(unused),
            harness::constant_argument(unused),
            harness::constant_argument(unused),
            harness::constant_argument(unused),
            harness::constant_argument(unused),
            harness::constant_argument(length),
            harness::constant_argument(reciprocal),
        };
        harness::run_in_ranges(body, args, out.size(), outCols, cuts);
        return out;
    }
};

TEST(MoonLight, RowBodyComputesWhatTheRuleComputes) {
    using effects::MoonLight_Kernel;
    ASSERT_NE(MoonLight_Kernel.kBody, MoonLight_Kernel.kRuleBody);
    SeededEngine rng("moon light body");
    // (image cols, rows, output cols, rows, width): matching frames wider and
    // narrower than the streak, single rows and columns, and launches whose
    // image, output and width disagree.
    const int shapes[][5] = {{40, 30, 40, 30, 40}, {23, 17, 23, 17, 23}, {77, 9, 77, 9, 77},  {64, 1, 64, 1, 64},
                             {1, 30, 1, 30, 1},    {9, 6, 9, 6, 14},     {9, 6, 9, 6, 5},      {7, 5, 7, 8, 7},
                             {12, 10, 6, 4, 6},    {6, 4, 6, 4, 0},      {6, 4, 6, 4, -3},     {0, 0, 4, 3, 4},
                             {5, 5, 5, 5, INT_MAX}};
    const int lengths[] = {1, 2, 3, 7, 20, 0, -1, -9, 100000, INT_MAX, INT_MIN};
    for (const auto& s : shapes) {
        for (int length : lengths) {
            StreakLaunch launch{{}, std::size_t(s[0]), std::size_t(s[1]), std::size_t(s[2]), std::size_t(s[3]),
                                s[4], length, effects::streak_reciprocal(length).value()};
            // Now and then a reciprocal that does not belong to the length.
            if (rng() % 4 == 0) launch.reciprocal = std::int32_t(rng());
            for (std::size_t n = 0; n < launch.imageCols * launch.imageRows; ++n) launch.image.push_back(rng());
            const auto cuts = harness::random_cuts(rng, launch.outCols, launch.outRows);
            const Frame expected = launch.run(MoonLight_Kernel.kRuleBody, {});
            harness::for_each_simd_level([&](kernels::SimdLevel level) {
                ASSERT_EQ(launch.run(MoonLight_Kernel.kBody, cuts), expected)
                    << "level " << int(level) << ", image " << s[0] << "x" << s[1] << ", output " << s[2] << "x"
                    << s[3] << ", width " << s[4] << ", streak " << length << ", reciprocal " << launch.reciprocal;
            });
        }
    }
}

}  // namespace
}  // namespace corvel::testing
