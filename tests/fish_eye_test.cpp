// FishEye: the host constants, both mappings, and inputs outside the contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "effects/fish_eye/fish_eye_kernels.h"
#include "kernels/simd.h"
#include "kernels/color_conversion.h"
#include "sampling_reference.h"

namespace {

using namespace sampling;

// Runs the effect through the public interface into a new frame of the input's size and hands that
// back. A status other than 1 is recorded with EXPECT, because ASSERT cannot be used in a function
// that returns a value. The helper takes noInverse before isRGB, while FishEye takes them the
// other way round; both are bool, so a swap would compile.
Frame fish_eye(const Frame& in, float strength, float radiusFraction, int centerX, int centerY, bool noInverse,
               bool isRGB = true) {
    Frame out(in.width, in.height);
    Effect fx(GetCorvel());
    EXPECT_EQ(fx->FishEye(in.pixels.data(), out.pixels.data(), in.width, in.height, strength, radiusFraction,
                          centerX, centerY, isRGB, noInverse),
              1);
    return out;
}

// With k the strength, L is ln(1 + k R): here 1 + 0.05 * 100 = 6. The comparisons are exact, so a
// change in rounding in the host's arithmetic also fails.
TEST(FishEye, HostConstantsOfTheWorkedFrame) {
    // 200 x 200, radius fraction 1, strength 0.05: R = 100 and L = ln 6.
    const auto bulge = corvel::effects::lens_constants(200, 200, 0.05f, 1.0f, true);
    EXPECT_EQ(bulge.radius, 100.0f);
    EXPECT_EQ(bulge.radiusSquared, 10000.0f);
    // This is the whole part of the radius fraction, not of the radius, hence 1 beside a radius of
    // 100.
    EXPECT_EQ(bulge.radiusWhole, 1);
    EXPECT_EQ(bulge.logOfRim, float(std::log(6.0)));
    // The bulge multiplies by 1 / k and by L / R, the pinch by k and by R / L. The same two fields
    // therefore hold reciprocal values: 20 and about 0.0179 here, 0.05 and about 55.8 below.
    EXPECT_EQ(bulge.radialScale, 1.0f / 0.05f);
    EXPECT_EQ(bulge.logFactor, float(std::log(6.0)) / 100.0f);
    const auto pinch = corvel::effects::lens_constants(200, 200, 0.05f, 1.0f, false);
    EXPECT_EQ(pinch.radialScale, 0.05f);
    EXPECT_EQ(pinch.logFactor, 100.0f / float(std::log(6.0)));
    // The smaller side sets the radius; the whole part truncates toward zero.
    const auto wide = corvel::effects::lens_constants(300, 80, 0.1f, -1.75f, true);
    // Half the smaller side is 40, and 40 * -1.75 = -70. Rounding the fraction down would give -2
    // for the whole part, where truncation gives -1.
    EXPECT_EQ(wide.radius, -70.0f);
    EXPECT_EQ(wide.radiusWhole, -1);
}

// One output pixel of the 200 x 200 frame and the distance at which its source must lie.
struct LensCase {
    int x, y;
    bool noInverse;
    double rho;  // source distance from the centre, along the pixel's ray
};

// The mappings in double precision: the bulge (e^(rho L / R) - 1) / k and
// the pinch ln(1 + k rho) R / L, with R = 100, k = 0.05, L = ln 6.
double bulge(double rho) { return (std::exp(rho * std::log(6.0) / 100) - 1) / 0.05; }
// The inverse of bulge: pinch(bulge(rho)) is rho. Both keep 0 and the rim in place, for example
// bulge(100) = (6 - 1) / 0.05 = 100, so the picture stays continuous where the circle meets the
// copied pixels.
double pinch(double rho) { return std::log(1 + 0.05 * rho) * 100 / std::log(6.0); }

// Checks single pixels against source points computed in double precision, on both axes and on one
// slanted ray.
TEST(FishEye, WorkedPixelsSampleAlongTheirRay) {
    Frame in(200, 200);
    // Channels 0 and 1 hold the pixel's own column and row, which fit a byte below 200, so a
    // sampled colour tells where it was read.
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
        // (dx / d, dy / d) is the unit vector from the centre to the pixel, and the source lies at
        // c.rho along it. For (60, 170), d is about 80.62 and rho about 90.17, so the source is
        // near (55.26, 178.29). A case at the centre itself would divide 0 by 0.
        const double dx = c.x - 100, dy = c.y - 100, d = std::hypot(dx, dy);
        expect_sampled_at(in, out.at(c.x, c.y), 100 + c.rho * dx / d, 100 + c.rho * dy / d);
    }
    // Ties the reference formulas to figures worked out by hand, so that an error in bulge or
    // pinch cannot go unnoticed by agreeing with the effect.
    EXPECT_NEAR(100 + bulge(50), 128.99, 0.005);
    EXPECT_NEAR(100 + pinch(50), 169.92, 0.005);
}

// Covers the pixels where the mapping is not applied or has no visible effect.
TEST(FishEye, CentreRimAndOutsideKeepTheirPixels) {
    const Frame in = pattern(200, 200);
    for (bool noInverse : {true, false}) {
        SCOPED_TRACE(testing::Message() << "noInverse " << noInverse);
        const Frame out = fish_eye(in, 0.05f, 1.0f, 100, 100, noInverse);
        EXPECT_EQ(out.at(100, 100), in.at(100, 100));  // the centre, channel 3 included
        EXPECT_EQ(out.at(0, 0), in.at(0, 0));          // outside the circle: copied
        // Not a mirror of the corner above: its squared distance is 99 * 99 * 2 = 19602 against
        // 20000, both beyond the squared radius of 10000.
        EXPECT_EQ(out.at(199, 199), in.at(199, 199));
    }
    // The pinch samples (199.53, 100): its right neighbour is the last
    // column itself, so the pixel comes out unchanged.
    const Frame out = fish_eye(in, 0.05f, 1.0f, 100, 100, false);
    // At squared distance 9801 this pixel is inside the circle and is sampled, not copied;
    // channels 0 to 2 are compared.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(channel(out.at(199, 100), c), channel(in.at(199, 100), c));
}

// With R = 0, ln(1 + k R) is 0 too, and L / R and R / L would both be 0 / 0. The frame must still
// come through, since the centre pixel alone is within the radius and it keeps its value.
TEST(FishEye, ZeroRadiusLeavesTheFrameAsItIs) {
    const Frame in = pattern(31, 17);
    for (bool noInverse : {true, false}) EXPECT_EQ(fish_eye(in, 0.5f, 0.0f, 9, 4, noInverse).pixels, in.pixels);
}

// The expected frame is built from the RGB path: convert, apply the lens, convert back. The radius
// is 0.8 * 6 = 4.8, so many pixels lie outside the circle, and they must go through both
// conversions as well.
TEST(FishEye, YuvFramesPassThroughTheConversionsEverywhere) {
    Frame yuv(16, 12);
    std::mt19937 rng(5);
    // Random words fill channel 3 too. As convert sets that channel to 0 and whole pixels are
    // compared, the YUV path must clear it.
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
    // Names the case in the failure trace.
    const char* what;
    float strength, radiusFraction;
};

TEST(FishEye, LensWithoutANumberReadsTheFirstPixel) {
    // R is 10 here. Strength 0 makes the bulge (e^0 - 1) / 0 and the pinch ln(1) * R / 0, both 0
    // times infinity; strength -1 asks for the logarithm of 1 - 10 = -9.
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
            // A comparison with NaN is false, so with a NaN radius no pixel is found to be farther
            // out than the circle, and the whole frame is treated as inside.
            const bool everyPixelInside = std::isnan(lens.radiusFraction);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
                    // The centre keeps its pixel, the rest of the circle reads (0, 0) and the
                    // outside is copied. The rim belongs to the circle: (0, 10) has d2 = 100 and
                    // reads (0, 0).
                    const std::uint32_t expected =
                        d2 == 0 ? in.at(10, 10) : d2 <= 100 || everyPixelInside ? in.at(0, 0) : in.at(x, y);
                    ASSERT_EQ(out.at(x, y), expected) << x << ", " << y;
                }
        }
}

// The sampled positions are not predicted here. On a frame of one colour, blending any pixels of
// the frame gives that colour again, so a different value in the output means something else was
// read.
TEST(FishEye, CirclesReachingBeyondTheFrameReadInsideIt) {
    const float inf = std::numeric_limits<float>::infinity();
    // The small negative strength keeps 1 + k R just below 1, so its logarithm is still a number,
    // unlike the strength of -1 in the test above.
    const OddLens lenses[] = {{"huge radius", 0.5f, 1e6f}, {"infinite radius", 0.5f, inf},
                              {"strong pinch", 1e30f, 3.0f}, {"negative strength", -0.001f, 2.0f}};
    // The last centre takes the differences out of range: 0 - INT32_MIN is 2147483648, one more
    // than a 32-bit int holds.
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


// --- Lane-wise distances and the row body ----------------------------------

using corvel::effects::Bulge;
using corvel::effects::Pinch;

// Comparing bits tells -0 from 0 and lets a NaN equal the same NaN, neither of which == on floats
// does.
std::uint32_t bits_of(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The unnamed first parameter only selects the lens type. Forced inlining puts the loop into each
// caller, where it is compiled for that caller's instruction set.
template <class Lens>
[[gnu::always_inline]] inline void distance_lanes_impl(Lens, const float* rho, std::size_t n, float radialScale,
                                                       float logFactor, float* distance, bool* settled) {
    for (std::size_t i = 0; i < n; ++i) distance[i] = Lens::distance_lane(rho[i], radialScale, logFactor, settled[i]);
}
// Both expansions use one name and differ in the tag type, so a template can call
// distance_lanes(Lens{}, ...) and overload resolution picks the lens.
CORVEL_SIMD_CLONES(distance_lanes, distance_lanes_impl,
                   (Bulge lens, const float* rho, std::size_t n, float radialScale, float logFactor, float* distance,
                    bool* settled),
                   (lens, rho, n, radialScale, logFactor, distance, settled))
CORVEL_SIMD_CLONES(distance_lanes, distance_lanes_impl,
                   (Pinch lens, const float* rho, std::size_t n, float radialScale, float logFactor, float* distance,
                    bool* settled),
                   (lens, rho, n, radialScale, logFactor, distance, settled))

// Where a lane settles, it is the rule's distance bit for bit; with the
// constants of a real lens (the first pair) it settles nearly everywhere.
template <class Lens>
void expect_lane_distances(corvel::testing::SeededEngine& rng, bool noInverse) {
    // R is 540 * 0.95 = 513, so the radii drawn below, up to 520, run slightly past the rim.
    const auto real = corvel::effects::lens_constants(1920, 1080, 0.05f, 0.95f, noInverse);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // Every pair goes through whichever lens is under test, including pairs that suit the other
    // lens or none.
    const std::pair<float, float> constants[] = {{real.radialScale, real.logFactor},
                                                 {20.0f, 0.0179f}, {0.05f, 55.8f}, {1e-4f, 3.0f}, {-1.0f, 0.5f},
                                                 {1e30f, 1e30f},   {inf, 0.1f},    {nan, 1.0f},  {0.0f, -2.0f}};
    std::vector<float> rho = {0.0f, 1.0f, 0x1p-149f, 100.0f, 1e20f, inf, nan, -1.0f};
    std::uniform_real_distribution<float> radius(0.0f, 520.0f);
    for (int k = 0; k < 2000; ++k) rho.push_back(radius(rng));
    constexpr std::size_t block = corvel::effects::detail::kLensBlock;
    corvel::harness::for_each_simd_level([&](corvel::kernels::SimdLevel level) {
        for (const auto& [radialScale, logFactor] : constants) {
            SCOPED_TRACE(testing::Message() << "scale " << radialScale << ", factor " << logFactor << ", SIMD level "
                                            << int(level));
            std::size_t settledCount = 0;
            for (std::size_t first = 0; first < rho.size(); first += block) {
                // The last block may be shorter than the others.
                const std::size_t n = std::min(block, rho.size() - first);
                float distance[block];
                bool settled[block];
                distance_lanes(Lens{}, &rho[first], n, radialScale, logFactor, distance, settled);
                for (std::size_t i = 0; i < n; ++i) {
                    settledCount += settled[i];
                    // An unsettled lane promises no value, so there is nothing to compare.
                    if (!settled[i]) continue;
                    ASSERT_EQ(bits_of(distance[i]), bits_of(Lens::distance(rho[first + i], radialScale, logFactor)))
                        << "rho " << rho[first + i];
                }
            }
            if (radialScale == real.radialScale && logFactor == real.logFactor) {
                // Without this, lanes that never settle would pass. Of 2008 distances more than
                // 1987 must settle, which leaves room for the eight special values and a few
                // others.
                EXPECT_GT(settledCount, rho.size() * 99 / 100);
            }
        }
    });
}

// The flag has to match the lens type, because lens_constants swaps the two factors with it.
TEST(FishEye, LaneDistancesAreTheRulesWhereTheySettle) {
    corvel::testing::SeededEngine rng("lens lanes");
    expect_lane_distances<Bulge>(rng, true);
    expect_lane_distances<Pinch>(rng, false);
}

// A launch of a lens kernel on an image of imageCols x imageRows into an
// output of outCols x outRows, whose constants may disagree with the streams.
struct LensLaunch {
    std::vector<std::uint32_t> image;
    std::size_t imageCols, imageRows, outCols, outRows;
    std::int32_t width, height, centerX, centerY;
    corvel::effects::LensConstants lens;

    // The output starts as garbage, which no element may keep.
    std::vector<std::uint32_t> run(brook::CpuBody body, const std::vector<std::size_t>& cuts,
                                   std::mt19937& rng) const {
        std::vector<std::uint32_t> out(outCols * outRows);
        // Each run draws different garbage, so an element the body skips will almost surely differ
        // between two runs.
        for (auto& p : out) p = rng();
        // An Argument refers to its constant by pointer, so the unwrapped value is kept in a local
        // that lives until the launch is over.
        const std::int32_t radiusWhole = lens.radiusWhole.value();
        // Arguments are matched by position, so this order has to follow the kernel's parameters.
        // The radius itself is not among them, only its square and the whole part of the fraction.
        const brt::Argument args[] = {
            corvel::harness::gather_argument(corvel::harness::gather_2d(image, imageCols, imageRows)),
            corvel::harness::output_argument(out),
            corvel::harness::constant_argument(width),
            corvel::harness::constant_argument(height),
            corvel::harness::constant_argument(lens.radialScale),
            corvel::harness::constant_argument(radiusWhole),
            corvel::harness::constant_argument(centerX),
            corvel::harness::constant_argument(centerY),
            corvel::harness::constant_argument(lens.radiusSquared),
            corvel::harness::constant_argument(lens.logFactor),
        };
        corvel::harness::run_in_ranges(body, args, out.size(), outCols, cuts);
        return out;
    }
};


// Runs the rule body once per launch and requires the row body to give the same output at each
// SIMD level, whatever the cuts.
template <class Kernel>
void expect_body_is_the_rule(const Kernel& kernel, bool noInverse) {
    // If both were the same function, the comparisons below would prove nothing.
    ASSERT_NE(kernel.kBody, kernel.kRuleBody);
    corvel::testing::SeededEngine rng(noInverse ? "bulge body" : "pinch body");
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // (image cols, rows, output cols, rows, width, height): frames narrower
    // and wider than a block, and launches whose streams and constants
    // disagree.
    const int shapes[][6] = {{1, 1, 1, 1, 1, 1},         {2, 1, 2, 1, 2, 1},         {1, 3, 1, 3, 1, 3},
                             {7, 4, 7, 4, 7, 4},         {64, 9, 64, 9, 64, 9},      {131, 40, 131, 40, 131, 40},
                             {9, 6, 9, 6, 14, 6},        {9, 6, 9, 6, 9, 2},         {12, 10, 6, 4, 6, 4},
                             {40000, 1, 40000, 1, 40000, 1}, {1, 40000, 1, 40000, 1, 40000}};
    // (strength, radius fraction): real lenses, circles past the frame, and
    // constants that give no number.
    const float lenses[][2] = {{0.05f, 0.95f}, {0.5f, 2.0f}, {3.0f, 0.4f}, {-0.001f, 2.0f}, {0.5f, 0.0f},
                               {0.0f, 1.0f},   {-1.0f, 1.0f}, {nan, 1.0f}, {0.5f, nan},    {0.5f, 1e6f},
                               {0.5f, inf},    {1e30f, 3.0f}};
    for (const auto& s : shapes) {
        // The frame size given as constants, not the size of the streams; the centres and the lens
        // follow from it. In the shape with width 14, the image and the output have 9 columns.
        const int w = s[4], h = s[5];
        const int centres[][2] = {{w / 2, h / 2}, {0, 0},        {w - 1, h / 3},       {-5, h + 3},
                                  {w + 40, -9},   {40000, 2},    {3, -40000},          {INT32_MIN, INT32_MAX}};
        // Frames past 32768 pixels, whose points may leave the 16.16 range,
        // take the last lenses, whose circles cover them.
        const std::size_t lensCount = w * h > 10000 ? 3 : std::size(lenses);
        // Shapes of 40000 pixels run the last three lenses, the others all twelve.
        for (const auto& centre : centres)
            for (const auto& lens : std::span(lenses).last(lensCount)) {
                LensLaunch launch{{},       std::size_t(s[0]), std::size_t(s[1]), std::size_t(s[2]), std::size_t(s[3]),
                                  w,        h,                 centre[0],         centre[1],
                                  corvel::effects::lens_constants(w, h, lens[0], lens[1], noInverse)};
                // Distances that overflow: on the row through the centre
                // the sine is 0, and the point's row is not a number.
                if (lens[0] == 1e30f) launch.lens.logFactor = noInverse ? 1.0f : 1e38f;
                // Now and then constants that belong to no lens.
                if (rng() % 8 == 0) {
                    // Random bit patterns read as floats can be huge, negative, infinite or NaN.
                    // The braces fix the order of the three draws, so a printed seed gives the
                    // same words again.
                    const std::uint32_t words[] = {std::uint32_t(rng()), std::uint32_t(rng()), std::uint32_t(rng())};
                    std::memcpy(&launch.lens.radialScale, &words[0], 4);
                    std::memcpy(&launch.lens.radiusSquared, &words[1], 4);
                    std::memcpy(&launch.lens.logFactor, &words[2], 4);
                }
                // Sized from the stream's own shape, which may differ from width x height.
                launch.image.resize(launch.imageCols * launch.imageRows);
                for (auto& p : launch.image) p = rng();
                const auto expected = launch.run(kernel.kRuleBody, {}, rng);
                corvel::harness::for_each_simd_level([&](corvel::kernels::SimdLevel level) {
                    const auto cuts = corvel::harness::random_cuts_anywhere(rng, launch.outCols, launch.outRows);
                    // ASSERT_EQ returns from the lambda only, so after a mismatch the remaining
                    // launches still run.
                    ASSERT_EQ(launch.run(kernel.kBody, cuts, rng), expected)
                        << "image " << s[0] << "x" << s[1] << ", output " << s[2] << "x" << s[3] << ", width " << w
                        << ", height " << h << ", centre " << centre[0] << ", " << centre[1] << ", strength "
                        << lens[0] << ", radius fraction " << lens[1] << ", scale " << launch.lens.radialScale
                        << ", radius squared " << launch.lens.radiusSquared << ", factor " << launch.lens.logFactor
                        << ", SIMD level " << int(level);
                });
            }
    }
}

// Each kernel is paired with the flag whose constants it expects: true for the bulge, false for
// the pinch.
TEST(FishEye, RowBodiesComputeWhatTheRulesCompute) {
    expect_body_is_the_rule(corvel::effects::FishEye_Kernel_NoInverse, true);
    expect_body_is_the_rule(corvel::effects::FishEye_Kernel_Inverse, false);
}

}  // namespace
