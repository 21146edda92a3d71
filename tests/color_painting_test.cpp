// ColorPainting: its element rules and tables on cases worked out by hand,
// the contrast steps observed through the frame, and the whole effect
// compared bit for bit with the plain chain of reference/ on random frames.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "effects/color_painting/color_painting_kernels.h"
#include "interface/corvel_object.h"
#include "runtime/runtime_control.h"
#include "streams/streams.h"
#include "tests/frame_support.h"
#include "tests/reference/color_painting_reference.h"
#include "tests/sampling_reference.h"

namespace corvel::testing {
namespace {

using reference::PaintingParams;
using streams::Stream;

Frame painting(const Frame& src, int width, int height, const PaintingParams& p, bool isRGB) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.ColorPainting(src.data(), dst.data(), width, height, p.edgeRadius1, p.edgeRadius2, p.lineRadius,
                               p.colorRadius, p.edgeContrast, p.lineContrast, p.colorLevel, isRGB),
              1);
    return dst;
}

std::string describe(const PaintingParams& p) {
    return "radii " + std::to_string(p.edgeRadius1) + " " + std::to_string(p.edgeRadius2) + " " +
           std::to_string(p.lineRadius) + " " + std::to_string(p.colorRadius) + ", contrasts " +
           std::to_string(p.edgeContrast) + " " + std::to_string(p.lineContrast) + ", level " +
           std::to_string(p.colorLevel);
}

std::vector<std::int32_t> contents(const Stream& s, std::size_t n) {
    std::vector<std::int32_t> v(n);
    s.write(v.data());
    return v;
}

// ---- Element rules -------------------------------------------------------

TEST(ColorPainting, GrayIsStudioLumaOfTheColourChannels) {
    const struct {
        std::uint32_t pixel;
        int gray;
    } cases[] = {
        {0x000000, 16},   {0xFFFFFF, 235}, {0xFF0000, 82},  {0x00FF00, 144},
        {0x0000FF, 41},   {0x808080, 126}, {0xFFFFFFFF, 235},  // bits 24-31 are no colour
    };
    for (const auto& c : cases) {
        Int gray = -1;
        effects::painting_gray(Int(static_cast<std::int32_t>(c.pixel)), gray);
        EXPECT_EQ(gray.value(), c.gray) << std::hex << c.pixel;
    }
}

TEST(ColorPainting, SubAndInvertDrawsDarkerInnerBlursAsWhite) {
    const struct {
        int a, b, out;
    } cases[] = {{100, 100, 255}, {100, 90, 245}, {90, 100, 255}, {235, 16, 36}, {16, 235, 255}, {0, 0, 255}};
    for (const auto& c : cases) {
        Int out = -1;
        effects::sub_and_invert(c.a, c.b, out);
        EXPECT_EQ(out.value(), c.out) << c.a << " - " << c.b;
    }
}

TEST(ColorPainting, OverlayOfTheGrayLayerOnEachChannel) {
    const struct {
        int g;
        std::uint32_t pixel, out;
    } cases[] = {
        {77, 0x808080, 0x4D4D4D},          // a channel of 128 returns g
        {255, 0x808080, 0xFFFFFF},
        {200, 0x000000, 0x000000},
        {0, 0xFFFFFF, 0xFFFFFF},           // 255 stays white whatever g
        {0, 0x818181, 0x040404},           // 129: 255 - (255 x 126 >> 7)
        {128, 0xC8C8C8, 0xC9C9C9},         // 200: 255 - (127 x 55 >> 7)
        {10, 0xABFF8040, 0x00FF0A05},      // per channel; bits 24-31 cleared
    };
    for (const auto& c : cases) {
        Int out = -1;
        effects::blend_layer_overlay(c.g, Int(static_cast<std::int32_t>(c.pixel)), out);
        EXPECT_EQ(static_cast<std::uint32_t>(out.value()), c.out) << "g " << c.g << " pixel " << std::hex << c.pixel;
    }
}

// The level table through its kernel, and pixels through the table: entries
// beyond 0..255 reach the neighbouring channel unmasked.
TEST(ColorPainting, LevelTableAndTheColoursThroughIt) {
    const struct {
        int level;
        std::vector<std::pair<int, int>> entries;  // (index, entry)
        std::uint32_t pixel, mapped;
    } cases[] = {
        {0, {{0, 0}, {77, 77}, {255, 255}}, 0x12AB7F, 0x12AB7F},
        {255, {{0, 255}, {128, 255}, {255, 255}}, 0x000000, 0xFFFFFF},
        {100, {{0, 100}, {128, 177}, {255, 255}}, 0x0080FF, 0x64B1FF},
        {-1, {{0, -1}, {128, 127}, {255, 255}}, 0x000000, 0xFFFFFFFF},
        {256, {{0, 256}, {254, 256}, {255, 255}}, 0x000000, 0x01010100},
        {INT_MIN, {{0, INT_MIN}, {128, INT_MIN + 128}}, 0x000000, 0x80000000},  // (255 - level) x i wraps
    };
    for (const auto& c : cases) {
        Stream table = streams::create_int_stream(1, 256);
        Stream in = streams::create_int_stream(2, 1, 1);
        Stream out = streams::create_int_stream(2, 1, 1);
        effects::ColorPainting_Kernel_SetLookUpTable_3(c.level, table);
        const auto entries = contents(table, 256);
        for (auto [i, entry] : c.entries) EXPECT_EQ(entries[i], entry) << "level " << c.level << " entry " << i;
        in.read(&c.pixel);
        effects::ColorPainting_Kernel_AdjustLevel(table, in, out);
        EXPECT_EQ(static_cast<std::uint32_t>(contents(out, 1)[0]), c.mapped) << "level " << c.level;
    }
}

// ---- Contrast tables and the sum they start from ------------------------

std::vector<std::int32_t> contrast_table(std::int32_t total, int width, int height, int contrast) {
    Stream sum = streams::create_int_stream(2, 1, 1);
    Stream table = streams::create_int_stream(1, 256);
    sum.read(&total);
    if (contrast == 100) {
        effects::ColorPainting_Kernel_SetLookUpTable_1(sum, width, height, table);
    } else {
        effects::ColorPainting_Kernel_SetLookUpTable_2(sum, width, height, table, contrast);
    }
    return contents(table, 256);
}

// The sum of a 4096 x 2160 image of 250s: 2211840000, past INT_MAX.
constexpr std::int32_t kDci4kSum250 = static_cast<std::int32_t>(250u * 4096u * 2160u);

// Entries above the threshold are white, the others black.
std::vector<std::int32_t> threshold_at(int threshold) {
    std::vector<std::int32_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = i > threshold ? 255 : 0;
    return t;
}

TEST(ColorPainting, ThresholdTableCutsAtTheTruncatedMean) {
    const struct {
        const char* what;
        std::int32_t total;
        int width, height, threshold;
    } cases[] = {
        {"flat 64 x 64 edges: mean exactly 255, all black", 255 * 4096, 64, 64, 255},
        {"mean 100.5", 1005, 10, 1, 100},
        {"mean 0.5", 3, 3, 2, 0},
        {"mean 0: all white", 0, 10, 10, -1},
        {"mean above 255: all black", 256 * 6, 3, 2, 255},
        {"a sum past INT_MAX is no negative one", kDci4kSum250, 4096, 2160, 250},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contrast_table(c.total, c.width, c.height, 100), threshold_at(c.threshold)) << c.what;
}

TEST(ColorPainting, ContrastMinus100FlattensToTheTruncatedMean) {
    const struct {
        std::int32_t total;
        int width, height, mean;
    } cases[] = {{1005, 10, 1, 100}, {255 * 4096, 64, 64, 255}, {7, 4, 2, 0}, {3000, 2, 2, 255},
                     {kDci4kSum250, 4096, 2160, 250}};
    for (const auto& c : cases)
        EXPECT_EQ(contrast_table(c.total, c.width, c.height, -100), std::vector<std::int32_t>(256, c.mean))
            << c.total << " over " << c.width << " x " << c.height;
}

// Every contrast of the table's range, and some beyond it, on sums and
// sizes that wrap, against the entries computed in reference/.
TEST(ColorPainting, ContrastTablesMatchTheirDefinition) {
    const struct {
        std::int32_t total;
        int width, height;
    } images[] = {{1005, 10, 1},        {255 * 4096, 64, 64}, {0, 5, 5},     {123456789, 1920, 1080},
                  {-77, 3, 3},          {INT_MAX, 1, 1},      {7, 65536, 65537}};
    for (const auto& image : images) {
        for (int contrast = -101; contrast <= 101; ++contrast) {
            if (contrast == 100) continue;
            std::vector<std::int32_t> expected(256);
            for (int i = 0; i < 256; ++i)
                expected[i] =
                    reference::painting_contrast_entry(image.total, image.width, image.height, contrast, i).value();
            ASSERT_EQ(contrast_table(image.total, image.width, image.height, contrast), expected)
                << "contrast " << contrast << ", sum " << image.total << " over " << image.width << " x "
                << image.height;
        }
    }
}

TEST(ColorPainting, SumReductionIsExactOnEverySplit) {
    const auto reduce = [](const std::vector<std::int32_t>& values, int width, int height) {
        Stream in = streams::create_int_stream(2, width, height);
        Stream total = streams::create_int_stream(2, 1, 1);
        in.read(values.data());
        effects::ColorPainting_Kernel_Sum(in, total);
        return contents(total, 1)[0];
    };
    EXPECT_EQ(reduce({1, 2, 3, 4, 5, 6}, 3, 2), 21);

    // Values of any size, so partial sums wrap; split over one thread and
    // over all of them.
    const int width = 1920, height = 1080;
    std::mt19937 rng(5);
    std::vector<std::int32_t> values(std::size_t(width) * height);
    std::uint32_t expected = 0;
    for (auto& v : values) {
        v = static_cast<std::int32_t>(rng());
        expected += static_cast<std::uint32_t>(v);
    }
    for (unsigned threads : {1u, 3u, 0u}) {
        brt::setThreadLimit(threads);
        EXPECT_EQ(static_cast<std::uint32_t>(reduce(values, width, height)), expected) << threads << " threads";
    }
    brt::setThreadLimit(0);
}

// ---- The steps seen through the frame ------------------------------------

// With the colour blur radius 0 and black level 0, a blue channel of 128
// passes the line layer through unchanged (an overlay on 128 returns the
// gray value), so the blue channel of the result shows the line layer.
std::vector<int> line_layer(const Frame& src, int width, int height, const PaintingParams& p) {
    const Frame out = painting(src, width, height, p, true);
    std::vector<int> layer(out.size());
    for (std::size_t n = 0; n < out.size(); ++n) layer[n] = channel(out[n], 0);
    return layer;
}

Frame blue_128_frame(int width, int height, std::uint32_t seed) {
    Frame f = random_frame(width, height, seed);
    for (auto& p : f) p = (p & 0xFFFF00u) | 128u;
    return f;
}

TEST(ColorPainting, ContrastStepsSkippedAtZeroAndOutsideTheirRange) {
    const int width = 29, height = 23;
    const Frame src = random_frame(width, height, 51);
    const PaintingParams base{1, 3, 1, 2, 0, 0, 10};
    for (bool isRGB : {true, false}) {
        const Frame plain = painting(src, width, height, base, isRGB);
        for (int contrast : {101, -101, 1000, INT_MAX, INT_MIN}) {
            PaintingParams edge = base, line = base;
            edge.edgeContrast = contrast;
            line.lineContrast = contrast;
            EXPECT_EQ(painting(src, width, height, edge, isRGB), plain) << "edge contrast " << contrast;
            EXPECT_EQ(painting(src, width, height, line, isRGB), plain) << "line contrast " << contrast;
        }
    }
}

// The edge image (the line layer with both contrasts off and no line blur)
// through each step, compared with the step applied to it here.
TEST(ColorPainting, ContrastStepsMapTheImageThroughTheTableOfItsMean) {
    const int width = 37, height = 26;
    const Frame src = blue_128_frame(width, height, 52);
    const PaintingParams off{1, 4, 0, 0, 0, 0, 0};
    const std::vector<int> edges = line_layer(src, width, height, off);
    Int total = 0;
    for (int v : edges) total += v;
    const int truncatedMean = static_cast<int>(static_cast<float>(total.value()) / float(width * height));

    for (int contrast : {100, -100, -99, -50, 1, 37, 99}) {
        std::vector<int> expected(edges.size());
        for (std::size_t n = 0; n < edges.size(); ++n) {
            if (contrast == 100) {
                expected[n] = edges[n] > truncatedMean ? 255 : 0;
            } else if (contrast == -100) {
                expected[n] = truncatedMean;
            } else {
                expected[n] = reference::painting_contrast_entry(total, width, height, contrast, edges[n]).value();
            }
        }
        PaintingParams edge = off, line = off;
        edge.edgeContrast = contrast;
        line.lineContrast = contrast;  // without a line blur the line layer is the edge image
        EXPECT_EQ(line_layer(src, width, height, edge), expected) << "edge contrast " << contrast;
        EXPECT_EQ(line_layer(src, width, height, line), expected) << "line contrast " << contrast;
    }
}

// A flat frame has an edge image of 255 everywhere. Its result on gray 128
// is the line layer in every channel. On a 4096 x 2160 frame the sum of the
// edges passes INT_MAX and must still give the mean 255.
TEST(ColorPainting, FlatFrameThroughTheThresholds) {
    const struct {
        const char* what;
        int edgeContrast, lineContrast;
        std::uint32_t pixel;
    } cases[] = {
        {"no contrast: white edges", 0, 0, 0xFFFFFF},
        {"mean 255.0 is no threshold: black", 100, 0, 0x000000},
        {"black lines have mean 0: white again", 100, 100, 0xFFFFFF},
        {"flattened to the mean 255", -100, 0, 0xFFFFFF},
        {"black lines flattened stay black", 100, -100, 0x000000},
    };
    for (auto [width, height] : {std::pair{64, 64}, std::pair{4096, 2160}}) {
        const Frame flat(std::size_t(width) * height, 0x808080u);
        for (const auto& c : cases)
            EXPECT_EQ(painting(flat, width, height, {2, 5, 1, 3, c.edgeContrast, c.lineContrast, 0}, true),
                      Frame(flat.size(), c.pixel))
                << c.what << ", " << width << " x " << height;
    }
}

// A black level of 255 makes the colour layer white, and an overlay on
// white is white whatever the line layer.
TEST(ColorPainting, BlackLevel255GivesWhite) {
    const int width = 19, height = 11;
    const Frame src = random_frame(width, height, 53);
    const struct {
        bool isRGB;
        std::uint32_t white;
    } layouts[] = {{true, 0xFFFFFF}, {false, 0xEB7F7F}};  // YUV white: Y 235, U 127, V 127
    for (const auto& layout : layouts)
        for (const PaintingParams& p :
             {PaintingParams{1, 3, 1, 2, 0, 0, 255}, PaintingParams{2, 1, 0, 5, 100, -40, 255}})
            EXPECT_EQ(painting(src, width, height, p, layout.isRGB), Frame(src.size(), layout.white))
                << describe(p) << (layout.isRGB ? " RGB" : " YUV");
}

// Radii that average nothing (negative ones, and those whose window end
// x + radius + 1 wraps past INT_MAX) turn every blur black: the edges
// white, the line and colour layers black, so the result is black. Radii
// just below INT_MAX average the whole row or column into its first one or
// two pixels only. On a full-size frame every call must end quickly.
TEST(ColorPainting, FarRadiiEndOnAFullFrame) {
    const int width = 1920, height = 1080;
    const Frame src = random_frame(width, height, 54);
    const struct {
        int radius;
        bool black;
    } cases[] = {{-1, true},      {-1000, true},        {INT_MIN, true},
                 {INT_MAX, true}, {INT_MAX - 1, false}, {INT_MAX - 2, false}};
    for (const auto& c : cases) {
        for (bool isRGB : {true, false}) {
            const PaintingParams p{c.radius, c.radius, c.radius, c.radius, 100, 50, 30};
            Frame out;
            sampling::run_bounded([&] { out = painting(src, width, height, p, isRGB); });
            EXPECT_EQ(out, reference::color_painting(src, width, height, p, isRGB))
                << "radius " << c.radius << (isRGB ? " RGB" : " YUV");
            if (c.black) {  // YUV black: Y 16, U 128, V 128
                EXPECT_EQ(out, Frame(src.size(), isRGB ? 0x000000u : 0x108080u)) << "radius " << c.radius;
            }
        }
    }
}

// ---- The whole effect against the plain chain -----------------------------

TEST(ColorPainting, MatchesThePlainChainOnRandomFrames) {
    const PaintingParams fixed[] = {
        {1, 3, 1, 2, 0, 0, 0},          // both contrast steps off
        {1, 3, 1, 2, 100, 0, 20},       // threshold on the edges
        {2, 5, 2, 3, 0, 100, 40},       // threshold on the lines
        {1, 4, 0, 1, 50, -30, 10},      // contrast tables
        {0, 2, 1, 0, -100, 99, 128},
        {3, 1, 2, 4, 101, -101, 60},    // beyond the limits: skipped
        {1, 2, 1, 2, -99, 1, -1},       // black levels outside 0..255
        {1, 2, 1, 2, 20, 30, 256},
        {1, 2, 1, 2, 20, 30, 1000},
        {1, 2, 1, 2, 20, 30, INT_MIN},
        {1, 2, 1, 2, 20, 30, INT_MAX},
        {-1, 2, -5, 1, 100, 100, 8},    // negative radii
        {INT_MAX - 1, INT_MAX - 3, INT_MAX - 2, INT_MAX - 1, 40, 60, 8},  // window ends that wrap
        {INT_MIN, 1000, 50, 1 << 30, 70, -70, 8},
        {40, 60, 45, 70, 10, 10, 5},    // windows beyond the frame
    };
    SeededEngine rng("color painting parameters");
    const auto pick = [&](std::initializer_list<int> special, int lo, int hi) {
        if (rng() % 3 == 0) return *(special.begin() + rng() % special.size());
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    std::vector<PaintingParams> cases(std::begin(fixed), std::end(fixed));
    for (int n = 0; n < 24; ++n) {
        const auto radius = [&] { return pick({0, -1, INT_MAX, INT_MAX - 1, INT_MIN, 100}, 0, 6); };
        const auto contrast = [&] { return pick({0, 100, -100, 101, -101, 99, -99}, -110, 110); };
        cases.push_back({radius(), radius(), radius(), radius(), contrast(), contrast(),
                         pick({0, 255, -1, 256, INT_MIN, INT_MAX}, -20, 280)});
    }

    const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {13, 1}, {2, 2}, {31, 17}, {40, 33}};
    std::uint32_t frameSeed = 60;
    for (auto [width, height] : sizes) {
        const Frame src = random_frame(width, height, frameSeed++);
        for (const PaintingParams& p : cases) {
            for (bool isRGB : {true, false}) {
                ASSERT_EQ(painting(src, width, height, p, isRGB),
                          reference::color_painting(src, width, height, p, isRGB))
                    << width << " x " << height << ", " << describe(p) << (isRGB ? ", RGB" : ", YUV");
            }
        }
    }
}

// ---- Calls that do nothing, and buffers shared ---------------------------

TEST(ColorPainting, EmptyFramesAndMissingBuffersWriteNothing) {
    const Frame src = random_frame(4, 4, 55);
    const struct {
        int width, height;
        bool withSrc, withDst;
    } cases[] = {{0, 4, true, true}, {4, 0, true, true}, {-3, 4, true, true}, {4, 4, false, true}, {4, 4, true, false}};
    for (const auto& c : cases) {
        Frame dst(src.size(), kCanary);
        Corvel fx;
        EXPECT_EQ(fx.ColorPainting(c.withSrc ? src.data() : nullptr, c.withDst ? dst.data() : nullptr, c.width,
                                   c.height, 1, 2, 1, 2, 100, 20, 10, true),
                  1);
        EXPECT_EQ(dst, Frame(src.size(), kCanary)) << c.width << " x " << c.height;
    }
}

TEST(ColorPainting, SourceMayBeTheDestination) {
    const Frame src = random_frame(12, 10, 56);
    const PaintingParams p{1, 3, 1, 2, 100, 30, 20};
    for (bool isRGB : {true, false}) {
        Frame frame = src;
        Corvel fx;
        fx.ColorPainting(frame.data(), frame.data(), 12, 10, p.edgeRadius1, p.edgeRadius2, p.lineRadius,
                         p.colorRadius, p.edgeContrast, p.lineContrast, p.colorLevel, isRGB);
        EXPECT_EQ(frame, painting(src, 12, 10, p, isRGB)) << isRGB;
    }
}

}  // namespace
}  // namespace corvel::testing
