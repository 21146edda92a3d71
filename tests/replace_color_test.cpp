// ReplaceColor: choosing the matching rule, the three rules on packed YUV
// frames, and RGB frames through the 12-bit conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "effects/replace_color/replace_color_kernels.h"
#include "interface/corvel.h"
#include "tests/frame_support.h"
#include "tests/body_harness.h"

namespace {

struct Release {
    void operator()(ICorvel* p) const { ReleaseCorvel(p); }
};
using Effect = std::unique_ptr<ICorvel, Release>;

struct Key {
    int fromY, fromU, fromV, toY, toU, toV, tolerance;
};

std::uint32_t pack(int c0, int c1, int c2, int c3 = 0) {
    return std::uint32_t(c0 & 255) | std::uint32_t(c1 & 255) << 8 | std::uint32_t(c2 & 255) << 16 |
           std::uint32_t(c3 & 255) << 24;
}
int channel(std::uint32_t p, int c) { return int(p >> (8 * c)) & 255; }
std::uint32_t yuv(int y, int u, int v, int c3 = 0) { return pack(v, u, y, c3); }

std::vector<std::uint32_t> replace(const std::vector<std::uint32_t>& in, const Key& k, unsigned char isRGB = 0) {
    std::vector<std::uint32_t> out(in.size(), 0xDEADBEEF);
    Effect fx(GetCorvel());
    EXPECT_EQ(fx->ReplaceColor(in.data(), out.data(), int(in.size()), 1, k.fromY, k.fromU, k.fromV, k.toY, k.toU,
                               k.toV, k.tolerance, isRGB),
              1);
    return out;
}
std::uint32_t replace_one(std::uint32_t pixel, const Key& k, unsigned char isRGB = 0) {
    return replace({pixel}, k, isRGB)[0];
}

// A key is gray up to a distance of 5 from 128 in U and V. Against a gray
// target, a gray key tests luma (the pixel is far from fromY) and a
// chromatic key tests hue only (the pixel has the key's hue).
TEST(ReplaceColor, GrayKeyEndsAtADistanceOfFive) {
    struct Case {
        int fromU, fromV;
        bool recolored;
    } cases[] = {{133, 128, false}, {134, 128, true}, {123, 128, false}, {122, 128, true},
                 {128, 133, false}, {128, 134, true}, {128, 123, false}, {128, 122, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key U " << c.fromU << " V " << c.fromV);
        const std::uint32_t pixel = yuv(60, c.fromU, c.fromV, 9);
        const std::uint32_t out = replace_one(pixel, {100, c.fromU, c.fromV, 0, 128, 128, 10});
        EXPECT_EQ(out, c.recolored ? yuv(60, 128, 128, 9) : pixel);
    }
}

// Key U 168 (hue pi / 2, radius 40); the pixel U 148 has the same hue at
// half the radius. A gray target sets its chroma; a chromatic one turns it
// to the target's hue at half the target's radius (6 / 2 = 3).
TEST(ReplaceColor, GrayTargetEndsAtADistanceOfFive) {
    struct Case {
        int toU, toV, u, v;
    } cases[] = {{133, 128, 133, 128}, {134, 128, 131, 128}, {128, 123, 128, 123}, {128, 122, 128, 125}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target U " << c.toU << " V " << c.toV);
        EXPECT_EQ(replace_one(yuv(50, 148, 128), {0, 168, 128, 0, c.toU, c.toV, 1}), yuv(50, c.u, c.v));
    }
}

// Key (100, 130, 126) towards chroma (60, 200) within 8.
TEST(ReplaceColor, GrayKeyBlendsEachChannelByItsDistance) {
    struct Case {
        std::uint32_t pixel, expected;
    } cases[] = {
        {yuv(100, 130, 126, 7), yuv(100, 60, 200, 7)},  // exact: the target chroma
        {yuv(108, 138, 126), yuv(108, 138, 200)},       // U at the tolerance keeps its U
        {yuv(92, 134, 126), yuv(92, 97, 200)},          // 60 + 74 x 4 / 8
        {yuv(100, 130, 121), yuv(100, 60, 151)},        // 200 + (-79 x 5) / 8, truncated toward zero
        {yuv(109, 130, 126), yuv(109, 130, 126)},       // luma too far
        {yuv(100, 139, 126), yuv(100, 139, 126)},       // U too far
        {yuv(100, 130, 117), yuv(100, 130, 117)},       // V too far
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
        EXPECT_EQ(replace_one(c.pixel, {100, 130, 126, 33, 60, 200, 8}), c.expected);
    }
}

TEST(ReplaceColor, GrayKeyWithoutToleranceChangesNothing) {
    const std::vector<std::uint32_t> in = {yuv(100, 130, 126), yuv(0, 0, 0), yuv(255, 255, 255, 255)};
    for (int tolerance : {0, -1, -300}) {
        EXPECT_EQ(replace(in, {100, 130, 126, 0, 60, 200, tolerance}), in);
        EXPECT_EQ(replace(in, {100, 130, 126, 0, 60, 200, tolerance}, 1), in);
    }
}

TEST(ReplaceColor, WideGrayKeyGivesTheFullTargetOnlyToExactChroma) {
    const Key key{100, 130, 126, 0, 60, 200, 255};
    EXPECT_EQ(replace_one(yuv(3, 130, 126), key), yuv(3, 60, 200));
    EXPECT_EQ(replace_one(yuv(100, 131, 126), key), yuv(100, 60, 200));  // 60 + 71 / 255
    EXPECT_EQ(replace_one(yuv(0, 250, 0), key), yuv(0, 149, 102));      // 60 + 190 x 120 / 255, 200 - 200 x 126 / 255
}

// With a tolerance of 180 degrees every hue matches, so only the pixels
// without chroma stay as they are.
TEST(ReplaceColor, PixelsWithoutChromaNeverMatchAChromaticKey) {
    std::vector<std::uint32_t> yuvFrame, rgbFrame;
    for (int g = 0; g < 256; ++g) {
        yuvFrame.push_back(yuv(g, 128, 128, g));
        rgbFrame.push_back(pack(g, g, g, g));
    }
    yuvFrame.push_back(yuv(80, 129, 128));
    const Key targets[] = {{0, 200, 40, 0, 128, 128, 180}, {0, 200, 40, 0, 20, 220, 180}};
    for (const Key& k : targets) {
        const auto out = replace(yuvFrame, k);
        EXPECT_TRUE(std::equal(yuvFrame.begin(), yuvFrame.end() - 1, out.begin()));
        EXPECT_NE(out.back(), yuvFrame.back());
        EXPECT_EQ(replace(rgbFrame, k, 1), rgbFrame);
    }
}

struct HueCase {
    int fromU, fromV, u, v, tolerance;
    bool matches;
};

TEST(ReplaceColor, HueDifferencesFoldBySubtractingPi) {
    const HueCase cases[] = {
        // Key hue pi / 2; U 129, V 128 has hue pi / 2 exactly.
        {168, 128, 129, 128, 0, true},
        {168, 128, 200, 128, 0, true},
        {168, 128, 130, 129, 0, false},
        // Across the seam: key about 3.0916, pixel about -3.0916; the
        // difference 6.1832 folds to 3.0416 (174.27 degrees).
        {131, 68, 125, 68, 174, false},
        {131, 68, 125, 68, 175, true},
        // Key -pi / 2, pixel pi / 2 + 0.04997: pi + 0.04997 folds to
        // 0.04997 (2.86 degrees), where 2 pi - d would be far away.
        {88, 128, 228, 123, 2, false},
        {88, 128, 228, 123, 3, true},
    };
    for (const HueCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.fromU << ", " << c.fromV << " pixel " << c.u << ", " << c.v
                                        << " tolerance " << c.tolerance);
        const std::uint32_t pixel = yuv(90, c.u, c.v);
        EXPECT_EQ(replace_one(pixel, {0, c.fromU, c.fromV, 0, 128, 128, c.tolerance}),
                  c.matches ? yuv(90, 128, 128) : pixel);
    }
}

TEST(ReplaceColor, UnusedLumasHaveNoEffect) {
    std::mt19937 rng(3);
    std::vector<std::uint32_t> frame(500);
    for (auto& p : frame) p = rng();
    const Key keys[] = {{0, 200, 40, 0, 128, 128, 40}, {0, 200, 40, 0, 20, 220, 40}, {0, 130, 126, 0, 60, 200, 90}};
    for (const Key& k : keys)
        for (unsigned char isRGB : {0, 1}) {
            Key other = k;
            other.toY = 255;
            if (k.fromU == 200) other.fromY = 171;  // luma of a chromatic key is not tested
            EXPECT_EQ(replace(frame, k, isRGB), replace(frame, other, isRGB));
        }
}

// Key hue 0 (V 138, radius 10), target hue 0 at radius 100: a pixel of hue 0
// at radius 56 gets V' = 128 + 560. The YUV kernel clamps V'; the RGB kernel
// clamps only R, G and B, so G falls to 0 (62 had V' been clamped first).
TEST(ReplaceColor, TurnedChromaIsClampedOnlyAtTheEnd) {
    const Key key{0, 128, 138, 0, 128, 228, 1};
    EXPECT_EQ(replace_one(yuv(158, 128, 184, 4), key), yuv(158, 128, 255, 4));
    // R 255, G 120, B 165 is Y 158, U 128, V 184 in 12-bit fixed point.
    EXPECT_EQ(replace_one(pack(165, 120, 255, 4), key, 1), pack(165, 0, 255, 4));
}

// RGB frames: the pixel in 12-bit YUV, recoloured as a YUV pixel, and back.
// Written from the conversion formulas; in these cases the new chroma stays
// within 0..255, so the YUV kernels' clamp changes nothing.
struct FixedYuv {
    int y, u, v;
};
FixedYuv to_yuv(std::uint32_t p) {
    const int b = channel(p, 0), g = channel(p, 1), r = channel(p, 2);
    return {(1053 * r + 2064 * g + 401 * b + 67584) >> 12, (-606 * r - 1192 * g + 1798 * b + 526336) >> 12,
            (1798 * r - 1507 * g - 291 * b + 526336) >> 12};
}
std::uint32_t to_rgb(int y, int u, int v, int c3) {
    const int luma = 4768 * (y - 16);
    const auto clamp = [](int x) { return std::clamp(x, 0, 255); };
    return pack(clamp((luma + 8266 * (u - 128) + 2048) >> 12),
                clamp((luma - 1602 * (u - 128) - 3330 * (v - 128) + 2048) >> 12),
                clamp((luma + 6537 * (v - 128) + 2048) >> 12), c3);
}

TEST(ReplaceColor, RgbFramesRecolourTheir12BitYuv) {
    corvel::testing::SeededEngine rng("replace color");
    std::vector<std::uint32_t> rgb(4000);
    for (auto& p : rgb) p = rng();
    std::vector<std::uint32_t> asYuv;
    for (std::uint32_t p : rgb) {
        const FixedYuv c = to_yuv(p);
        asYuv.push_back(yuv(c.y, c.u, c.v));
    }
    const Key keys[] = {
        {120, 126, 131, 0, 40, 210, 60},  // gray key
        {0, 170, 90, 0, 126, 129, 50},    // gray target
        {0, 90, 180, 0, 150, 140, 70},    // chromatic target at a smaller radius
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(testing::Message() << "key " << k.fromU << ", " << k.fromV);
        const auto recoloured = replace(asYuv, k);
        const auto out = replace(rgb, k, 1);
        int changed = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            const FixedYuv before = to_yuv(rgb[i]);
            const int u = channel(recoloured[i], 1), v = channel(recoloured[i], 0);
            const std::uint32_t recolouredRgb = to_rgb(before.y, u, v, channel(rgb[i], 3));
            // A match may leave the chroma as it was; the pixel then comes back
            // through the conversions, or unchanged had it not matched.
            if (recoloured[i] == asYuv[i] && out[i] == rgb[i]) continue;
            ++changed;
            ASSERT_EQ(out[i], recolouredRgb) << "pixel " << i << " " << std::hex << rgb[i];
        }
        EXPECT_GT(changed, 0);
    }
}

}  // namespace

// --- Row bodies against the rules ---------------------------------------------

namespace corvel::testing {
namespace {

using effects::ReplaceColor_Kernel_RGB_Case1;
using effects::ReplaceColor_Kernel_RGB_Case2;
using effects::ReplaceColor_Kernel_RGB_Case3;
using effects::ReplaceColor_Kernel_YUV_Case1;
using effects::ReplaceColor_Kernel_YUV_Case2;
using effects::ReplaceColor_Kernel_YUV_Case3;
using harness::StreamFrame;

// Frames of random pixels, of a few colours, and one holding every chroma
// pair once.
std::vector<std::pair<StreamFrame, std::size_t>> body_frames(std::mt19937& rng) {
    std::vector<std::pair<StreamFrame, std::size_t>> frames;
    for (const auto& [cols, rows] : {std::pair{1, 1}, {3, 1}, {1, 3}, {13, 7}}) {
        StreamFrame f(std::size_t(cols) * rows);
        for (auto& p : f) p = rng();
        frames.emplace_back(f, cols);
    }
    // A few colours, so that pairs recur within a run.
    std::uint32_t colours[5];
    for (auto& c : colours) c = rng();
    StreamFrame few(64 * 16);
    for (auto& p : few) p = colours[rng() % 5] ^ (rng() & 0xFF000000u);
    frames.emplace_back(few, 64);
    StreamFrame pairs(65536);
    for (std::uint32_t i = 0; i < pairs.size(); ++i) pairs[i] = (rng() & 0xFF000000u) | (rng() & 255) << 16 | i;
    frames.emplace_back(pairs, 256);
    return frames;
}

std::int32_t random_int(std::mt19937& rng) {
    const std::int32_t extremes[] = {INT_MIN, INT_MIN + 1, INT_MAX, -1, 0, 128, 16383, 16384, -16384, -16385};
    if (rng() % 6 == 0) return extremes[rng() % std::size(extremes)];
    return std::int32_t(rng() % 300) - 20;
}

float random_float(std::mt19937& rng, float low, float high) {
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, 1e30f, -1e30f,
                             3.14159265f, -3.14159265f, std::numeric_limits<float>::denorm_min()};
    if (rng() % 5 == 0) return special[rng() % std::size(special)];
    return std::uniform_real_distribution<float>(low, high)(rng);
}

// A key the host could pass: angles and radii of chroma pairs.
struct HostKey {
    float fromAngle, fromRadius, toleranceRad, toAngle, toRadius;
};
HostKey host_key(std::mt19937& rng) {
    auto pair = [&] { return std::pair{Int(std::int32_t(rng() % 256)), Int(std::int32_t(rng() % 256))}; };
    const auto [fu, fv] = pair();
    const auto [tu, tv] = pair();
    return {effects::hue_angle(fu, fv), effects::chroma_radius(fu, fv),
            effects::degrees_to_radians(std::int32_t(rng() % 200)), effects::hue_angle(tu, tv),
            effects::chroma_radius(tu, tv)};
}
// A tolerance at (or a step beside) the folded hue difference of some chroma
// pair, so that the pair lies on the edge of the test.
float edge_tolerance(std::mt19937& rng, float fromAngle) {
    const effects::YuvOf<kernels::Compute> p{0, std::int32_t(rng() % 256), std::int32_t(rng() % 256)};
    const auto h = effects::hue_cosine<kernels::Compute>(p);
    float d = std::fabs(effects::signed_hue<kernels::Compute>(h.cosine, h.u) - fromAngle);
    if (d > kernels::kPi) d -= kernels::kPi;
    const float steps[] = {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    return rng() % 3 == 0 ? d : std::nextafter(d, steps[rng() % 2]);
}

HostKey random_key(std::mt19937& rng) {
    HostKey k = rng() % 2 == 0 ? host_key(rng)
                               : HostKey{random_float(rng, -3.5f, 3.5f), random_float(rng, 0.5f, 200.0f),
                                         random_float(rng, -0.2f, 3.3f), random_float(rng, -3.5f, 3.5f),
                                         random_float(rng, 0.0f, 200.0f)};
    if (rng() % 3 == 0) k.toleranceRad = edge_tolerance(rng, k.fromAngle);
    return k;
}

TEST(ReplaceColor, RowBodiesComputeWhatTheRulesCompute) {
    SeededEngine rng("replace color bodies");
    for (const auto& [frame, cols] : body_frames(rng)) {
        const std::array<const StreamFrame*, 1> in{&frame};
        const std::int32_t width = random_int(rng), height = random_int(rng);
        for (int n = 0, launches = frame.size() > 1000 ? 40 : 6; n < launches; ++n) {
            const std::int32_t fromY = random_int(rng), fromU = random_int(rng), fromV = random_int(rng),
                               toY = random_int(rng), toU = random_int(rng), toV = random_int(rng);
            const std::int32_t tolerance = rng() % 4 == 0 ? random_int(rng) : std::int32_t(rng() % 120);
            const auto gray = std::tuple{width, height, tolerance, fromY, fromU, fromV, toY, toU, toV};
            harness::expect_body_matches_rule(ReplaceColor_Kernel_RGB_Case1, in, cols, rng, gray);
            harness::expect_body_matches_rule(ReplaceColor_Kernel_YUV_Case1, in, cols, rng, gray);
            const HostKey k = random_key(rng);
            const auto grayTarget = std::tuple{width, height, k.fromAngle, k.fromRadius, k.toleranceRad,
                                               fromY, fromU, fromV, toY,           toU,          toV};
            harness::expect_body_matches_rule(ReplaceColor_Kernel_RGB_Case2, in, cols, rng, grayTarget);
            harness::expect_body_matches_rule(ReplaceColor_Kernel_YUV_Case2, in, cols, rng, grayTarget);
            const auto turned = std::tuple{width, height, k.fromAngle, k.fromRadius, k.toleranceRad, k.toAngle,
                                           k.toRadius, fromY, fromU, fromV, toY, toU, toV};
            harness::expect_body_matches_rule(ReplaceColor_Kernel_RGB_Case3, in, cols, rng, turned);
            harness::expect_body_matches_rule(ReplaceColor_Kernel_YUV_Case3, in, cols, rng, turned);
        }
    }
}

}  // namespace
}  // namespace corvel::testing
