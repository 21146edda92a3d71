/*
 * Checks the Dreamy effect against a glow rebuilt here: the frame is box-blurred, screened with
 * the blur and overlaid through a region, with conversions before and after for packed YUV. A
 * helper runs the effect on a fresh object into a canary-filled frame, so pixels left alone can be
 * told from pixels written. Further tests take the screen blend kernel by itself, empty regions,
 * unknown shapes and a frame that is both source and destination.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <tuple>

#include "effects/dreamy/dreamy_kernels.h"
#include "interface/corvel_object.h"
#include "kernels/color_conversion.h"
#include "tests/frame_support.h"
#include "tests/reference/box_reference.h"
#include "tests/region_reference.h"
#include "tests/body_harness.h"

namespace corvel::testing {
namespace {

// For byte values the product is never negative, so the division drops the same fraction as a
// shift by eight: for 128 and 128, 127 * 127 / 256 is 63, and 255 - 63 gives 192.
int reference_screen(int a, int b) { return 255 - (255 - a) * (255 - b) / 256; }

Frame reference_glow(const Frame& rgb, int width, int height, int radius) {
    const Frame blur = reference::channels_box_blur(rgb, width, height, radius);
    Frame glow(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i)
        glow[i] = pack(reference_screen(channel(rgb[i], 0), channel(blur[i], 0)),
                       reference_screen(channel(rgb[i], 1), channel(blur[i], 1)),
                       reference_screen(channel(rgb[i], 2), channel(blur[i], 2)));
    return glow;
}

// Expects a return value of 1 from every call, the unknown shapes below included. The effect takes
// its bounds as top, bottom, right, left, whereas a RegionCase is filled in as left, right, top,
// bottom.
Frame dreamy(const Frame& src, int width, int height, int radius, const RegionCase& g, bool isRGB) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.Dreamy(src.data(), dst.data(), width, height, radius, g.top, g.bottom, g.right, g.left, isRGB,
                        g.shape, g.feather, g.inverse),
              1);
    return dst;
}

TEST(Dreamy, ScreenBlendShiftsByEight) {
    struct Case {
        int a, b, out;
    };
    // Black on black gives 1, not 0, because 255 * 255 / 256 is 254.
    const Case cases[] = {{0, 0, 1}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}, {128, 128, 192}, {10, 200, 203}};
    for (const Case& c : cases) {
        kernels::Pixel out{};
        const auto a = std::uint8_t(c.a), b = std::uint8_t(c.b);
        effects::screen_blend({{a, a, a, 200}}, {{b, b, b, 100}}, out, 1, 1);
        EXPECT_EQ(out, (kernels::Pixel{{std::uint8_t(c.out), std::uint8_t(c.out), std::uint8_t(c.out), 0}}))
            << c.a << "," << c.b;
    }
}

// Every branch (shape, inversion, RGB or packed YUV) is the glow laid over
// the frame through the region, between the two conversions for YUV.
TEST(Dreamy, EveryBranchOverlaysTheGlow) {
    constexpr int kWidth = 21, kHeight = 16;
    const Frame src = random_frame(kWidth, kHeight, 41);
    // A radius of 30 exceeds both sides of the frame, so the blur window reaches past every edge.
    for (int radius : {0, 2, 30}) {
        for (bool isRGB : {true, false}) {
            const Frame rgb = isRGB ? src : convert(src, kernels::yuv_to_rgb);
            const Frame glow = reference_glow(rgb, kWidth, kHeight, radius);
            for (int shape : {0, 1}) {
                for (bool inverse : {false, true}) {
                    const RegionCase g{-2, 17, 3, 14, shape, shape == 0 ? 0.5f : 0.35f, inverse};
                    SCOPED_TRACE(::testing::Message() << "radius " << radius << " rgb " << isRGB << " shape "
                                                      << shape << " inverse " << inverse);
                    Frame expected = reference_overlay(rgb, glow, kWidth, kHeight, g);
                    if (!isRGB) expected = convert(expected, kernels::rgb_to_yuv);
                    EXPECT_EQ(dreamy(src, kWidth, kHeight, radius, g, isRGB), expected);
                }
            }
        }
    }
}

// An empty region leaves the frame, converted to RGB and back for YUV.
TEST(Dreamy, EmptyRegionKeepsTheFrame) {
    const Frame src = random_frame(8, 6, 42);
    EXPECT_EQ(dreamy(src, 8, 6, 2, {5, 5, 0, 6, 0, 0.5f, false}, true), src);
    // Here the bottom, 1, lies above the top, 4. The source itself cannot be expected back, as the
    // conversions lose precision even where no glow is laid.
    EXPECT_EQ(dreamy(src, 8, 6, 2, {0, 8, 4, 1, 1, 0.5f, false}, false),
              convert(convert(src, kernels::yuv_to_rgb), kernels::rgb_to_yuv));
}

TEST(Dreamy, UnknownShapeWritesNothing) {
    const Frame src = random_frame(5, 4, 43);
    for (int shape : {2, -1, 7})
        EXPECT_EQ(dreamy(src, 5, 4, 1, {0, 5, 0, 4, shape, 0.5f, false}, true), Frame(20, kCanary)) << shape;
}

TEST(Dreamy, SourceMayBeTheDestination) {
    const Frame src = random_frame(10, 9, 44);
    for (bool isRGB : {true, false}) {
        Frame frame = src;
        Corvel fx;
        // The blur reads each pixel's neighbours, so results written into the frame too early
        // would change what later pixels see. The bounds name the same region as the RegionCase
        // below.
        fx.Dreamy(frame.data(), frame.data(), 10, 9, 3, 1, 8, 9, 2, isRGB, 0, 0.4f, false);
        EXPECT_EQ(frame, dreamy(src, 10, 9, 3, {2, 9, 1, 8, 0, 0.4f, false}, isRGB)) << isRGB;
    }
}

// The screen blend's row body against its rule, on runs of any length; the
// width and height constants are not the frame's.
TEST(Dreamy, ScreenBlendRowBodyComputesWhatTheRuleComputes) {
    SeededEngine rng("screen blend body");
    const std::size_t shapes[][2] = {{37, 29}, {50, 1}, {1, 13}, {2, 2}, {1, 1}};
    for (const auto& shape : shapes) {
        const std::size_t cols = shape[0], rows = shape[1];
        Frame a(cols * rows), b(cols * rows);
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = rng();
            b[i] = rng();
        }
        // Black and white meet every value.
        a[0] = 0;
        b[b.size() - 1] = 0xFFFFFFFF;
        // The second constant, -1, is no possible size, so a body cannot take its run length from
        // it.
        harness::expect_body_matches_rule(effects::Dreamy_Kernel_Blend, std::array<const Frame*, 2>{&a, &b}, cols, rng,
                                 std::tuple{std::int32_t(rng()), std::int32_t(-1)});
    }
}

}  // namespace
}  // namespace corvel::testing
