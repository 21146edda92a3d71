// FishEye: the host constants, both mappings, and inputs outside the contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "tests/frame_support.h"
#include "effects/fish_eye/fish_eye_kernels.h"
#include "kernels/color_conversion.h"
#include "sampling_reference.h"

namespace {

using namespace sampling;

Frame fish_eye(const Frame& in, float strength, float radiusFraction, int centerX, int centerY, bool noInverse,
               bool isRGB = true) {
    Frame out(in.width, in.height);
    Effect fx(GetCorvel());
    EXPECT_EQ(fx->FishEye(in.pixels.data(), out.pixels.data(), in.width, in.height, strength, radiusFraction,
                          centerX, centerY, isRGB, noInverse),
              1);
    return out;
}

TEST(FishEye, HostConstantsOfTheWorkedFrame) {
    // 200 x 200, radius fraction 1, strength 0.05: R = 100 and L = ln 6.
    const auto bulge = corvel::effects::lens_constants(200, 200, 0.05f, 1.0f, true);
    EXPECT_EQ(bulge.radius, 100.0f);
    EXPECT_EQ(bulge.radiusSquared, 10000.0f);
    EXPECT_EQ(bulge.radiusWhole, 1);
    EXPECT_EQ(bulge.logOfRim, float(std::log(6.0)));
    EXPECT_EQ(bulge.radialScale, 1.0f / 0.05f);
    EXPECT_EQ(bulge.logFactor, float(std::log(6.0)) / 100.0f);
    const auto pinch = corvel::effects::lens_constants(200, 200, 0.05f, 1.0f, false);
    EXPECT_EQ(pinch.radialScale, 0.05f);
    EXPECT_EQ(pinch.logFactor, 100.0f / float(std::log(6.0)));
    // The smaller side sets the radius; the whole part truncates toward zero.
    const auto wide = corvel::effects::lens_constants(300, 80, 0.1f, -1.75f, true);
    EXPECT_EQ(wide.radius, -70.0f);
    EXPECT_EQ(wide.radiusWhole, -1);
}

struct LensCase {
    int x, y;
    bool noInverse;
    double rho;  // source distance from the centre, along the pixel's ray
};

// The mappings in double precision: the bulge (e^(rho L / R) - 1) / k and
// the pinch ln(1 + k rho) R / L, with R = 100, k = 0.05, L = ln 6.
double bulge(double rho) { return (std::exp(rho * std::log(6.0) / 100) - 1) / 0.05; }
double pinch(double rho) { return std::log(1 + 0.05 * rho) * 100 / std::log(6.0); }

TEST(FishEye, WorkedPixelsSampleAlongTheirRay) {
    Frame in(200, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) in.at(x, y) = pack(x, y, (x + y) / 2, 77);
    const LensCase cases[] = {
        {150, 100, true, bulge(50)}, {150, 100, false, pinch(50)},  // about 128.99 and 169.92
        {100, 50, true, bulge(50)},  {100, 50, false, pinch(50)},   // about 71.01 and 30.08
        {199, 100, true, bulge(99)}, {60, 170, false, pinch(std::hypot(40, 70))},
    };
    for (const LensCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel (" << c.x << ", " << c.y << ") noInverse " << c.noInverse);
        const Frame out = fish_eye(in, 0.05f, 1.0f, 100, 100, c.noInverse);
        const double dx = c.x - 100, dy = c.y - 100, d = std::hypot(dx, dy);
        expect_sampled_at(in, out.at(c.x, c.y), 100 + c.rho * dx / d, 100 + c.rho * dy / d);
    }
    EXPECT_NEAR(100 + bulge(50), 128.99, 0.005);
    EXPECT_NEAR(100 + pinch(50), 169.92, 0.005);
}

TEST(FishEye, CentreRimAndOutsideKeepTheirPixels) {
    const Frame in = pattern(200, 200);
    for (bool noInverse : {true, false}) {
        SCOPED_TRACE(testing::Message() << "noInverse " << noInverse);
        const Frame out = fish_eye(in, 0.05f, 1.0f, 100, 100, noInverse);
        EXPECT_EQ(out.at(100, 100), in.at(100, 100));  // the centre, channel 3 included
        EXPECT_EQ(out.at(0, 0), in.at(0, 0));          // outside the circle: copied
        EXPECT_EQ(out.at(199, 199), in.at(199, 199));
    }
    // The pinch samples (199.53, 100): its right neighbour is the last
    // column itself, so the pixel comes out unchanged.
    const Frame out = fish_eye(in, 0.05f, 1.0f, 100, 100, false);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(channel(out.at(199, 100), c), channel(in.at(199, 100), c));
}

TEST(FishEye, ZeroRadiusLeavesTheFrameAsItIs) {
    const Frame in = pattern(31, 17);
    for (bool noInverse : {true, false}) EXPECT_EQ(fish_eye(in, 0.5f, 0.0f, 9, 4, noInverse).pixels, in.pixels);
}

TEST(FishEye, YuvFramesPassThroughTheConversionsEverywhere) {
    Frame yuv(16, 12);
    std::mt19937 rng(5);
    for (auto& p : yuv.pixels) p = rng();
    Frame rgb = yuv;
    rgb.pixels = corvel::testing::convert(rgb.pixels, corvel::kernels::yuv_to_rgb);
    for (bool noInverse : {true, false}) {
        Frame expected = fish_eye(rgb, 0.2f, 0.8f, 7, 5, noInverse);
        expected.pixels = corvel::testing::convert(expected.pixels, corvel::kernels::rgb_to_yuv);
        EXPECT_EQ(fish_eye(yuv, 0.2f, 0.8f, 7, 5, noInverse, false).pixels, expected.pixels);
    }
}

// Outside the contract. A source distance that is not a number passes the
// clamps, becomes INT_MIN in 16.16 and is clamped by the gather to (0, 0).
struct OddLens {
    const char* what;
    float strength, radiusFraction;
};

TEST(FishEye, LensWithoutANumberReadsTheFirstPixel) {
    const OddLens lenses[] = {{"strength 0", 0.0f, 1.0f},
                              {"negative 1 + strength R", -1.0f, 1.0f},
                              {"NaN strength", std::nanf(""), 1.0f},
                              {"NaN radius", 0.5f, std::nanf("")}};
    const Frame in = pattern(20, 20);
    for (const OddLens& lens : lenses)
        for (bool noInverse : {true, false}) {
            SCOPED_TRACE(testing::Message() << lens.what << ", noInverse " << noInverse);
            Frame out(20, 20);
            run_bounded([&] { out = fish_eye(in, lens.strength, lens.radiusFraction, 10, 10, noInverse); });
            const bool everyPixelInside = std::isnan(lens.radiusFraction);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
                    const std::uint32_t expected =
                        d2 == 0 ? in.at(10, 10) : d2 <= 100 || everyPixelInside ? in.at(0, 0) : in.at(x, y);
                    ASSERT_EQ(out.at(x, y), expected) << x << ", " << y;
                }
        }
}

TEST(FishEye, CirclesReachingBeyondTheFrameReadInsideIt) {
    const float inf = std::numeric_limits<float>::infinity();
    const OddLens lenses[] = {{"huge radius", 0.5f, 1e6f}, {"infinite radius", 0.5f, inf},
                              {"strong pinch", 1e30f, 3.0f}, {"negative strength", -0.001f, 2.0f}};
    const int centres[][2] = {{-40, -40}, {3, 2}, {100, 1}, {INT32_MIN, INT32_MAX}};
    const Frame uniform(7, 5, pack(90, 91, 92, 93));
    for (const OddLens& lens : lenses)
        for (const auto& centre : centres)
            for (bool noInverse : {true, false}) {
                SCOPED_TRACE(testing::Message() << lens.what << ", centre " << centre[0] << ", " << centre[1]);
                Frame out(7, 5);
                run_bounded([&] {
                    out = fish_eye(uniform, lens.strength, lens.radiusFraction, centre[0], centre[1], noInverse);
                });
                EXPECT_EQ(out.pixels, uniform.pixels);
            }
}

}  // namespace
