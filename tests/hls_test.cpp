// The integer hue-lightness-saturation model: hand-worked cases, a plain
// reference of its formulas in 64-bit arithmetic over every input, and its
// distance from the continuous HLS model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "kernels/hls.h"
#include "tests/reference/hls_reference.h"

namespace {

using namespace corvel;
using namespace corvel::kernels;
using namespace corvel::reference;

Int packed(Rgb c, int c3 = 0) { return c.b | c.g << 8 | c.r << 16 | c3 << 24; }
Rgb rgb_of(Channels c) { return {c.c2.value(), c.c1.value(), c.c0.value()}; }

// ---- Hand-worked cases.

TEST(Hls, RgbToHlsCases) {
    const struct {
        Rgb rgb;
        int h, l, s;
    } cases[] = {
        {{0, 0, 0}, 43688, 0, 0},          // grays: hue undefined
        {{128, 128, 128}, 43688, 32894, 0},
        {{255, 255, 255}, 43688, 65532, 0},
        {{255, 0, 0}, 0, 32766, 65532},    // primaries a third apart
        {{0, 255, 0}, 21844, 32766, 65532},
        {{0, 0, 255}, 43688, 32766, 65532},
        {{255, 255, 0}, 10922, 32766, 65532},  // red wins a tie for the largest
        {{0, 255, 255}, 32766, 32766, 65532},
        {{255, 0, 255}, 54611, 32766, 65532},  // -10921.5 truncates toward zero, then one turn up
        {{255, 0, 1}, 65490, 32766, 65532},
        {{100, 50, 0}, 5461, 12849, 65532},
        {{10, 20, 30}, 38228, 5140, 32766},
        {{200, 100, 150}, 60072, 38548, 31206},  // light: saturation against 510 - (max + min)
    };
    for (const auto& c : cases) {
        const Hls hls = rgb_to_hls(packed(c.rgb, 0x5A));  // bits 24-31 are ignored
        EXPECT_EQ(hls.hue, c.h) << c.rgb;
        EXPECT_EQ(hls.lightness, c.l) << c.rgb;
        EXPECT_EQ(hls.saturation, c.s) << c.rgb;
    }
}

TEST(Hls, HlsToRgbCases) {
    const struct {
        int h8, s8, l8;
        Rgb rgb;
    } cases[] = {
        {0, 0, 0, {0, 0, 0}},  // grays come out slightly below their lightness
        {170, 0, 100, {99, 99, 99}},
        {170, 0, 225, {224, 224, 224}},
        {33, 0, 255, {254, 254, 254}},
        // Bright saturated red: L' x (65532 + S') and L' x S' exceed 32 bits.
        {0, 255, 100, {199, 0, 0}},
        {0, 255, 127, {253, 0, 0}},
        {0, 255, 200, {255, 144, 144}},
        {0, 255, 213, {255, 170, 170}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rgb_of(hls_to_rgb(c.h8, c.s8, c.l8)), c.rgb) << c.h8 << " " << c.s8 << " " << c.l8;
}

// Fully saturated red of lightness l (on 0..1) is red at 2l in the dark half,
// and red at full mixed with white at 2l - 1 in the bright half. Products of
// the bright saturated colours exceed 32 bits: wrapped, they tint the dark
// half's zero channels and shift the bright half's levels.
TEST(Hls, FullySaturatedRedFollowsItsLightness) {
    for (int l8 = 0; l8 < 256; ++l8) {
        const Rgb c = rgb_of(hls_to_rgb(0, 255, l8));
        const double level = l8 * 256.0 / 65532.0 * 255.0;  // the lightness on 0..255
        if (l8 <= 127) {
            EXPECT_EQ(c.g, 0) << "lightness " << l8;
            EXPECT_EQ(c.b, 0) << "lightness " << l8;
            EXPECT_NEAR(c.r, 2 * level, 1.0) << "lightness " << l8;
        } else {
            EXPECT_EQ(c.r, 255) << "lightness " << l8;
            EXPECT_EQ(c.g, c.b) << "lightness " << l8;
            EXPECT_NEAR(c.g, 2 * level - 255, 1.0) << "lightness " << l8;
        }
    }
}

// ---- Every input against the reference.

TEST(Hls, RgbToHlsMatchesReferenceOnEveryPixel) {
    int failures = 0;
    for (int p = 0; p < (1 << 24) && failures < 10; ++p) {
        const int r = p >> 16, g = (p >> 8) & 255, b = p & 255;
        const RefHls want = reference_rgb_to_hls(r, g, b);
        const Hls got = rgb_to_hls(p | (p & 0xFF) << 24);
        if (got.hue != want.h || got.lightness != want.l || got.saturation != want.s) {
            ++failures;
            ADD_FAILURE() << Rgb{r, g, b} << ": got " << got.hue.value() << " " << got.lightness.value() << " "
                          << got.saturation.value() << ", want " << want.h << " " << want.l << " " << want.s;
        }
    }
}

TEST(Hls, HlsToRgbMatchesReferenceOnEveryInput) {
    int failures = 0;
    for (int h8 = 0; h8 < 256; ++h8)
        for (int s8 = 0; s8 < 256; ++s8)
            for (int l8 = 0; l8 < 256 && failures < 10; ++l8) {
                const Rgb want = reference_hls_to_rgb(h8, s8, l8), got = rgb_of(hls_to_rgb(h8, s8, l8));
                if (got != want) {
                    ++failures;
                    ADD_FAILURE() << h8 << " " << s8 << " " << l8 << ": got " << got << ", want " << want;
                }
            }
}

// ---- Against the continuous model: the integer forms only round.

double continuous_level(double m1, double m2, double hue) {
    hue -= std::floor(hue);
    if (hue < 1.0 / 6) return m1 + (m2 - m1) * hue * 6;
    if (hue < 0.5) return m2;
    if (hue < 2.0 / 3) return m1 + (m2 - m1) * (2.0 / 3 - hue) * 6;
    return m1;
}

TEST(Hls, HlsToRgbRoundsTheContinuousModel) {
    double worst = 0;
    for (int h8 = 0; h8 < 256; ++h8)
        for (int s8 = 0; s8 < 256; ++s8)
            for (int l8 = 0; l8 < 256; ++l8) {
                const double h = h8 * 256 / 65532.0, s = s8 * 256 / 65532.0, l = l8 * 256 / 65532.0;
                const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s, m1 = 2 * l - m2;
                const Rgb c = rgb_of(hls_to_rgb(h8, s8, l8));
                worst = std::max({worst, std::fabs(c.r - 255 * continuous_level(m1, m2, h + 1.0 / 3)),
                                  std::fabs(c.g - 255 * continuous_level(m1, m2, h)),
                                  std::fabs(c.b - 255 * continuous_level(m1, m2, h - 1.0 / 3))});
            }
    EXPECT_LE(worst, 1.0 + 1e-6);
}

TEST(Hls, RgbToHlsRoundsTheContinuousModel) {
    // Positive quotients round to nearest; a negative hue quotient truncates
    // toward zero, up to a unit further.
    double worstHue = 0, worstLightness = 0, worstSaturation = 0;
    for (int p = 0; p < (1 << 24); p += 7) {
        const int r = p >> 16, g = (p >> 8) & 255, b = p & 255;
        const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const double l = (mx + mn) / 510.0;
        double h = 2.0 / 3, s = 0;
        if (mx != mn) {
            const double d = (mx - mn) / 255.0;
            s = l <= 0.5 ? d / ((mx + mn) / 255.0) : d / (2 - (mx + mn) / 255.0);
            if (r == mx)
                h = (g - b) / 255.0 / d / 6;
            else if (g == mx)
                h = 1.0 / 3 + (b - r) / 255.0 / d / 6;
            else
                h = 2.0 / 3 + (r - g) / 255.0 / d / 6;
            if (h < 0) h += 1;
        }
        const Hls got = rgb_to_hls(p);
        const double hueError = std::fabs(h * 65532 - got.hue.value());
        worstHue = std::max(worstHue, std::min(hueError, 65532 - hueError));
        worstLightness = std::max(worstLightness, std::fabs(l * 65532 - got.lightness.value()));
        worstSaturation = std::max(worstSaturation, std::fabs(s * 65532 - got.saturation.value()));
    }
    constexpr double kSlack = 1e-6;  // the double model's own rounding
    EXPECT_LE(worstLightness, 0.5 + kSlack);
    EXPECT_LE(worstSaturation, 0.5 + kSlack);
    EXPECT_LE(worstHue, 1.5 + kSlack);
}

// Through 8-bit components and back, a pixel moves by at most the
// quantisation: a hue step of 256 is up to 6 levels at full chroma, the
// lightness and saturation steps a level each. Grays lose at most one level.
TEST(Hls, RoundTripThroughEightBitsStaysClose) {
    for (int p = 0; p < (1 << 24); p += 3) {
        const Hls hls = rgb_to_hls(p);
        const Rgb back = rgb_of(hls_to_rgb(hls.hue >> 8, hls.saturation >> 8, hls.lightness >> 8));
        const Rgb in{p >> 16, (p >> 8) & 255, p & 255};
        const int error = std::max({std::abs(back.r - in.r), std::abs(back.g - in.g), std::abs(back.b - in.b)});
        ASSERT_LE(error, 8) << in << " came back as " << back;
        if (in.r == in.g && in.g == in.b) {
            ASSERT_EQ(back.r, back.g) << in;
            ASSERT_EQ(back.g, back.b) << in;
            ASSERT_LE(in.r - back.r, 1) << in;
            ASSERT_GE(in.r - back.r, 0) << in;
        }
    }
}

}  // namespace
