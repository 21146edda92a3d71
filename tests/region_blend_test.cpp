/*
 * Checks the soft-region blends of Dreamy and MoonLight at two levels. The overlay tests load two
 * frames into streams, run the blends of one effect and compare the output with a plain reference
 * or with values worked out by hand. Further cases pin down the rectangle edge width by itself.
 * The last part feeds random frames and constants, extreme ones included, straight to the eight
 * blend kernels and has the harness compare each row body with its per-pixel rule. The random
 * draws come from one engine per test, so their order decides which cases are run.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "kernels/region_blend.h"
#include "streams/streams.h"
#include "tests/frame_support.h"
#include "tests/region_reference.h"
#include "tests/body_harness.h"

namespace corvel::testing {
namespace {

using kernels::Region;

// Overlays `effect` on `base` through the region with one effect's blends.
template <class Blends>
Frame overlay(const Blends& blends, const Frame& base, const Frame& effect, int width, int height,
              const RegionCase& g) {
    // The first stream holds the base and the second the effect; swapping them would look like an
    // inverted region. Both frames must hold width * height pixels.
    streams::Stream s1 = streams::create_image_stream(width, height);
    streams::Stream s2 = streams::create_image_stream(width, height);
    streams::Stream s3 = streams::create_image_stream(width, height);
    s1.read(base.data());
    s2.read(effect.data());
    // Region is filled in the order left, right, top, bottom, the same as RegionCase.
    blends(s1, s2, s3, width, height, Region{g.left, g.right, g.top, g.bottom}, g.shape, g.feather, g.inverse);
    Frame out(base.size());
    s3.write(out.data());
    return out;
}

TEST(RegionBlend, BothEffectsMatchTheReferenceOnEveryShape) {
    constexpr int kWidth = 12, kHeight = 10;
    const Frame base = random_frame(kWidth, kHeight, 11);
    const Frame effect = random_frame(kWidth, kHeight, 12);
    // Fields are left, right, top, bottom, shape, feather, inverse. The cases include bounds
    // outside the 12 x 10 frame, reversed bounds (6, 2) that contain no pixel, feathers below 0
    // and above 1, and ellipses one or zero pixels wide.
    const RegionCase cases[] = {
        {2, 9, 1, 7, 0, 0.5f, false},    {2, 9, 1, 7, 0, 0.5f, true},     {0, 12, 0, 10, 0, 1.0f, false},
        {-3, 5, 4, 20, 0, 0.8f, false},  {-3, 5, 4, 20, 0, 0.8f, true},   {2, 9, 1, 7, 0, 0.0f, false},
        {2, 9, 1, 7, 0, -1.0f, true},    {2, 9, 1, 7, 0, 3.0f, false},    {6, 2, 1, 7, 0, 0.5f, false},
        {6, 2, 1, 7, 0, 0.5f, true},     {1, 11, 0, 9, 1, 0.3f, false},   {1, 11, 0, 9, 1, 0.3f, true},
        {1, 11, 0, 9, 1, 0.0f, false},   {1, 11, 0, 9, 1, 1.5f, true},    {1, 11, 0, 9, 1, -0.5f, false},
        {-4, 8, 3, 14, 1, 0.6f, false},  {4, 5, 1, 9, 1, 0.2f, false},    {4, 5, 1, 9, 1, 0.2f, true},
        {3, 10, 2, 9, 1, 1.0f, false},   {5, 5, 0, 10, 1, 0.5f, true},
    };
    for (const RegionCase& g : cases) {
        // The trace prints left, top, right, bottom, which is not the order of the table above.
        SCOPED_TRACE(::testing::Message() << "region " << g.left << "," << g.top << "," << g.right << "," << g.bottom
                                        << " shape " << g.shape << " feather " << g.feather << " inverse "
                                        << g.inverse);
        const Frame expected = reference_overlay(base, effect, kWidth, kHeight, g);
        // Both effects are held to one expected frame, so a rule changed for only one of them
        // fails here.
        EXPECT_EQ(overlay(kernels::DreamyRegionBlends, base, effect, kWidth, kHeight, g), expected);
        EXPECT_EQ(overlay(kernels::MoonLightRegionBlends, base, effect, kWidth, kHeight, g), expected);
    }
}

// A 10 x 10 rectangle with feather 1 has an edge of 5 pixels: the weights
// from the border inwards are 0, 0.2, 0.4, 0.6 and 0.8, never 1.
TEST(RegionBlend, TenPixelRectangleRisesInFifths) {
    EXPECT_EQ(kernels::rectangle_edge(Region{0, 10, 0, 10}, 1.0f), 5.0f);
    // Channel 3 starts at 9 in both frames, so the 0 expected below proves that the blend clears
    // it.
    const Frame base(100, pack(0, 0, 0, 9));
    const Frame effect(100, pack(250, 250, 250, 9));
    const Frame out = overlay(kernels::DreamyRegionBlends, base, effect, 10, 10, {0, 10, 0, 10, 0, 1.0f, false});
    // With a black base the result is 250 * d / 5, which is 50 more for each pixel of distance.
    const int byDistance[5] = {0, 50, 100, 150, 200};
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The distance is at most 4 in a 10 x 10 frame, so the index stays within the table.
            const int d = std::min({x, 9 - x, y, 9 - y});
            EXPECT_EQ(out[y * 10 + x], pack(byDistance[d], byDistance[d], byDistance[d], 0)) << x << "," << y;
        }
    }
}

TEST(RegionBlend, HardRectangleTakesTheEffectInsideAndKeepsTheFrameOutside) {
    const Frame base(36, pack(10, 20, 30, 40));
    const Frame effect(36, pack(200, 150, 100, 50));
    for (bool inverse : {false, true}) {
        // The region covers columns 1 to 3 and rows 2 to 4. Feather 0 gives an edge of 0, so each
        // inside pixel has weight 1 and takes the second image unmixed.
        const Frame out = overlay(kernels::MoonLightRegionBlends, base, effect, 6, 6, {1, 4, 2, 5, 0, 0.0f, inverse});
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 1 && x < 4 && y >= 2 && y < 5;
                // Outside pixels are expected whole, with the channel 3 of the frame they come
                // from: 40, or 50 when inverted.
                const std::uint32_t outside = inverse ? effect[0] : base[0];
                const std::uint32_t mixed = inverse ? pack(10, 20, 30) : pack(200, 150, 100);
                EXPECT_EQ(out[y * 6 + x], inside ? mixed : outside) << x << "," << y << " inverse " << inverse;
            }
        }
    }
}

// A region one pixel wide has a zero squared semi-axis: no inside pixel
// takes any of the effect, and channel 3 is cleared there.
TEST(RegionBlend, OnePixelWideEllipseTakesNoEffect) {
    const Frame base(25, pack(1, 2, 3, 4));
    const Frame effect(25, pack(250, 250, 250, 250));
    // Only column 2 is inside. There the x term is 0 / 0, a NaN that fails every comparison of the
    // ellipse rule, which leaves weight 0.
    const Frame out = overlay(kernels::DreamyRegionBlends, base, effect, 5, 5, {2, 3, 0, 5, 1, 0.5f, false});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(out[y * 5 + x], x == 2 ? pack(1, 2, 3, 0) : base[0]) << x << "," << y;
}

// The edge is formed in double precision: 16777217 has no float, so a
// single-precision product would give 25165824.
TEST(RegionBlend, RectangleEdgeIsRoundedOnceFromDouble) {
    struct Case {
        Region region;
        float feather, edge;
    };
    // The shorter side decides: 100 x 6 with feather 0.5 gives 6 * 0.5 * 0.5 = 1.5. The third case
    // is 25165825.5 in double, and the nearest float is 25165826. Reversed bounds give a negative
    // edge, which is not clamped.
    const Case cases[] = {
        {{0, 10, 0, 10}, 1.0f, 5.0f},
        {{0, 100, 3, 9}, 0.5f, 1.5f},
        {{0, 16777217, 0, 16777217}, 3.0f, 25165826.0f},
        {{5, 2, 0, 10}, 2.0f, -3.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(kernels::rectangle_edge(c.region, c.feather), c.edge);
}

// --- Row bodies against the rules ------------------------------------------

// A region bound: mostly near the frame (inside, on or past its edges), now
// and then an extreme one whose distances wrap.
std::int32_t random_bound(std::mt19937& rng, std::size_t extent) {
    const std::int32_t extremes[] = {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1};
    if (rng() % 8 == 0) return extremes[rng() % 4];
    // Ordinary bounds run from -5 to extent + 4, so for 8 columns from -5 to 12. Left may exceed
    // right, which makes an empty region.
    return std::int32_t(rng() % (extent + 10)) - 5;
}

float random_feather(std::mt19937& rng) {
    // Values that take unusual paths through the comparisons: signed zeros, negatives, NaN,
    // infinities and the smallest denormal, whose quotients can overflow.
    const float special[] = {0.0f, -0.0f, -1.0f, -7.5f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             1e30f, 1.0f, std::numeric_limits<float>::denorm_min()};
    if (rng() % 3 == 0) return special[rng() % std::size(special)];
    return std::uniform_real_distribution<float>(0.0f, 12.0f)(rng);
}

template <class K>
void expect_row_body_matches_rule(const char* name, const K& kernel, std::mt19937& rng) {
    SCOPED_TRACE(name);
    // (cols, rows) of the output; the width and height constants are random.
    const std::size_t shapes[][2] = {{31, 23}, {97, 6}, {17, 1}, {1, 19}, {8, 8}, {3, 2}, {1, 1}};
    for (const auto& shape : shapes) {
        const std::size_t cols = shape[0], rows = shape[1];
        for (int n = 0; n < 30; ++n) {
            Frame base(cols * rows), effect(cols * rows);
            for (std::size_t i = 0; i < base.size(); ++i) {
                // All 32 bits are random, so channel 3 varies too and a body that treats it
                // differently from the rule is caught.
                base[i] = rng();
                effect[i] = rng();
            }
            // The constants are width, height, two column bounds, two row bounds and feather.
            // Braces evaluate their items from left to right, so the draws keep a fixed order.
            // Width and height run from -5 to 34 and need not fit the frame.
            const auto constants = std::tuple{std::int32_t(rng() % 40) - 5, std::int32_t(rng() % 40) - 5,
                                              random_bound(rng, cols),     random_bound(rng, cols),
                                              random_bound(rng, rows),     random_bound(rng, rows),
                                              random_feather(rng)};
            SCOPED_TRACE(::testing::Message() << "region " << std::get<2>(constants) << "," << std::get<3>(constants)
                                              << " x " << std::get<4>(constants) << "," << std::get<5>(constants)
                                              << ", feather " << std::get<6>(constants));
            // The base comes first and the effect second, as in overlay. Here the feather goes to
            // the kernel as drawn, without passing through rectangle_edge.
            harness::expect_body_matches_rule(kernel, std::array<const Frame*, 2>{&base, &effect}, cols, rng, constants);
        }
    }
}

TEST(RegionBlend, RowBodiesComputeWhatTheRulesCompute) {
    // All eight kernels share this engine, so adding, removing or moving a call changes the random
    // cases of the calls after it.
    SeededEngine rng("region blend body");
    using namespace kernels;
    expect_row_body_matches_rule("dreamy box", Dreamy_Blend_Box, rng);
    expect_row_body_matches_rule("dreamy box inverse", Dreamy_Blend_Box_Inverse, rng);
    expect_row_body_matches_rule("dreamy circle", Dreamy_Blend_Circle, rng);
    expect_row_body_matches_rule("dreamy circle inverse", Dreamy_Blend_Circle_Inverse, rng);
    expect_row_body_matches_rule("moonlight box", MoonLight_Blend_Box, rng);
    expect_row_body_matches_rule("moonlight box inverse", MoonLight_Blend_Box_Inverse, rng);
    expect_row_body_matches_rule("moonlight circle", MoonLight_Blend_Circle, rng);
    expect_row_body_matches_rule("moonlight circle inverse", MoonLight_Blend_Circle_Inverse, rng);
}

}  // namespace
}  // namespace corvel::testing
