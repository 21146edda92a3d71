#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/pencil_sketch2/pencil_sketch2_kernels.h"
#include "interface/corvel_object.h"
#include "runtime/runtime_control.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "tests/reference/box_reference.h"

namespace corvel::testing {
namespace {

// The three layers of one call, each a frame of 32-bit values.
struct Layers {
    Frame bright, edges, gray;
    friend bool operator==(const Layers&, const Layers&) = default;
};

Layers pencil_sketch2(const Frame& src, int width, int height, int edgeThreshold, int edgeValue, int reserved = 0) {
    Layers out{Frame(src.size(), kCanary), Frame(src.size(), kCanary), Frame(src.size(), kCanary)};
    Corvel fx;
    EXPECT_EQ(fx.PencilSketch2(src.data(), out.bright.data(), width, height, reserved, edgeThreshold, edgeValue,
                               out.edges.data(), out.gray.data()),
              1);
    return out;
}

// ---- The whole effect, computed plainly ----

int plain_luma(std::uint32_t p) {
    return (401 * channel(p, 0) + 2064 * channel(p, 1) + 1053 * channel(p, 2) + 67584) >> 12;
}

int plain_contrast(int c) {
    const int raised = 128 + (((c - 128) * 4915 + 2048) >> 12);  // an arithmetic shift rounds down
    return raised < 0 ? 0 : raised > 255 ? 255 : raised;
}

// 100 x edgeThreshold wraps in 32 bits, as every kernel integer does.
Layers plain_pencil_sketch2(const Frame& src, int width, int height, int edgeThreshold, int edgeValue) {
    Frame contrast(src.size());
    std::vector<int> luma(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
        contrast[i] = pack(plain_contrast(channel(src[i], 0)), plain_contrast(channel(src[i], 1)),
                           plain_contrast(channel(src[i], 2)));
        luma[i] = plain_luma(src[i]);
    }
    // Channel 3 of the contrast frame is 0, and so stays through the blur.
    const Frame blurred = reference::channels_box_blur(contrast, width, height, 4);
    Layers out{Frame(src.size()), Frame(src.size(), 0), Frame(src.size())};
    for (std::size_t i = 0; i < src.size(); ++i) {
        const int g = plain_luma(blurred[i]);
        const int b = std::min(g + 25, 255);
        out.gray[i] = std::uint32_t(g);
        out.bright[i] = pack(b, b, b);
    }
    auto l = [&](int x, int y) { return luma[std::size_t(y) * width + x]; };
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            const int gy = l(x - 1, y + 1) + l(x, y + 1) + l(x + 1, y + 1) - l(x - 1, y - 1) - l(x, y - 1) -
                           l(x + 1, y - 1);
            const int gx = l(x + 1, y - 1) + l(x + 1, y) + l(x + 1, y + 1) - l(x - 1, y - 1) - l(x - 1, y) -
                           l(x - 1, y + 1);
            const auto scaled = std::int32_t(std::uint32_t(edgeThreshold) * 100u);  // wraps as kernel ints do
            if (scaled < gx * gx + gy * gy)
                out.edges[std::size_t(y) * width + x] = std::uint32_t(std::min(edgeValue, 255));
        }
    return out;
}

// Random frames of every shape (single rows and columns, frames narrower
// than the edge operator, frames split over threads by rows and, for one
// long row, by elements), thresholds and edge values out to the int range,
// with one thread and with all.
TEST(PencilSketch2, EveryLayerIsThePlainComputation) {
    const struct {
        int width, height;
    } shapes[] = {{1, 1}, {2, 2}, {1, 9}, {9, 1}, {2, 7}, {3, 3}, {13, 11}, {64, 3}, {257, 161}, {40000, 1}};
    const struct {
        int threshold, value;
    } edges[] = {{20, 200}, {0, 255}, {5, 300}, {-1, 1}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN},
                 {21474836, -7}, {21474837, 100}, {-21474837, 0}, {2000, -1}};
    std::uint32_t seed = 600;
    for (unsigned threads : {1u, 0u}) {
        brt::setThreadLimit(threads);
        for (const auto& shape : shapes) {
            const Frame src = random_frame(shape.width, shape.height, ++seed);
            for (const auto& e : edges) {
                SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height << " threshold "
                                                  << e.threshold << " value " << e.value << " threads " << threads);
                EXPECT_EQ(pencil_sketch2(src, shape.width, shape.height, e.threshold, e.value),
                          plain_pencil_sketch2(src, shape.width, shape.height, e.threshold, e.value));
            }
        }
    }
    brt::setThreadLimit(0);
}

// A smooth frame whose squared gradients grow from about 70 to about 720
// across it, so each threshold from 0 to 8 cuts it somewhere else.
TEST(PencilSketch2, SmoothFramesMatchThePlainComputation) {
    constexpr int kWidth = 48, kHeight = 40;
    Frame src(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            src[y * kWidth + x] = pack(x * x / 9, (x + y) * 2, y * y / 7, (x * y) & 255);
    for (int threshold : {0, 1, 2, 3, 4, 5, 6, 7, 8})
        EXPECT_EQ(pencil_sketch2(src, kWidth, kHeight, threshold, 255),
                  plain_pencil_sketch2(src, kWidth, kHeight, threshold, 255))
            << threshold;
}

// ---- Rules and layers against values worked out by hand ----

// Channel 3 of the input is not a colour; the luma is that of the input.
TEST(PencilSketch2, ContrastIsRoundedAndClampedAndLumaIsTakenBeforeIt) {
    const struct {
        std::uint32_t in, contrast;
        int luma;
    } cases[] = {{pack(0, 128, 234, 0x9C), pack(0, 128, 255), 141}, {pack(200, 1, 233), pack(214, 0, 254), 96},
                 {pack(255, 255, 255, 255), pack(255, 255, 255), 235}, {pack(128, 200, 0), pack(128, 214, 0), 129},
                 {pack(0, 0, 0), pack(0, 0, 0), 16}};
    for (const auto& k : cases) {
        Int contrast = -1, luma = -1;
        effects::raise_contrast(Int(std::int32_t(k.in)), contrast, luma, 7, 9);
        EXPECT_EQ(contrast, Int(std::int32_t(k.contrast))) << std::hex << k.in;
        EXPECT_EQ(luma, Int(k.luma)) << std::hex << k.in;
    }
}

TEST(PencilSketch2, BrightnessAddsTwentyFiveUpTo255) {
    const struct {
        int gray;
        std::uint32_t bright;
    } cases[] = {{0, 0x191919}, {16, 0x292929}, {229, 0xFEFEFE}, {230, 0xFFFFFF}, {255, 0xFFFFFF}};
    for (const auto& k : cases) {
        Int out = -1;
        effects::adjust_brightness(k.gray, out);
        EXPECT_EQ(out, Int(std::int32_t(k.bright))) << k.gray;
    }
}

// A uniform frame has no edges; its gray layer is the luma of the colour
// with raised contrast, and the bright layer that plus 25, capped.
TEST(PencilSketch2, UniformFrameIsGrayWithoutEdges) {
    const struct {
        std::uint32_t colour;
        int gray, bright;
    } cases[] = {{pack(0, 0, 0), 16, 41},         {pack(255, 255, 255), 235, 255}, {pack(128, 128, 128), 126, 151},
                 {pack(0, 0, 255), 82, 107},      {pack(200, 200, 200), 200, 225}, {pack(10, 250, 90, 77), 166, 191}};
    for (const auto& k : cases) {
        const Layers out = pencil_sketch2(Frame(7 * 6, k.colour), 7, 6, -5, 255);
        EXPECT_EQ(out.gray, Frame(7 * 6, std::uint32_t(k.gray))) << std::hex << k.colour;
        EXPECT_EQ(out.bright, Frame(7 * 6, pack(k.bright, k.bright, k.bright))) << std::hex << k.colour;
    }
    // A threshold of 0 needs a gradient.
    EXPECT_EQ(pencil_sketch2(Frame(7 * 6, pack(10, 250, 90)), 7, 6, 0, 255).edges, Frame(7 * 6, 0));
}

// Columns 0 to 3 gray 100 (luma 102), columns 4 to 7 gray 112 (luma 112):
// gx = 30 at columns 3 and 4, so the squared gradient is 900 there and 0
// elsewhere. 100 x the threshold wraps in 32 bits beyond +-21474836.
TEST(PencilSketch2, EdgesAreSquaredGradientsAboveTheThreshold) {
    constexpr int kWidth = 8, kHeight = 5;
    Frame src(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) src[y * kWidth + x] = x < 4 ? pack(100, 100, 100) : pack(112, 112, 112);
    enum Marked { None, Step, Interior };
    const struct {
        int threshold;
        Marked marked;
    } cases[] = {{8, Step},
                 {9, None},
                 {0, Step},
                 {-1, Interior},
                 {INT_MIN, Step},           // 100 x -2^31 wraps to 0
                 {INT_MAX, Interior},       // wraps to -100
                 {21474836, None},          // 2147483600, the largest that does not wrap
                 {21474837, Interior},      // wraps to -2147483596
                 {-21474836, Interior},
                 {-21474837, None}};        // wraps to 2147483596
    for (const auto& k : cases) {
        Frame expected(kWidth * kHeight, 0);
        for (int y = 1; y < kHeight - 1; ++y)
            for (int x = 1; x < kWidth - 1; ++x)
                if (k.marked == Interior || (k.marked == Step && (x == 3 || x == 4))) expected[y * kWidth + x] = 77;
        EXPECT_EQ(pencil_sketch2(src, kWidth, kHeight, k.threshold, 77).edges, expected) << k.threshold;
    }
}

// With a negative threshold every pixel off the outermost rows and columns
// is an edge, whatever the frame's size; edgeValue is capped at 255 and
// written as it stands below that, negative values included.
TEST(PencilSketch2, EdgeValueMarksEveryInteriorPixelOfAnyFrame) {
    const struct {
        int width, height;
    } shapes[] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {2, 6}, {6, 2}, {3, 3}, {3, 4}, {6, 5}};
    const struct {
        int value;
        std::uint32_t written;
    } values[] = {{300, 255}, {255, 255}, {254, 254}, {0, 0}, {-7, std::uint32_t(-7)}, {INT_MAX, 255},
                  {INT_MIN, 0x80000000u}};
    for (const auto& shape : shapes)
        for (const auto& v : values) {
            const int w = shape.width, h = shape.height;
            Frame expected(std::size_t(w) * h, 0);
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) expected[std::size_t(y) * w + x] = v.written;
            EXPECT_EQ(pencil_sketch2(random_frame(w, h, 700 + w * 10 + h), w, h, -1, v.value).edges, expected)
                << w << "x" << h << " value " << v.value;
        }
}

TEST(PencilSketch2, ReservedChangesNothing) {
    const Frame src = random_frame(19, 14, 710);
    const Layers plain = pencil_sketch2(src, 19, 14, 30, 180, 0);
    for (int reserved : {1, -1, INT_MIN, INT_MAX}) EXPECT_EQ(pencil_sketch2(src, 19, 14, 30, 180, reserved), plain);
}

// The source is read whole before any layer is written, so it may be one of
// the destinations.
TEST(PencilSketch2, SourceMayBeALayersBuffer) {
    const Frame src = random_frame(17, 12, 711);
    const Layers expected = pencil_sketch2(src, 17, 12, 25, 255);
    for (Frame Layers::*shared : {&Layers::bright, &Layers::edges, &Layers::gray}) {
        Layers out{Frame(src.size(), kCanary), Frame(src.size(), kCanary), Frame(src.size(), kCanary)};
        out.*shared = src;
        Corvel fx;
        fx.PencilSketch2((out.*shared).data(), out.bright.data(), 17, 12, 0, 25, 255, out.edges.data(),
                         out.gray.data());
        EXPECT_EQ(out, expected);
    }
}

// A missing buffer or an empty frame: the call returns 1 and writes nothing.
TEST(PencilSketch2, MissingBufferOrEmptyFrameWritesNothing) {
    const Frame src = random_frame(4, 3, 712);
    const struct {
        bool src, dst, edges, gray;
        int width, height;
    } cases[] = {{false, true, true, true, 4, 3}, {true, false, true, true, 4, 3}, {true, true, false, true, 4, 3},
                 {true, true, true, false, 4, 3}, {true, true, true, true, 0, 3},  {true, true, true, true, 4, 0},
                 {true, true, true, true, -4, 3}, {true, true, true, true, 4, INT_MIN}};
    for (const auto& k : cases) {
        Layers out{Frame(12, kCanary), Frame(12, kCanary), Frame(12, kCanary)};
        Corvel fx;
        EXPECT_EQ(fx.PencilSketch2(k.src ? src.data() : nullptr, k.dst ? out.bright.data() : nullptr, k.width,
                                   k.height, 0, 10, 255, k.edges ? out.edges.data() : nullptr,
                                   k.gray ? out.gray.data() : nullptr),
                  1);
        EXPECT_EQ(out, (Layers{Frame(12, kCanary), Frame(12, kCanary), Frame(12, kCanary)}))
            << k.src << k.dst << k.edges << k.gray << " " << k.width << "x" << k.height;
    }
}

// ---- Row bodies against their rules ----

// The per-pixel kernels on random words, on runs of any length: both
// outputs of the contrast kernel, the gray and the brightness layers.
TEST(PencilSketch2, PixelRowBodiesComputeWhatTheRulesCompute) {
    using namespace effects;
    SeededEngine rng("pixel bodies");
    const std::size_t shapes[][2] = {{256, 4}, {37, 29}, {50, 1}, {1, 13}, {2, 2}, {1, 1}};
    for (const auto& shape : shapes) {
        const std::size_t cols = shape[0], rows = shape[1], n = cols * rows;
        Frame in = harness::garbage(rng, n);
        if (cols == 256)  // every channel value in every channel
            for (std::size_t i = 0; i < n; ++i) in[i] = (in[i] & 0xFF000000u) | std::uint32_t(i % 256) * 0x010101u;
        const std::int32_t width = std::int32_t(rng()), height = 0;  // not read
        const auto contrast = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
            Layers out{harness::garbage(rng, n), harness::garbage(rng, n), {}};
            const brt::Argument args[] = {harness::stream_argument(in), harness::output_argument(out.bright),
                                          harness::output_argument(out.edges), harness::constant_argument(width),
                                          harness::constant_argument(height)};
            harness::run_in_ranges(body, args, n, cols, cuts);
            return out;
        };
        const auto layer = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
            Frame out = harness::garbage(rng, n);
            const brt::Argument args[] = {harness::stream_argument(in), harness::output_argument(out)};
            harness::run_in_ranges(body, args, n, cols, cuts);
            return out;
        };
        harness::expect_body_matches_rule(PencilSketch2_Kernel_AdjustContrast.kBody,
                                          PencilSketch2_Kernel_AdjustContrast.kRuleBody, rng, cols, rows, contrast,
                                          "contrast");
        harness::expect_body_matches_rule(PencilSketch2_Kernel_Gray.kBody, PencilSketch2_Kernel_Gray.kRuleBody, rng,
                                          cols, rows, layer, "gray");
        harness::expect_body_matches_rule(PencilSketch2_Kernel_AdjustBrightness.kBody,
                                          PencilSketch2_Kernel_AdjustBrightness.kRuleBody, rng, cols, rows, layer,
                                          "brightness");
    }
}

// The edge body on lumas of 2 bits (gradients tie with the threshold), 8
// bits (thresholds decide) and 32 bits (gradients wrap), with luma streams, outputs and constants that disagree
// in size.
TEST(PencilSketch2, EdgeRowBodyComputesWhatTheRuleComputes) {
    using effects::PencilSketch2_Kernel_GetLayerEdge;
    SeededEngine rng("edge body");
    // (luma cols, rows, output cols, rows, width, height)
    const int shapes[][6] = {{23, 17, 23, 17, 23, 17}, {64, 1, 64, 1, 64, 1}, {1, 30, 1, 30, 1, 30},
                             {1, 1, 1, 1, 1, 1},       {2, 2, 2, 2, 2, 2},    {3, 3, 3, 3, 3, 3},
                             {9, 6, 9, 6, 14, 11},     {9, 6, 9, 6, 5, 3},    {7, 5, 11, 8, 11, 8},
                             {12, 10, 6, 4, 12, 10},   {5, 4, 5, 4, 0, -2},   {0, 0, 4, 3, 4, 3},
                             {6, 5, 6, 5, INT_MAX, INT_MIN}, {6, 5, 6, 5, INT_MIN, INT_MAX}};
    const struct {
        int threshold, value;
    } edges[] = {{20, 255}, {0, 7}, {-1, 300}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {2000, -3}};
    for (const auto& s : shapes)
        for (const auto& e : edges)
            for (std::uint32_t mask : {0x3u, 0xFFu, 0xFFFFFFFFu}) {
                Frame luma = harness::garbage(rng, std::size_t(s[0]) * s[1]);
                for (auto& l : luma) l &= mask;
                const std::int32_t constants[] = {e.threshold, e.value, s[4], s[5]};
                const std::size_t cols = std::size_t(s[2]), rows = std::size_t(s[3]);
                const auto edge = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                    Frame out = harness::garbage(rng, cols * rows);
                    const brt::Argument args[] = {
                        harness::gather_argument(harness::gather_2d(luma, std::size_t(s[0]), std::size_t(s[1]))),
                        harness::output_argument(out), harness::constant_argument(constants[0]),
                        harness::constant_argument(constants[1]), harness::constant_argument(constants[2]),
                        harness::constant_argument(constants[3])};
                    harness::run_in_ranges(body, args, out.size(), cols, cuts);
                    return out;
                };
                std::ostringstream what;
                what << "luma " << s[0] << "x" << s[1] << ", frame " << s[4] << "x" << s[5] << ", threshold "
                     << e.threshold << ", value " << e.value << ", mask " << std::hex << mask;
                harness::expect_body_matches_rule(PencilSketch2_Kernel_GetLayerEdge.kBody,
                                                  PencilSketch2_Kernel_GetLayerEdge.kRuleBody, rng, cols, rows, edge,
                                                  what.str());
            }
}

}  // namespace
}  // namespace corvel::testing
