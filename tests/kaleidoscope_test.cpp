// Kaleidoscope: the wedge mapping, the wrapping sampler, and inputs outside
// the contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "effects/kaleidoscope/kaleidoscope_kernels.h"
#include "kernels/angles.h"
#include "kernels/bilinear_sampler.h"
#include "kernels/simd.h"
#include "kernels/color_conversion.h"
#include "sampling_reference.h"

namespace {

using namespace sampling;
using corvel::Int;

// Checks the kaleidoscope from the whole effect down to its parts. The first tests and the
// odd-input tests call the effect through the helper below, which expects a result of 1 and
// returns the output frame. The sampler and angle tests call the kernel helpers directly and
// compare them with slower references: repeated addition, library functions or hand-worked blends.
// The last test launches the row body and the rule body on the same image and constants and
// demands identical pixels at each SIMD level. Random inputs come from seeded engines, and the
// expected values are computed apart from the code under test.
Frame kaleidoscope(const Frame& in, float angleOffset, int segments, int centerX, int centerY, bool isRGB = true) {
    Frame out(in.width, in.height);
    Effect fx(GetCorvel());
    // A failed expectation here is not fatal, so the frame is still returned and the caller's own
    // comparisons still run and report.
    EXPECT_EQ(fx->Kaleidoscope(in.pixels.data(), out.pixels.data(), in.width, in.height, angleOffset, segments,
                               centerX, centerY, isRGB),
              1);
    return out;
}

// The flag selects the comparison: a whole source point is compared directly with the input pixel,
// while a fractional one goes through the sampling check, as several input pixels contribute to
// it.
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
    // Three segments make wedges of 120 degrees, each mirrored about its middle at 60. Pixel (60,
    // 60) lies at 45 degrees and stays put. Pixel (50, 75) lies at 90 degrees, past the middle,
    // and folds to 120 - 90 = 30 degrees at the same radius of 25, which gives about (71.65,
    // 62.5).
    const WedgeCase cases[] = {
        {60, 60, 60, 60, true},  // inside the first wedge: itself
        {75, 50, 75, 50, true},  // angle 0 counts as the end of the last wedge
        {50, 75, 50 + 25 * std::cos(pi / 6), 50 + 25 * std::sin(pi / 6), false},  // mirrored wedge
        {50, 50, 50, 50, true},  // the frame centre reads the host's centre
    };
    for (const WedgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel (" << c.x << ", " << c.y << ")");
        if (c.exact) {
            // Channels 0 to 2 are compared here; channel 3 is left out, and the frame centre test
            // below covers it for the one pixel that copies the host's centre.
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(channel(out.at(c.x, c.y), ch), channel(in.at(c.sx, c.sy), ch));
        } else {
            expect_sampled_at(in, out.at(c.x, c.y), c.sx, c.sy);
        }
    }
    // (50, 75) reads columns 71, 72 and rows 62, 63.
    EXPECT_EQ(channel(out.at(50, 75), 1), channel(in.at(71, 62), 1));
}

// The centre of a 10 x 8 frame is pixel (5, 4), at radius zero, so neither the rotation of 0.7 nor
// the four segments may move its source. Whole pixels are compared, which brings channel 3 in.
TEST(Kaleidoscope, FrameCentreReadsTheHostCentreWithItsChannel3) {
    const Frame in = pattern(10, 8);
    const Frame out = kaleidoscope(in, 0.7f, 4, 3, 6);
    EXPECT_EQ(out.at(5, 4), in.at(3, 6));
}

// The expected frame is built with the effect's own RGB path, so this pins the conversions before
// and after the mapping, not the mapping itself. Equality is exact, in all four bytes.
TEST(Kaleidoscope, YuvFramesAreConvertedAroundTheRgbMapping) {
    Frame yuv(12, 9);
    std::mt19937 rng(11);
    for (auto& p : yuv.pixels) p = rng();
    // The copy carries over the frame's dimensions; its pixels are replaced by the converted ones
    // on the next line.
    Frame rgb = yuv;
    rgb.pixels = corvel::testing::convert(rgb.pixels, corvel::kernels::yuv_to_rgb);
    Frame expected = kaleidoscope(rgb, 0.3f, 5, 4, 2);
    expected.pixels = corvel::testing::convert(expected.pixels, corvel::kernels::rgb_to_yuv);
    EXPECT_EQ(kaleidoscope(yuv, 0.3f, 5, 4, 2, false).pixels, expected.pixels);
}

// Sampler: wrapping by whole frames, the clamped neighbour, signed blends.

// Plain repeated addition of the 16.16 frame size, in 64 bits.
std::int64_t wrapped_by_steps(std::int64_t c, std::int64_t extent) {
    // The product must be 64 bits wide: at an extent of 32768 it is 2^31, one more than a 32-bit
    // integer holds. The extent must be positive, or the loops below would not end.
    const std::int64_t period = extent * 65536;
    while (c < 0) c += period;
    while (c >= period) c -= period;
    // The result lies in [0, period). For c = -1 and an extent of 3 it is 196607, that is column 2
    // with fraction 65535.
    return c;
}

// Each coordinate is wrapped twice, by the sampler and by plain steps, and both halves of the
// 16.16 result must agree.
TEST(BilinearSampler, WrapsByWholeFramesForEveryExtent) {
    corvel::testing::SeededEngine rng("bilinear wrap");
    // 32767 is the largest extent whose 16.16 size fits a signed 32-bit integer. At 65536 the size
    // is 2^32, whose low 32 bits are all zero, and beyond that a 32-bit coordinate needs at most
    // one addition to wrap.
    std::vector<int> extents = {1, 2, 3, 100, 1919, 32767, 32768, 32769, 40000, 65535, 65536, 100000,
                                std::numeric_limits<std::int32_t>::max()};
    // Extents of every size, the wrap being worked out in 32 bits.
    for (int n = 0; n < 20; ++n) {
        extents.push_back(1 + int(rng() % 70000));
        // The remainder is at most INT32_MAX - 1, so adding 1 cannot overflow and the extent is
        // never zero.
        extents.push_back(1 + int(rng() % std::numeric_limits<std::int32_t>::max()));
    }
    // These are the ends of the 32-bit range and the steps on either side of a pixel boundary.
    const std::int32_t edges[] = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                  -1, 0, 65535, 65536, -65536, -65537};
    for (int extent : extents) {
        std::vector<std::int32_t> coordinates(std::begin(edges), std::end(edges));
        // The product is formed in 64 bits and then narrowed. For large extents the cast keeps the
        // low 32 bits, so the value is no longer a multiple of the frame; it remains a valid
        // input, because the reference starts from the narrowed value too.
        for (std::int32_t multiple : {-2, -1, 1, 2})
            coordinates.push_back(std::int32_t(std::int64_t{extent} * 65536 * multiple));
        for (int n = 0; n < 200; ++n) coordinates.push_back(std::int32_t(rng()));
        for (std::int32_t c : coordinates) {
            const std::int64_t w = wrapped_by_steps(c, extent);
            // The row stays at 0 on a frame one row high, so only the column axis is under test.
            const auto p = corvel::kernels::wrapped_sample_point(c, 0, extent, 1);
            EXPECT_EQ(p.column.value(), w >> 16) << "extent " << extent << " coordinate " << c;
            EXPECT_EQ(p.columnFraction.value(), w & 0xFFFF) << "extent " << extent << " coordinate " << c;
        }
    }
}

// Describes the frame to the gather as two-dimensional with 4-byte elements, height before width,
// since rows are the outer dimension. The record points at the frame's own pixels.
corvel::kernels::Pixel sample(const Frame& f, double sx, double sy) {
    brt::GatherRecord record{2, 4, {std::size_t(f.height), std::size_t(f.width)}, {0, 0},
                             {std::size_t(f.height), std::size_t(f.width)},
                             reinterpret_cast<const std::byte*>(f.pixels.data())};
    const corvel::kernels::Gather<corvel::kernels::Pixel> image(record);
    // Coordinates become 16.16 by scaling and truncating: 0.25 turns into 16384. The fractions
    // used by the tests below are quarters and halves, so nothing is lost.
    return corvel::kernels::sample_bilinear(
        image, corvel::kernels::sample_point(Int(std::int32_t(sx * 65536)), Int(std::int32_t(sy * 65536))),
        f.width, f.height);
}

// At (2.5, 1.75) the sample starts in the last column and row, so clamping makes all four
// contributing pixels the same one and the fractions drop out. The bright pixel at (0, 0) exposes
// wrapping: a wrapped neighbour would bring channel 0 down from 200 to about 118.
TEST(BilinearSampler, LastColumnAndRowBlendWithThemselves) {
    Frame f(3, 2, pack(0, 0, 0));
    f.at(2, 1) = pack(200, 100, 50);
    f.at(0, 0) = pack(250, 250, 250);
    const auto corner = sample(f, 2.5, 1.75);
    EXPECT_EQ(corner[0], 200);
    EXPECT_EQ(corner[1], 100);
    EXPECT_EQ(corner[2], 50);
}

// Channels 0 and 1 fall from left to right and channel 2 rises, so the differences take both
// signs. An unsigned difference would wrap on the falling channels.
TEST(BilinearSampler, BlendsDownwardsWithSignedDifferences) {
    Frame f(2, 2, pack(0, 0, 0));
    f.at(0, 0) = pack(200, 255, 10);
    f.at(1, 0) = pack(40, 0, 250);
    const auto p = sample(f, 0.25, 0.0);
    EXPECT_EQ(p[0], 160);  // 200 + (40 - 200) / 4
    EXPECT_EQ(p[1], 191);  // 255 - 255 / 4, truncated
    // The rising channel: 10 + (250 - 10) / 4.
    EXPECT_EQ(p[2], 70);
    const auto q = sample(f, 0.5, 0.5);  // half of the top row's blend
    // The top row blends to (200 + 40) / 2 = 120, and the bottom row is 0, so half way down gives
    // 60.
    EXPECT_EQ(q[0], 60);
}

// The angle loop: the fast form gives what one addition at a time gives.
TEST(Kaleidoscope, TurningPositiveMatchesSingleAdditions) {
    using corvel::effects::turn_positive;
    using corvel::effects::turn_positive_stepwise;
    corvel::testing::SeededEngine rng("turning");
    // Drawing the exponent rather than the angle spreads the tests evenly over magnitudes, from
    // about -0.001 to about -3.2 million.
    std::uniform_real_distribution<float> exponent(-3.0f, 6.5f);
    for (int n = 0; n < 3000; ++n) {
        const float theta = -std::pow(10.0f, exponent(rng));
        // Equality is exact because each single addition rounds; adding a multiple of the turn in
        // one go could round differently and end on another float.
        ASSERT_EQ(turn_positive(theta), turn_positive_stepwise(theta)) << "theta " << theta;
    }
    // Binade edges, the halfway sums between 8 and 16, and the largest
    // angles that still move.
    const float edges[] = {0.0f,  -0.0f, -8.0f,       -12.56637f,   -15.999999f, -16.0f,     -16.000002f,
                           -32.0f, -1e5f, -16777216.0f, -33554432.0f, -67108864.0f, -1.3e8f,  -134217728.0f};
    // At -134217728 the next floats towards zero are 8 apart, so adding a turn of about 6.28 still
    // rounds to a step of 8. For much larger magnitudes the sum rounds back to the start.
    for (float theta : edges) ASSERT_EQ(turn_positive(theta), turn_positive_stepwise(theta)) << "theta " << theta;
    // Zero is not positive, so it still receives one full turn.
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

// The frame has a single colour, so a sample taken anywhere inside it, blended or not, must return
// that colour, whatever the mapping does with these arguments.
TEST(Kaleidoscope, UndefinedWedgesOrAnglesEndAndSampleTheFrame) {
    const float inf = std::numeric_limits<float>::infinity();
    const OddCall calls[] = {{"no segments", 0.0f, 0},          {"negative segments", 0.5f, -1},
                             {"many negative segments", 2.0f, -7}, {"NaN offset", std::nanf(""), 3},
                             {"infinite offset", inf, 3},       {"negative infinite offset", -inf, 3},
                             {"offset beyond a turn's reach", 1e30f, 6}, {"negative huge offset", -1e30f, 6},
                             {"large offset that still turns", 3e7f, 6}, {"INT_MIN segments", 1.0f, INT32_MIN}};
    // On the 1 x 1 frame the only pixel is also the last column and row, so clamping and wrapping
    // both come into play for each sample.
    const int sizes[][2] = {{1, 1}, {2, 1}, {4, 4}, {7, 3}};
    for (const OddCall& c : calls)
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << size[0] << " x " << size[1]);
            const Frame uniform(size[0], size[1], pack(17, 99, 201, 5));
            Frame out(size[0], size[1]);
            // The host's centre (-3, 1000) is outside these frames as well. The call runs under
            // run_bounded because an angle such as -1e30 does not change when a turn is added, and
            // a loop waiting for it to become positive would not end.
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
    // INT_MIN in 16.16 is -32768 whole pixels with no fraction. As 32768 is a multiple of 4, both
    // axes wrap to exactly 0 and no blending takes place.
    const Frame in = pattern(4, 4);
    for (const OddCall& c : calls) {
        SCOPED_TRACE(c.what);
        Frame out(4, 4);
        run_bounded([&] { out = kaleidoscope(in, c.angleOffset, c.segments, 1, 3); });
        // Pixel (2, 2) is the centre of the 4 x 4 frame and reads the host's centre (1, 3), even
        // though the mapping has no usable angle.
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
        // The left half is dark and the right half bright, so a wrap by the wrong width shows as a
        // swapped colour.
        for (int x = half; x < width; ++x) in.at(x, 0) = pack(200, 150, 100);
        Frame out(width, 1);
        run_bounded([&] { out = kaleidoscope(in, 0.0f, 1, 0, 0); });
        for (int x = 2; x < width - 2; ++x) {
            // Within two columns of the seam, as at both ends of the row, a sample may blend the
            // dark and the bright half, so those pixels are not checked.
            if (std::abs(x - half) < 2) continue;
            // For a width of 40000, pixel 100 reads about column -19900, which wraps to 20100 in
            // the bright half. Pixel 30000 reads about column 10000, in the dark half.
            const std::uint32_t expected = x < half ? in.at(width - 1, 0) : in.at(0, 0);
            ASSERT_EQ(out.at(x, 0) & 0xFFFFFF, expected & 0xFFFFFF) << "x " << x;
        }
    }
}


// --- Lane-wise forms and the row body --------------------------------------

std::uint32_t bits_of(float f) {
    // Comparing bit patterns tells -0.0 from 0.0 and lets a NaN equal an identical NaN, neither of
    // which float comparison does.
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float float_of(std::uint32_t b) {
    // Any 32-bit pattern is accepted, so random bits can yield NaNs, infinities and denormals as
    // well as ordinary numbers.
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The lane-wise functions over a block, compiled for every instruction set
// as the row bodies compile them.
[[gnu::always_inline]] inline void angle_lanes_impl(const float* x, std::size_t n, float* acos, float* sine,
                                                    float* cosine, std::int32_t* wholes, bool* acosSettled,
                                                    bool* trigSettled) {
    namespace lanes = corvel::kernels::lanes;
    // Holds one block, so n must not exceed kBlendBlock. The arc cosine takes three passes: the
    // radicands, their square roots over the whole array, then the results, which need both x and
    // its root.
    double root[corvel::kernels::kBlendBlock];
    for (std::size_t i = 0; i < n; ++i) root[i] = lanes::acos_radicand(x[i]);
    lanes::square_roots(root, n);
    for (std::size_t i = 0; i < n; ++i) acos[i] = lanes::acos_of(x[i], root[i], acosSettled[i]);
    for (std::size_t i = 0; i < n; ++i) trigSettled[i] = lanes::sine_cosine_of(x[i], sine[i], cosine[i]);
    // The factor 1e6 pushes many arguments beyond the 32-bit range, so the conversion is also
    // tested on values that do not fit.
    for (std::size_t i = 0; i < n; ++i) wholes[i] = corvel::to_int(x[i] * 1e6f).value();
}
// Defines angle_lanes, the function the test calls. The parameter list and the argument list must
// keep the same order, since neighbouring parameters share types and a swap would still compile.
CORVEL_SIMD_CLONES(angle_lanes, angle_lanes_impl,
                   (const float* x, std::size_t n, float* acos, float* sine, float* cosine, std::int32_t* wholes,
                    bool* acosSettled, bool* trigSettled),
                   (x, n, acos, sine, cosine, wholes, acosSettled, trigSettled))

// Where a lane settles, it holds the library function's value, bit for bit;
// and it settles nearly everywhere in the functions' usual ranges.
TEST(AngleLanes, SettledLanesAreTheLibraryFunctions) {
    corvel::testing::SeededEngine rng("angle lanes");
    // The list holds both zeros, values just outside the arc cosine's domain, the smallest
    // denormals, and magnitudes at and just below 2^20. The values near 2147.48 land around the
    // ends of the 32-bit range once multiplied by 1e6.
    std::vector<float> args = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1.0000001f, -1.0000001f, 0x1p-149f,
                               -0x1p-149f, 0x1p-126f, 0x1p20f, std::nextafter(0x1p20f, 0.0f), -0x1p20f, 3e38f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::nanf(""), corvel::kernels::kPi, corvel::kernels::kTwoPi, 2147.48365f,
                               -2147.48365f, 2147.48378f};
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), turns(-40.0f, 40.0f);
    for (int k = 0; k < 20000; ++k) {
        args.push_back(unit(rng));
        args.push_back(turns(rng));
        args.push_back(float_of(std::uint32_t(rng())));
    }
    const std::size_t block = corvel::kernels::kBlendBlock;
    corvel::harness::for_each_simd_level([&](corvel::kernels::SimdLevel level) {
        SCOPED_TRACE(testing::Message() << "SIMD level " << int(level));
        std::size_t usual = 0, usualSettled = 0;
        for (std::size_t first = 0; first < args.size(); first += block) {
            // The last block may be shorter than the others.
            const std::size_t n = std::min(block, args.size() - first);
            float acos[block], sine[block], cosine[block];
            std::int32_t wholes[block];
            bool acosSettled[block], trigSettled[block];
            angle_lanes(&args[first], n, acos, sine, cosine, wholes, acosSettled, trigSettled);
            for (std::size_t i = 0; i < n; ++i) {
                const float x = args[first + i];
                SCOPED_TRACE(testing::Message() << "x " << std::hexfloat << x);
                // A lane that did not settle promises no value, so it is skipped here and counted
                // against the share required below.
                if (acosSettled[i]) {
                    ASSERT_EQ(bits_of(acos[i]), bits_of(corvel::acos_f(x)));
                }
                if (trigSettled[i]) {
                    ASSERT_EQ(bits_of(sine[i]), bits_of(corvel::sin_f(x)));
                    ASSERT_EQ(bits_of(cosine[i]), bits_of(corvel::cos_f(x)));
                }
                // The integer conversion has no settled flag and must agree in each lane.
                ASSERT_EQ(wholes[i], corvel::to_int(x * 1e6f).value());
                // A NaN fails this comparison and is left out of the count.
                if (std::fabs(x) <= 1.0f) {
                    ++usual;
                    usualSettled += acosSettled[i] && trigSettled[i];
                }
            }
        }
        // Without this bound the test would pass even if no lane ever settled. More than 99
        // percent of the arguments in [-1, 1] must settle for both the arc cosine and the sine and
        // cosine.
        EXPECT_GT(usualSettled, usual * 99 / 100);
    });
}

// Plain repeated addition of the period, in 64 bits, against the lane-wise
// wrap where it settles.
TEST(BilinearSampler, LaneWrapIsTheRulesWhereItSettles) {
    corvel::testing::SeededEngine rng("wrap lanes");
    // All these extents have a 16.16 size that fits 32 bits. Twice the size still fits at 16383
    // and is just too large at 16384.
    for (int extent : {1, 2, 3, 100, 1919, 16383, 16384, 32767}) {
        const std::int64_t period = std::int64_t{extent} * 65536;
        // These straddle both ends of the settling range: -period and 2 * period - 1 are inside,
        // -period - 1 and 2 * period outside.
        std::vector<std::int64_t> coordinates = {0, -1, period - 1, period, -period, -period - 1, 2 * period - 1,
                                                 2 * period, INT32_MIN, INT32_MAX};
        std::uniform_int_distribution<std::int64_t> nearFrame(-2 * period, 2 * period);
        for (int k = 0; k < 300; ++k) {
            coordinates.push_back(std::int32_t(rng()));
            coordinates.push_back(nearFrame(rng));
        }
        for (std::int64_t wide : coordinates) {
            // The candidates are formed in 64 bits, and those a 32-bit coordinate cannot hold are
            // dropped; at an extent of 32767 that includes 2 * period.
            if (wide < INT32_MIN || wide > INT32_MAX) continue;
            const auto c = std::int32_t(wide);
            std::int32_t whole, fraction;
            const bool settled = corvel::kernels::wrap_fixed_lane(c, extent, whole, fraction);
            // The lane form must settle exactly when one period added or subtracted, or none, is
            // enough. With an extent of 1, -65536 settles and wraps to 0, while -65537 does not
            // settle.
            EXPECT_EQ(settled, wide >= -period && wide < 2 * period) << "extent " << extent << " coordinate " << c;
            // The two outputs are read only after settling; otherwise they may hold nothing
            // meaningful.
            if (!settled) continue;
            const std::int64_t w = wrapped_by_steps(c, extent);
            EXPECT_EQ(whole, w >> 16) << "extent " << extent << " coordinate " << c;
            EXPECT_EQ(fraction, w & 0xFFFF) << "extent " << extent << " coordinate " << c;
        }
    }
}

// The block blend of points inside the frame against the rule's sampler:
// blocks of every length class, points on the last column and row, and
// fractions at their ends.
TEST(BilinearSampler, BlockBlendIsTheRulesSampler) {
    corvel::testing::SeededEngine rng("block blend");
    const std::size_t lengths[] = {1, 3, 8, 13, corvel::kernels::kBlendBlock};
    for (const auto& size : {std::pair{1, 1}, {2, 1}, {1, 3}, {7, 5}, {64, 3}, {301, 203}}) {
        Frame f(size.first, size.second);
        for (auto& p : f.pixels) p = rng();
        const brt::GatherRecord record = corvel::harness::gather_2d(f.pixels, f.width, f.height);
        const corvel::kernels::Gather<corvel::kernels::Pixel> image(record);
        for (const std::size_t n : lengths) {
            constexpr std::size_t kMost = corvel::kernels::kBlendBlock;
            std::int32_t columns[kMost], rows[kMost], columnFractions[kMost], rowFractions[kMost];
            for (std::size_t i = 0; i < n; ++i) {
                // The differing strides make the special cases overlap. Point 5 falls on the last
                // column and the last row, with the largest column fraction, in every block long
                // enough to contain it.
                columns[i] = i % 4 == 1 ? f.width - 1 : std::int32_t(rng() % f.width);
                rows[i] = i % 3 == 2 ? f.height - 1 : std::int32_t(rng() % f.height);
                columnFractions[i] = i % 5 == 0 ? 0xFFFF : std::int32_t(rng() & 0xFFFF);
                rowFractions[i] = i % 7 == 0 ? 0 : std::int32_t(rng() & 0xFFFF);
            }
            std::uint32_t out[kMost];
            corvel::kernels::sample_block_inside(image, columns, rows, columnFractions, rowFractions, n, out);
            for (std::size_t i = 0; i < n; ++i) {
                const corvel::kernels::Pixel expected = corvel::kernels::sample_bilinear(
                    image, {columns[i], rows[i], columnFractions[i], rowFractions[i]}, f.width, f.height);
                // The comparison covers the whole pixel, channel 3 included.
                ASSERT_EQ(out[i], std::bit_cast<std::uint32_t>(expected))
                    << size.first << " x " << size.second << ", " << n << " points, point " << i;
            }
        }
    }
}

// A launch of the kernel on an image of imageCols x imageRows into an output
// of outCols x outRows, whose constants may disagree with the streams.
struct WedgeLaunch {
    // The image is stored row by row and must hold imageCols * imageRows pixels before a launch.
    std::vector<std::uint32_t> image;
    std::size_t imageCols, imageRows, outCols, outRows;
    std::int32_t width, height, centerX, centerY;
    // The segment count is a float here, so fractions, huge values and NaN can reach the kernel,
    // which the integer argument of the effect's call does not allow.
    float angleOffset, segments;

    // The output starts as garbage, which no element may keep.
    std::vector<std::uint32_t> run(brook::CpuBody body, const std::vector<std::size_t>& cuts,
                                   std::mt19937& rng) const {
        // The engine moves on between launches, so two runs start from different garbage and an
        // element left unwritten shows up as a mismatch.
        std::vector<std::uint32_t> out(outCols * outRows);
        for (auto& p : out) p = rng();
        // Arguments are told apart by position. Width, height and the two centre coordinates share
        // one type, so a swap would not be caught at compile time.
        const brt::Argument args[] = {
            corvel::harness::gather_argument(corvel::harness::gather_2d(image, imageCols, imageRows)),
            corvel::harness::output_argument(out),
            corvel::harness::constant_argument(width),
            corvel::harness::constant_argument(height),
            corvel::harness::constant_argument(angleOffset),
            corvel::harness::constant_argument(segments),
            corvel::harness::constant_argument(centerX),
            corvel::harness::constant_argument(centerY),
        };
        corvel::harness::run_in_ranges(body, args, out.size(), outCols, cuts);
        return out;
    }
};


TEST(Kaleidoscope, RowBodyComputesWhatTheRuleComputes) {
    using corvel::effects::Kaleidoscope_Kernel;
    // If both names led to the same body, the comparison below would prove nothing.
    ASSERT_NE(Kaleidoscope_Kernel.kBody, Kaleidoscope_Kernel.kRuleBody);
    corvel::testing::SeededEngine rng("kaleidoscope body");
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // (image cols, rows, output cols, rows, width, height): frames of odd and
    // even sizes, narrower and wider than a block of the mapping and of the
    // sampler, rows of several blocks, and launches whose streams and
    // constants disagree.
    const int shapes[][6] = {{1, 1, 1, 1, 1, 1},          {2, 1, 2, 1, 2, 1},          {1, 3, 1, 3, 1, 3},
                             {2, 2, 2, 2, 2, 2},          {7, 4, 7, 4, 7, 4},          {8, 6, 8, 6, 8, 6},
                             {64, 3, 64, 3, 64, 3},       {130, 22, 130, 22, 130, 22}, {131, 21, 131, 21, 131, 21},
                             {1031, 3, 1031, 3, 1031, 3}, {2049, 2, 2049, 2, 2049, 2}, {9, 6, 9, 6, 14, 6},
                             {9, 6, 9, 6, 9, 2},          {12, 10, 6, 4, 6, 4}};
    const float offsets[] = {0.0f,  0.4f,  -0.4f, 3.0f,   -8.9f, -9.5f, 12.0f,
                             -20.0f, -1e5f, 3e7f,  1e30f, -1e30f, nan,  inf};
    const float segmentCounts[] = {6.0f, 1.0f, 3.0f, 7.0f, 0.0f, -1.0f, 1e-30f, 1e30f, nan};
    for (const auto& s : shapes) {
        // Width and height come from the constants, not from the stream sizes, so the centres
        // follow what the kernel is told.
        const int w = s[4], h = s[5];
        // Besides points inside the frame, these include centres several frames away, one at
        // -40000, beyond the whole part of a 16.16 number, and the extremes of the integer range.
        const int centres[][2] = {{w / 2, h / 2}, {w / 3, h / 3}, {-4, h + 3},      {3 * w, -2 * h},
                                  {w * 5 + 1, 0}, {-40000, 7},    {INT32_MIN, INT32_MAX}};
        for (const auto& centre : centres) {
            for (int k = 0; k < 6; ++k) {
                WedgeLaunch launch{{}, std::size_t(s[0]), std::size_t(s[1]), std::size_t(s[2]), std::size_t(s[3]),
                                   w, h, centre[0], centre[1], offsets[rng() % std::size(offsets)],
                                   segmentCounts[rng() % std::size(segmentCounts)]};
                // The first two launches fix one ordinary value each, so each shape and centre is
                // tried with six segments and with an offset of 0.4, whatever the random picks
                // are.
                if (k == 0) launch.segments = 6.0f;
                if (k == 1) launch.angleOffset = 0.4f;
                launch.image.resize(launch.imageCols * launch.imageRows);
                for (auto& p : launch.image) p = rng();
                // The reference is computed once per launch, without cuts, and then serves all
                // SIMD levels.
                const auto expected = launch.run(Kaleidoscope_Kernel.kRuleBody, {}, rng);
                corvel::harness::for_each_simd_level([&](corvel::kernels::SimdLevel level) {
                    // New cuts are drawn for each level, so the result must not depend on where a
                    // range starts or ends.
                    const auto cuts = corvel::harness::random_cuts_anywhere(rng, launch.outCols, launch.outRows);
                    // A failure here leaves only this lambda, not the test function.
                    ASSERT_EQ(launch.run(Kaleidoscope_Kernel.kBody, cuts, rng), expected)
                        << "image " << s[0] << "x" << s[1] << ", output " << s[2] << "x" << s[3] << ", width " << w
                        << ", height " << h << ", centre " << centre[0] << ", " << centre[1] << ", offset "
                        << launch.angleOffset << ", segments " << launch.segments << ", SIMD level " << int(level);
                });
            }
        }
    }
}

}  // namespace
