// Kaleidoscope: the wedge mapping, the wrapping sampler, and inputs outside
// the contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

#include "tests/frame_support.h"
#include "effects/kaleidoscope/kaleidoscope_kernels.h"
#include "kernels/bilinear_sampler.h"
#include "kernels/color_conversion.h"
#include "sampling_reference.h"

namespace {

using namespace sampling;
using corvel::Int;

Frame kaleidoscope(const Frame& in, float angleOffset, int segments, int centerX, int centerY, bool isRGB = true) {
    Frame out(in.width, in.height);
    Effect fx(GetCorvel());
    EXPECT_EQ(fx->Kaleidoscope(in.pixels.data(), out.pixels.data(), in.width, in.height, angleOffset, segments,
                               centerX, centerY, isRGB),
              1);
    return out;
}

struct WedgeCase {
    int x, y;
    double sx, sy;  // the source point, from the geometry of the wedges
    bool exact;     // the source point is a whole pixel
};

// 100 x 100, three segments, no rotation, centre (50, 50).
TEST(Kaleidoscope, WorkedPixelsSampleTheirWedgePoint) {
    const Frame in = pattern(100, 100);
    const Frame out = kaleidoscope(in, 0.0f, 3, 50, 50);
    const double pi = std::acos(-1.0);
    const WedgeCase cases[] = {
        {60, 60, 60, 60, true},  // inside the first wedge: itself
        {75, 50, 75, 50, true},  // angle 0 counts as the end of the last wedge
        {50, 75, 50 + 25 * std::cos(pi / 6), 50 + 25 * std::sin(pi / 6), false},  // mirrored wedge
        {50, 50, 50, 50, true},  // the frame centre reads the host's centre
    };
    for (const WedgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel (" << c.x << ", " << c.y << ")");
        if (c.exact) {
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(channel(out.at(c.x, c.y), ch), channel(in.at(c.sx, c.sy), ch));
        } else {
            expect_sampled_at(in, out.at(c.x, c.y), c.sx, c.sy);
        }
    }
    // (50, 75) reads columns 71, 72 and rows 62, 63.
    EXPECT_EQ(channel(out.at(50, 75), 1), channel(in.at(71, 62), 1));
}

TEST(Kaleidoscope, FrameCentreReadsTheHostCentreWithItsChannel3) {
    const Frame in = pattern(10, 8);
    const Frame out = kaleidoscope(in, 0.7f, 4, 3, 6);
    EXPECT_EQ(out.at(5, 4), in.at(3, 6));
}

TEST(Kaleidoscope, YuvFramesAreConvertedAroundTheRgbMapping) {
    Frame yuv(12, 9);
    std::mt19937 rng(11);
    for (auto& p : yuv.pixels) p = rng();
    Frame rgb = yuv;
    rgb.pixels = corvel::testing::convert(rgb.pixels, corvel::kernels::yuv_to_rgb);
    Frame expected = kaleidoscope(rgb, 0.3f, 5, 4, 2);
    expected.pixels = corvel::testing::convert(expected.pixels, corvel::kernels::rgb_to_yuv);
    EXPECT_EQ(kaleidoscope(yuv, 0.3f, 5, 4, 2, false).pixels, expected.pixels);
}

// Sampler: wrapping by whole frames, the clamped neighbour, signed blends.

// Plain repeated addition of the 16.16 frame size, in 64 bits.
std::int64_t wrapped_by_steps(std::int64_t c, std::int64_t extent) {
    const std::int64_t period = extent * 65536;
    while (c < 0) c += period;
    while (c >= period) c -= period;
    return c;
}

TEST(BilinearSampler, WrapsByWholeFramesForEveryExtent) {
    corvel::testing::SeededEngine rng("bilinear wrap");
    std::vector<int> extents = {1, 2, 3, 100, 1919, 32767, 32768, 32769, 40000, 65535, 65536, 100000,
                                std::numeric_limits<std::int32_t>::max()};
    // Extents of every size, the wrap being worked out in 32 bits.
    for (int n = 0; n < 20; ++n) {
        extents.push_back(1 + int(rng() % 70000));
        extents.push_back(1 + int(rng() % std::numeric_limits<std::int32_t>::max()));
    }
    const std::int32_t edges[] = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                  -1, 0, 65535, 65536, -65536, -65537};
    for (int extent : extents) {
        std::vector<std::int32_t> coordinates(std::begin(edges), std::end(edges));
        for (std::int32_t multiple : {-2, -1, 1, 2})
            coordinates.push_back(std::int32_t(std::int64_t{extent} * 65536 * multiple));
        for (int n = 0; n < 200; ++n) coordinates.push_back(std::int32_t(rng()));
        for (std::int32_t c : coordinates) {
            const std::int64_t w = wrapped_by_steps(c, extent);
            const auto p = corvel::kernels::wrapped_sample_point(c, 0, extent, 1);
            EXPECT_EQ(p.column.value(), w >> 16) << "extent " << extent << " coordinate " << c;
            EXPECT_EQ(p.columnFraction.value(), w & 0xFFFF) << "extent " << extent << " coordinate " << c;
        }
    }
}

corvel::kernels::Pixel sample(const Frame& f, double sx, double sy) {
    brt::GatherRecord record{2, 4, {std::size_t(f.height), std::size_t(f.width)}, {0, 0},
                             {std::size_t(f.height), std::size_t(f.width)},
                             reinterpret_cast<const std::byte*>(f.pixels.data())};
    const corvel::kernels::Gather<corvel::kernels::Pixel> image(record);
    return corvel::kernels::sample_bilinear(
        image, corvel::kernels::sample_point(Int(std::int32_t(sx * 65536)), Int(std::int32_t(sy * 65536))),
        f.width, f.height);
}

TEST(BilinearSampler, LastColumnAndRowBlendWithThemselves) {
    Frame f(3, 2, pack(0, 0, 0));
    f.at(2, 1) = pack(200, 100, 50);
    f.at(0, 0) = pack(250, 250, 250);
    const auto corner = sample(f, 2.5, 1.75);
    EXPECT_EQ(corner[0], 200);
    EXPECT_EQ(corner[1], 100);
    EXPECT_EQ(corner[2], 50);
}

TEST(BilinearSampler, BlendsDownwardsWithSignedDifferences) {
    Frame f(2, 2, pack(0, 0, 0));
    f.at(0, 0) = pack(200, 255, 10);
    f.at(1, 0) = pack(40, 0, 250);
    const auto p = sample(f, 0.25, 0.0);
    EXPECT_EQ(p[0], 160);  // 200 + (40 - 200) / 4
    EXPECT_EQ(p[1], 191);  // 255 - 255 / 4, truncated
    EXPECT_EQ(p[2], 70);
    const auto q = sample(f, 0.5, 0.5);  // half of the top row's blend
    EXPECT_EQ(q[0], 60);
}

// The angle loop: the fast form gives what one addition at a time gives.
TEST(Kaleidoscope, TurningPositiveMatchesSingleAdditions) {
    using corvel::effects::turn_positive;
    using corvel::effects::turn_positive_stepwise;
    corvel::testing::SeededEngine rng("turning");
    std::uniform_real_distribution<float> exponent(-3.0f, 6.5f);
    for (int n = 0; n < 3000; ++n) {
        const float theta = -std::pow(10.0f, exponent(rng));
        ASSERT_EQ(turn_positive(theta), turn_positive_stepwise(theta)) << "theta " << theta;
    }
    // Binade edges, the halfway sums between 8 and 16, and the largest
    // angles that still move.
    const float edges[] = {0.0f,  -0.0f, -8.0f,       -12.56637f,   -15.999999f, -16.0f,     -16.000002f,
                           -32.0f, -1e5f, -16777216.0f, -33554432.0f, -67108864.0f, -1.3e8f,  -134217728.0f};
    for (float theta : edges) ASSERT_EQ(turn_positive(theta), turn_positive_stepwise(theta)) << "theta " << theta;
    EXPECT_EQ(turn_positive(0.0f), corvel::kernels::kTwoPi);
    EXPECT_EQ(turn_positive(-1e30f), -1e30f);  // one addition no longer changes it
    EXPECT_TRUE(std::isnan(turn_positive(std::nanf(""))));
    EXPECT_EQ(turn_positive(-INFINITY), -INFINITY);
}

// Outside the contract: every call ends, and reads stay inside the frame.

struct OddCall {
    const char* what;
    float angleOffset;
    int segments;
};

TEST(Kaleidoscope, UndefinedWedgesOrAnglesEndAndSampleTheFrame) {
    const float inf = std::numeric_limits<float>::infinity();
    const OddCall calls[] = {{"no segments", 0.0f, 0},          {"negative segments", 0.5f, -1},
                             {"many negative segments", 2.0f, -7}, {"NaN offset", std::nanf(""), 3},
                             {"infinite offset", inf, 3},       {"negative infinite offset", -inf, 3},
                             {"offset beyond a turn's reach", 1e30f, 6}, {"negative huge offset", -1e30f, 6},
                             {"large offset that still turns", 3e7f, 6}, {"INT_MIN segments", 1.0f, INT32_MIN}};
    const int sizes[][2] = {{1, 1}, {2, 1}, {4, 4}, {7, 3}};
    for (const OddCall& c : calls)
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << size[0] << " x " << size[1]);
            const Frame uniform(size[0], size[1], pack(17, 99, 201, 5));
            Frame out(size[0], size[1]);
            run_bounded([&] { out = kaleidoscope(uniform, c.angleOffset, c.segments, -3, 1000); });
            EXPECT_EQ(out.pixels, uniform.pixels);
        }
}

// A mapping that yields no number gives a source point of INT_MIN in 16.16,
// which wraps to (0, 0) on a frame of 4 x 4; the centre pixel still reads the
// host's centre.
TEST(Kaleidoscope, MappingWithoutANumberReadsTheFirstPixel) {
    const float inf = std::numeric_limits<float>::infinity();
    const OddCall calls[] = {{"no segments", 0.0f, 0},
                             {"NaN offset", std::nanf(""), 3},
                             {"infinite offset", inf, 3},
                             {"negative infinite offset", -inf, 3}};
    const Frame in = pattern(4, 4);
    for (const OddCall& c : calls) {
        SCOPED_TRACE(c.what);
        Frame out(4, 4);
        run_bounded([&] { out = kaleidoscope(in, c.angleOffset, c.segments, 1, 3); });
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(out.at(x, y), x == 2 && y == 2 ? in.at(1, 3) : in.at(0, 0)) << x << ", " << y;
    }
}

// From 32768 columns on, the frame's 16.16 width no longer fits 32 bits; the
// input still tiles the plane. With one segment and the centre at (0, 0),
// pixel x of a single row reads about column x - width / 2, wrapped.
TEST(Kaleidoscope, WideFramesWrapByTheirWholeWidth) {
    for (int width : {32768, 40000, 65536}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const int half = width / 2;
        Frame in(width, 1, pack(10, 20, 30));
        for (int x = half; x < width; ++x) in.at(x, 0) = pack(200, 150, 100);
        Frame out(width, 1);
        run_bounded([&] { out = kaleidoscope(in, 0.0f, 1, 0, 0); });
        for (int x = 2; x < width - 2; ++x) {
            if (std::abs(x - half) < 2) continue;
            const std::uint32_t expected = x < half ? in.at(width - 1, 0) : in.at(0, 0);
            ASSERT_EQ(out.at(x, 0) & 0xFFFFFF, expected & 0xFFFFFF) << "x " << x;
        }
    }
}

}  // namespace
