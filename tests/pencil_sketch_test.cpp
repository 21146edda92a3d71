// PencilSketch: its element rules on worked cases, and the whole effect bit
// for bit against a plain per-pixel computation on seeded random frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "effects/pencil_sketch/pencil_sketch_kernels.h"
#include "interface/corvel_object.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "tests/reference/box_reference.h"
#include "tests/reference/hls_reference.h"

namespace corvel::testing {
namespace {

using kernels::Gather;
using Strokes = std::vector<int>;
using I64 = std::int64_t;

// ---- The plain computation: one loop per stage over the whole frame, in
// 64-bit integers where no value can pass 32 bits, and in the kernels'
// wrapping 32-bit arithmetic where the host's parameters enter: the blur
// window's end, 100 x threshold, the edge cut and the stroke sums.

struct SketchParameters {
    int dodgeRadius, edgeThreshold, edgeStrength;
    bool isColor;
};

Frame reference_sketch(const Frame& src, int width, int height, const SketchParameters& p, const Strokes& strokes) {
    const std::size_t n = src.size();
    std::vector<I64> hue(n), saturation(n), lightness(n), negative(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto hls = reference::reference_rgb_to_hls(channel(src[i], 2), channel(src[i], 1), channel(src[i], 0));
        hue[i] = hls.h >> 8;
        saturation[i] = hls.s >> 8;
        lightness[i] = hls.l >> 8;
        negative[i] = 255 - lightness[i];
    }
    const std::vector<I64> blurred = reference::gray_box_blur(negative, width, height, p.dodgeRadius);

    std::vector<I64> dodge(n);
    for (std::size_t i = 0; i < n; ++i) {
        const I64 l = lightness[i], a = blurred[i];
        const I64 q = a == 255 ? 255 : std::min<I64>(l * 256 / (255 - a), 255);
        const I64 b = std::max<I64>(q - 55, 0);
        dodge[i] = l > 32 ? b : l * (b + 32 - l) / 32;
    }

    std::vector<I64> edge(n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto d = [&](int cx, int cy) { return dodge[static_cast<std::size_t>(cy) * width + cx]; };
            I64 m = 0;
            if (x >= 1 && x <= width - 2 && y >= 1 && y <= height - 2) {
                const I64 gx = d(x + 1, y - 1) + d(x + 1, y) + d(x + 1, y + 1) - d(x - 1, y - 1) - d(x - 1, y) -
                               d(x - 1, y + 1);
                const I64 gy = d(x - 1, y + 1) + d(x, y + 1) + d(x + 1, y + 1) - d(x - 1, y - 1) - d(x, y - 1) -
                               d(x + 1, y - 1);
                if (gx * gx + gy * gy > (Int(100) * p.edgeThreshold).value()) m = p.edgeStrength;
            }
            const Int o = max(Int(static_cast<std::int32_t>(d(x, y))) - Int(static_cast<std::int32_t>(m)), 0);
            const Int stretched = (((o - 128) * 5324 + 2048) >> 12) + 128;
            edge[static_cast<std::size_t>(y) * width + x] = clamp(stretched, 0, 255).value();
        }

    Frame out(n);
    const auto stroke = [&](I64 index) { return strokes[std::clamp<I64>(index, 0, I64(strokes.size()) - 1)]; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const Int s = min(Int(static_cast<std::int32_t>(edge[i])) + stroke(x + y), 255);
            const Int textured = min(s + stroke(I64(width) + 2 * I64(height) - 2 + x - y), 255);
            const reference::Rgb c = reference::reference_hls_to_rgb(hue[i], saturation[i], textured.value() & 255);
            I64 rgb[3] = {c.r, c.g, c.b};
            const I64 v = blurred[i];
            if (v <= 32)
                for (I64& ch : rgb) ch = std::min<I64>((v * (32 - v) + ch * v) / 32, 255);
            if (!p.isColor) {
                const I64 gray = std::min<I64>((1053 * rgb[0] + 2064 * rgb[1] + 401 * rgb[2] + 67584) >> 12, 255);
                rgb[0] = rgb[1] = rgb[2] = gray;
            }
            out[i] = pack(int(rgb[2]), int(rgb[1]), int(rgb[0]));
        }
    return out;
}

int stroke_count(int width, int height) { return 2 * (width + height) - 2; }

Frame sketch(const Frame& src, int width, int height, const SketchParameters& p, const Strokes& strokes) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.PencilSketch(src.data(), dst.data(), width, height, p.dodgeRadius, p.edgeThreshold,
                              p.edgeStrength, strokes.data(), p.isColor),
              1);
    return dst;
}

// ---- Element rules on worked cases.

TEST(PencilSketch, HlsPixelPacksTheComponentsReducedToEightBits) {
    const struct {
        std::uint32_t rgb;
        int h8, s8, l8;
    } cases[] = {
        {pack(0, 0, 255, 0x7F), 0, 255, 127},  // red; bits 24-31 are ignored
        {pack(255, 255, 255), 170, 0, 255},    // a gray's hue is two thirds of the circle
        {pack(0, 0, 0), 170, 0, 0},
        {pack(30, 20, 10), 149, 127, 20},      // (R 10, G 20, B 30): hue 38228, saturation 32766, lightness 5140
    };
    for (const auto& c : cases) {
        Int out = kCanary;
        effects::calculate_hls(Int(static_cast<std::int32_t>(c.rgb)), out);
        EXPECT_EQ(out, Int(c.h8 | c.s8 << 8 | c.l8 << 16)) << std::hex << c.rgb;
        Int negative = 0;
        effects::negative_lightness(out, negative);
        EXPECT_EQ(negative, 255 - c.l8);
    }
}

TEST(PencilSketch, DodgeLiftsByTheBlurredNegativeAndFadesDarkPixels) {
    const struct {
        int l8, blurredNegative, out;
    } cases[] = {
        {255, 0, 200},   // pure white flat area: 255, less 55
        {100, 255, 200},  // a negative of 255 dodges fully
        {100, 0, 45},     // 100 x 256 / 255 = 100, less 55
        {200, 200, 200},  // the dodge caps at 255
        {33, 0, 0},       // just above the dark range: the darkening reaches 0
        {32, 0, 0},       // dark range: 32 x (0 + 32 - 32) / 32
        {16, 100, 8},     // 16 x 256 / 155 = 26 -> 0; 16 x (0 + 16) / 32
        {10, 250, 69},    // 10 x 256 / 5 = 512 -> 255, 200; 10 x (200 + 22) / 32
    };
    for (const auto& c : cases) {
        Int out = kCanary;
        effects::dodge_and_darken(Int(c.l8 << 16 | 0x1234), c.blurredNegative, out);
        EXPECT_EQ(out, c.out) << "lightness " << c.l8 << ", blurred negative " << c.blurredNegative;
    }
}

// The edge stage on a 5 x 4 gray image, every pixel.
std::vector<Int> edge_stage(const std::vector<Int>& gray, int width, int height, int threshold, int strength) {
    std::vector<Int> out(gray.size());
    const Gather<Int> image(harness::gather_2d(gray, width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            effects::edge_cut_and_contrast({x, y}, width, height, image, out[y * width + x], threshold, strength,
                                           effects::kSketchContrast);
    return out;
}

TEST(PencilSketch, ContrastStretchAboutTheMiddle) {
    const struct {
        int in, out;
    } cases[] = {{200, 222}, {255, 255}, {0, 0}, {128, 128}, {100, 92}, {30, 1}, {29, 0}, {226, 255}, {225, 254}, {224, 253}};
    for (const auto& c : cases) {
        const std::vector<Int> flat(20, c.in);  // no gradient: no edge
        EXPECT_EQ(edge_stage(flat, 5, 4, 0, 90), std::vector<Int>(20, c.out)) << c.in;
    }
}

TEST(PencilSketch, EdgesLoseTheStrengthExceptOnTheOutermostRowsAndColumns) {
    // A vertical step between columns 1 and 2: the gradient at the interior
    // pixels of columns 1 and 2 is Gx = 3 x 100, squared 90000.
    constexpr int kWidth = 5, kHeight = 4;
    std::vector<Int> gray(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) gray[y * kWidth + x] = x < 2 ? 100 : 200;
    const struct {
        int threshold, strength;
        bool edges;
    } cases[] = {
        {899, 50, true},    // 90000 > 89900
        {900, 50, false},   // 90000 is not above 90000
        {0, 0, false},      // a strength of 0 changes nothing
        {-1, 50, true},     // a negative threshold: every interior pixel, the flat ones too
    };
    for (const auto& c : cases) {
        const std::vector<Int> out = edge_stage(gray, kWidth, kHeight, c.threshold, c.strength);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool interior = x >= 1 && x <= kWidth - 2 && y >= 1 && y <= kHeight - 2;
                const bool onStep = x == 1 || x == 2;
                const bool edge = interior && c.strength != 0 && (c.threshold < 0 || (c.edges && onStep));
                const int o = std::max(gray[y * kWidth + x].value() - (edge ? c.strength : 0), 0);
                const int want = std::clamp((((o - 128) * 5324 + 2048) >> 12) + 128, 0, 255);
                EXPECT_EQ(out[y * kWidth + x], want) << "threshold " << c.threshold << " at " << x << "," << y;
            }
    }
}

TEST(PencilSketch, StrokesOfBothDiagonalsSaturateAfterEachAddition) {
    constexpr int kWidth = 4, kHeight = 3;
    const struct {
        int gray, first, second, out;
    } cases[] = {
        {120, 0, 0, 120},      // no strokes: unchanged
        {120, 10, 20, 150},
        {250, 10, -20, 235},   // 260 caps at 255 before the second stroke
        {250, -20, 10, 240},
        {200, 100, 100, 255},
        {10, -30, 0, -20},     // nothing raises it from below
    };
    for (const auto& c : cases) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Every line holds its own value; only the pixel's two lines hold the case's.
                Strokes strokes(stroke_count(kWidth, kHeight), 77);
                strokes[x + y] = c.first;
                strokes[(kWidth + kHeight - 1) + (x - y + kHeight - 1)] = c.second;
                const std::vector<Int> gray(kWidth * kHeight, c.gray);
                std::vector<Int> stroked(strokes.begin(), strokes.end());
                Int out = kCanary;
                effects::add_strokes({x, y}, kWidth, kHeight, Gather<Int>(harness::gather_2d(gray, kWidth, kHeight)),
                                     out, Gather<Int>(harness::gather_1d(stroked)));
                EXPECT_EQ(out, c.out) << "gray " << c.gray << " at " << x << "," << y;
            }
    }
}

TEST(PencilSketch, LastStagePullsTowardsTheBlurredNegativeAndTakesLumaForGray) {
    // Hue 0, full saturation, textured lightness 100: red (199, 0, 0).
    const Int hls = 0 | 255 << 8 | 37 << 16;  // the HLS pixel's own lightness is not used
    const struct {
        int blurredNegative;
        bool colour;
        reference::Rgb out;
    } cases[] = {
        {0, true, {0, 0, 0}},          // a white neighbourhood: black
        {0, false, {16, 16, 16}},      // ... whose studio luma is 16
        {32, true, {199, 0, 0}},       // passes unchanged
        {33, true, {199, 0, 0}},
        {16, true, {107, 8, 8}},       // (16 x 16 + c x 16) / 32
        {1, true, {7, 0, 0}},          // (1 x 31 + c) / 32
        {200, false, {67, 67, 67}},    // (1053 x 199 + 67584) >> 12
    };
    for (const auto& c : cases) {
        Int out = kCanary;
        effects::sketch_colour(-1, -1, hls, c.blurredNegative, 0x7700 | 100, out, c.colour ? 1 : 0);
        EXPECT_EQ(out, Int(c.out.b | c.out.g << 8 | c.out.r << 16)) << "blurred negative " << c.blurredNegative;
    }
}

// The edge stage's row body against its rule, on random gray images (plain
// gray values, and any 32-bit values), split into random ranges at every
// instruction-set level into outputs that hold garbage, with
// widths and heights that match the image, disagree with it or with the
// output, or are empty.
TEST(PencilSketch, EdgeRowBodyComputesWhatTheRuleComputes) {
    using effects::PencilSketch_Kernel_GetLayerEdge_SubstractLayer_AdjustContrast;
    using Edge = std::remove_cvref_t<decltype(PencilSketch_Kernel_GetLayerEdge_SubstractLayer_AdjustContrast)>;
    ASSERT_NE(Edge::kBody, Edge::kRuleBody);
    SeededEngine rng("edge body");
    // (image cols, rows, output cols, rows, width, height)
    const int shapes[][6] = {{23, 17, 23, 17, 23, 17}, {40, 1, 40, 1, 40, 1}, {1, 30, 1, 30, 1, 30},
                             {3, 3, 3, 3, 3, 3},       {9, 6, 9, 6, 14, 11}, {9, 6, 9, 6, 5, 3},
                             {7, 5, 11, 8, 11, 8},     {12, 10, 6, 4, 12, 10}, {5, 4, 5, 4, 0, -2},
                             {0, 0, 4, 3, 4, 3},       {6, 5, 6, 5, INT_MAX, INT_MIN}, {37, 9, 37, 9, 37, 9},
                             {20, 8, 20, 8, INT_MIN, 8}, {20, 8, 20, 8, 13, 5}};
    for (const auto& s : shapes) {
        for (int trial = 0; trial < 9; ++trial) {
            // Plain gray values; nearly flat ones, whose small gradients meet
            // small thresholds exactly; any 32-bit values.
            const int kind = trial % 3;
            std::vector<std::int32_t> image(std::size_t(s[0]) * s[1]);
            for (auto& v : image)
                v = kind == 0 ? std::int32_t(rng() % 256) : kind == 1 ? std::int32_t(100 + rng() % 2) : std::int32_t(rng());
            const std::int32_t width = s[4], height = s[5];
            const std::int32_t threshold = kind == 0   ? std::int32_t(rng() % 400) - 2
                                           : kind == 1 ? std::int32_t(rng() % 4) - 1
                                                       : std::int32_t(rng());
            const std::int32_t strength = kind == 2 ? std::int32_t(rng()) : std::int32_t(rng() % 600) - 300;
            const std::int32_t contrast = trial == 8 ? std::int32_t(rng()) : 5324;
            const std::size_t outCols = std::size_t(s[2]), outRows = std::size_t(s[3]);
            std::vector<std::int32_t> garbage(outCols * outRows);  // what the output holds before the call
            for (auto& v : garbage) v = std::int32_t(rng());
            auto run = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                std::vector<std::int32_t> out = garbage;
                const brt::Argument args[] = {
                    harness::constant_argument(width),     harness::constant_argument(height),
                    harness::gather_argument(harness::gather_2d(image, std::size_t(s[0]), std::size_t(s[1]))),
                    harness::output_argument(out),         harness::constant_argument(threshold),
                    harness::constant_argument(strength),  harness::constant_argument(contrast)};
                harness::run_in_ranges(body, args, out.size(), outCols, cuts);
                return out;
            };
            const std::vector<std::int32_t> expected = run(Edge::kRuleBody, {});
            harness::for_each_simd_level([&](kernels::SimdLevel level) {
                ASSERT_EQ(run(Edge::kBody, harness::random_cuts(rng, outCols, outRows)), expected)
                    << "image " << s[0] << "x" << s[1] << ", output " << s[2] << "x" << s[3] << ", width " << width
                    << ", height " << height << ", threshold " << threshold << ", strength " << strength
                    << ", level " << int(level);
            });
        }
    }
}

// ---- The whole effect.

TEST(PencilSketch, FlatFramesOfWhiteAndOfBrightRed) {
    // White: lightness 255, blurred negative 0, so dodge 200 and stretch 222
    // before the last stage turns the colour sketch black and the gray one 16.
    // Red: lightness 127, negative 128, dodge 200, stretch 222, less the two
    // strokes; at full saturation, lightness 214 is (255, 172, 172), luma
    // 185, and 222 is (255, 187, 187), luma 194. Their lightness-saturation
    // products pass 2^31.
    const struct {
        std::uint32_t pixel;
        int stroke;
        bool isColor;
        std::uint32_t out;
    } cases[] = {
        {pack(255, 255, 255), 0, true, pack(0, 0, 0)},
        {pack(255, 255, 255), -4, false, pack(16, 16, 16)},
        {pack(0, 0, 255), 0, true, pack(187, 187, 255)},
        {pack(0, 0, 255), 0, false, pack(194, 194, 194)},
        {pack(0, 0, 255), -4, true, pack(172, 172, 255)},
        {pack(0, 0, 255), -4, false, pack(185, 185, 185)},
    };
    constexpr int kWidth = 7, kHeight = 5;
    for (const auto& c : cases)
        for (int radius : {0, 3})
            EXPECT_EQ(sketch(Frame(kWidth * kHeight, c.pixel), kWidth, kHeight, {radius, 20, 50, c.isColor},
                             Strokes(stroke_count(kWidth, kHeight), c.stroke)),
                      Frame(kWidth * kHeight, c.out))
                << std::hex << c.pixel << std::dec << " stroke " << c.stroke << " colour " << c.isColor
                << " radius " << radius;
}

TEST(PencilSketch, NothingToDoWritesNothing) {
    const Frame src = random_frame(6, 5, 3);
    const Strokes strokes(stroke_count(6, 5), 4);
    Corvel fx;
    const struct {
        const char* what;
        int width, height;
        bool source, destination, texture;
    } cases[] = {
        {"no stroke texture", 6, 5, true, true, false},
        {"no source", 6, 5, false, true, true},
        {"no destination", 6, 5, true, false, true},
        {"width 0", 0, 5, true, true, true},
        {"negative height", 6, -2, true, true, true},
    };
    for (const auto& c : cases) {
        Frame dst(src.size(), kCanary);
        EXPECT_EQ(fx.PencilSketch(c.source ? src.data() : nullptr, c.destination ? dst.data() : nullptr, c.width,
                                  c.height, 2, 20, 50, c.texture ? strokes.data() : nullptr, true),
                  1)
            << c.what;
        EXPECT_EQ(dst, Frame(src.size(), kCanary)) << c.what;
    }
}

// Parameters far beyond the useful range go through the kernels' wrapping
// 32-bit arithmetic: a radius whose window end passes INT_MAX averages
// nothing, 100 x a threshold past 21474836 wraps, and so does a gray value
// less a strength near INT_MIN. Within the useful range they act as their
// bounds: a radius as long as the frame averages whole rows and columns.
TEST(PencilSketch, ExtremeParametersFollowTheWrappingArithmetic) {
    constexpr int kWidth = 23, kHeight = 17;
    const Frame src = random_frame(kWidth, kHeight, 5);
    std::mt19937 rng(6);
    Strokes strokes(stroke_count(kWidth, kHeight));
    for (int& s : strokes) s = static_cast<int>(rng() % 41) - 10;
    const struct {
        SketchParameters extreme, same;
    } cases[] = {
        {{INT_MAX, 20, 50, true}, {-1, 20, 50, true}},      // the window end wraps: nothing averaged
        {{INT_MIN, 20, 50, true}, {-1, 20, 50, true}},
        {{1000, 20, 50, false}, {kWidth, 20, 50, false}},    // longer than the frame: whole rows
        {{2, INT_MAX, 50, true}, {2, -1, 50, true}},         // 100 x INT_MAX wraps to -100: all edges
        {{2, 21474836, 50, true}, {2, 20, 0, true}},         // 2147483600: nothing is an edge
        {{2, 21474837, 50, true}, {2, -1, 50, true}},        // wraps negative: all edges
        {{2, INT_MIN, 50, true}, {2, 0, 50, true}},          // 100 x -2^31 wraps to 0
        {{2, -1, INT_MAX, true}, {2, -1, 255, true}},        // every gray value cut to 0
        {{2, -1, -1000000, true}, {2, -1, -256, true}},      // every gray value raised past 255
    };
    for (const auto& c : cases) {
        const SketchParameters& e = c.extreme;
        SCOPED_TRACE(::testing::Message() << "radius " << e.dodgeRadius << " threshold " << e.edgeThreshold
                                          << " strength " << e.edgeStrength);
        const Frame got = sketch(src, kWidth, kHeight, e, strokes);
        EXPECT_EQ(got, sketch(src, kWidth, kHeight, c.same, strokes));
        EXPECT_EQ(got, reference_sketch(src, kWidth, kHeight, e, strokes));
    }
    // A radius below 0 averages nothing: a blurred negative of 0 everywhere.
    for (const bool isColor : {true, false})
        EXPECT_EQ(sketch(src, kWidth, kHeight, {-3, 20, 50, isColor}, strokes),
                  Frame(src.size(), isColor ? pack(0, 0, 0) : pack(16, 16, 16)));
}

class PencilSketchRandom : public ::testing::Test {
protected:
    std::mt19937 rng_{20261224};
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return uniform(1, 100) <= percent; }

    // Random bytes, or smooth colour ramps with a few hard steps, so that
    // flat areas, edges and near-white neighbourhoods all occur.
    Frame frame(int width, int height) {
        if (chance(40)) return random_frame(width, height, static_cast<std::uint32_t>(rng_()));
        Frame f(static_cast<std::size_t>(width) * height);
        const int base[3] = {uniform(0, 255), uniform(0, 255), uniform(0, 255)};
        const int slope[3] = {uniform(-9, 9), uniform(-9, 9), uniform(-9, 9)};
        const int stepAt = uniform(0, width), stepBy = uniform(-200, 200);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int c[3];
                for (int k = 0; k < 3; ++k)
                    c[k] = std::clamp(base[k] + slope[k] * (x + y) / 2 + (x >= stepAt ? stepBy : 0), 0, 255);
                f[static_cast<std::size_t>(y) * width + x] = pack(c[0], c[1], c[2], uniform(0, 255));
            }
        return f;
    }

    Strokes strokes(int width, int height) {
        Strokes s(stroke_count(width, height));
        const int kind = uniform(0, 3);
        for (int& v : s) {
            switch (kind) {
                case 0: v = uniform(0, 40); break;
                case 1: v = uniform(-300, 300); break;
                case 2: v = static_cast<int>(rng_()); break;
                default: v = 0;
            }
        }
        return s;
    }

    int radius() {
        static constexpr int kExtreme[] = {-1, INT_MIN, INT_MAX, INT_MAX - 1};
        return chance(10) ? kExtreme[uniform(0, 3)] : uniform(0, 12);
    }
    int threshold() {
        static constexpr int kExtreme[] = {INT_MAX, INT_MIN, 21474837, -21474837, 11704};
        return chance(10) ? kExtreme[uniform(0, 4)] : uniform(-2, 400);
    }
    int strength() {
        static constexpr int kExtreme[] = {INT_MAX, INT_MIN, -403000, 256};
        return chance(10) ? kExtreme[uniform(0, 3)] : uniform(-60, 260);
    }
};

TEST_F(PencilSketchRandom, MatchesThePlainComputation) {
    static constexpr int kSizes[][2] = {{1, 1}, {1, 9}, {8, 1}, {2, 2}, {3, 3}, {64, 48}, {65, 47}};
    for (int n = 0; n < 120; ++n) {
        const int width = n < 7 ? kSizes[n][0] : uniform(1, 70);
        const int height = n < 7 ? kSizes[n][1] : uniform(1, 50);
        const Frame src = frame(width, height);
        const Strokes s = strokes(width, height);
        const SketchParameters p{radius(), threshold(), strength(), chance(50)};
        SCOPED_TRACE(::testing::Message() << "case " << n << ": " << width << "x" << height << " radius "
                                          << p.dodgeRadius << " threshold " << p.edgeThreshold << " strength "
                                          << p.edgeStrength << " colour " << p.isColor);
        const Frame got = sketch(src, width, height, p, s);
        ASSERT_EQ(got, reference_sketch(src, width, height, p, s));
        if (!p.isColor) {
            for (std::uint32_t pixel : got)
                ASSERT_EQ(pixel, pack(channel(pixel, 0), channel(pixel, 0), channel(pixel, 0)));
        }
    }
}

}  // namespace
}  // namespace corvel::testing
