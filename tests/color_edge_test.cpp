// ColorEdge: the gradient rule on cases worked out by hand, the whole effect
// on frames whose edges are known, and the effect against a plain
// computation of its chain on random frames.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "effects/color_edge/color_edge_kernels.h"
#include "interface/corvel_object.h"
#include "kernels/color_conversion.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "tests/reference_overlays/overlay_reference.h"

namespace corvel::testing {
namespace {

namespace ref = reference;
using kernels::Gather;
using kernels::Pixel;

constexpr std::uint32_t kBorder = 0x00010101;  // (1, 1, 1, 0)

// The chain written out image by image: blur across, blur down, then per
// colour channel the length of the unhalved central differences.
Frame reference_color_edge(const Frame& src, int width, int height, int radius, bool isRGB) {
    ref::Image frame(src, width, height);
    if (!isRGB) frame = ref::yuv_to_rgb(frame);
    const ref::Image blurred = ref::box_pass(ref::box_pass(frame, radius, false), radius, true);
    ref::Image edges(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto& out = edges.at(x, y);
            if (x < 1 || x > width - 2 || y < 1 || y > height - 2) {
                out = {1, 1, 1, 0};
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const int gx = (blurred.at(x + 1, y)[c] - blurred.at(x - 1, y)[c]).value();
                const int gy = (blurred.at(x, y + 1)[c] - blurred.at(x, y - 1)[c]).value();
                const float m = std::sqrt(float(gx) * float(gx) + float(gy) * float(gy));
                out[c] = m > 255.0f ? 255 : static_cast<int>(m);
            }
            out[3] = 0;
        }
    }
    if (!isRGB) edges = ref::rgb_to_yuv(edges);
    return edges.frame();
}

Frame color_edge(const Frame& src, int width, int height, int radius, unsigned char isRGB) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.ColorEdge(src.data(), dst.data(), width, height, radius, isRGB), 1);
    return dst;
}

// Runs a CPU body of ColorEdge_Kernel_Sub on `in` (cols x rows) into an
// output of outCols x outRows, in the ranges between `cuts`.
Frame run_sub(brook::CpuBody body, const Frame& in, std::size_t cols, std::size_t rows, std::size_t outCols,
              std::size_t outRows, std::int32_t width, std::int32_t height, const std::vector<std::size_t>& cuts) {
    Frame out(outCols * outRows, kCanary);
    const brt::Argument args[] = {harness::gather_argument(harness::gather_2d(in, cols, rows)),
                                  harness::output_argument(out), harness::constant_argument(width),
                                  harness::constant_argument(height)};
    harness::run_in_ranges(body, args, out.size(), outCols, cuts);
    return out;
}

// The centre pixel of a 3 x 3 frame whose four neighbours of it hold, in one
// channel, left, right, up and down; the other channels are flat.
TEST(ColorEdge, GradientIsTheUnhalvedCentralDifference) {
    struct Case {
        int left, right, up, down, expected;
    };
    const Case cases[] = {
        {50, 50, 50, 50, 0},
        {0, 128, 7, 7, 128},     // a step of 128 in one direction gives 128, not 255
        {128, 0, 0, 0, 128},     // the sign does not matter
        {9, 9, 200, 72, 128},    // nor the direction
        {0, 127, 0, 0, 127},
        {0, 255, 0, 0, 255},
        {255, 0, 90, 90, 255},
        {10, 13, 20, 24, 5},     // 3, 4, 5
        {0, 1, 0, 1, 1},         // 1.414 truncates
        {0, 128, 0, 128, 181},   // 181.02
        {0, 180, 0, 180, 254},   // 254.56
        {0, 181, 0, 181, 255},   // 255.97, through the cap
        {0, 255, 255, 0, 255},   // 360.62, capped
    };
    std::mt19937 rng(7);
    for (const Case& k : cases) {
        for (int c = 0; c < 3; ++c) {
            Frame in(9);
            for (auto& p : in) p = pack(60, 60, 60, rng() & 255);
            in[4] = rng();  // the centre itself is not read
            auto set = [&](int i, int v) { in[i] = (in[i] & ~(0xFFu << (8 * c))) | std::uint32_t(v) << (8 * c); };
            set(3, k.left);
            set(5, k.right);
            set(1, k.up);
            set(7, k.down);
            const Gather<Pixel> image(harness::gather_2d(in, 3, 3));
            Pixel out{{9, 9, 9, 9}};
            effects::color_edge({1, 1}, image, out, 3, 3);
            Pixel expected{{0, 0, 0, 0}};
            expected[c] = std::uint8_t(k.expected);
            EXPECT_EQ(out, expected) << k.left << " " << k.right << " " << k.up << " " << k.down << " channel " << c;
        }
    }
}

// The border is the outermost rows and columns of the frame the constants
// describe, whatever the stream's size; reads beyond the stream clamp. The
// test is in wrapping arithmetic: for a width of INT_MIN, width - 2 is
// INT_MAX - 1, so every column but the first is interior. The
// stream is 6 x 5 with value 40 x column in every channel, so an interior
// pixel reads a difference of 80 across (40 where the right read clamps).
TEST(ColorEdge, BorderComesFromTheConstants) {
    Frame in(30);
    for (int i = 0; i < 30; ++i) in[i] = pack(40 * (i % 6), 40 * (i % 6), 40 * (i % 6), 200);
    struct Case {
        std::int32_t width, height;
        int lastColumn, lastRow;  // interior: columns 1..lastColumn, rows 1..lastRow
    };
    const Case cases[] = {{6, 5, 4, 3}, {4, 3, 2, 1}, {7, 9, 5, 4}, {2, 5, 0, 0},
                          {6, 2, 0, 0}, {0, 0, 0, 0}, {-4, 5, 0, 0}, {INT_MIN, INT_MAX, 5, 4}};
    for (const Case& k : cases) {
        Frame expected(30);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const bool interior = x >= 1 && x <= k.lastColumn && y >= 1 && y <= k.lastRow;
                const int d = x == 5 ? 40 : 80;
                expected[y * 6 + x] = interior ? pack(d, d, d) : kBorder;
            }
        }
        using effects::ColorEdge_Kernel_Sub;
        for (brook::CpuBody body : {ColorEdge_Kernel_Sub.kRuleBody, ColorEdge_Kernel_Sub.kBody})
            EXPECT_EQ(run_sub(body, in, 6, 5, 6, 5, k.width, k.height, {}), expected) << k.width << "x" << k.height;
    }
}

// A step between columns k - 1 and k (or rows) with blur radius 0 lights the
// two columns (rows) beside it in the stepped channel, by the step's size.
TEST(ColorEdge, StepLightsTheTwoLinesBesideIt) {
    constexpr int kWidth = 9, kHeight = 7, kStep = 4;
    struct Case {
        int low, high, expected;
    };
    const Case cases[] = {{0, 255, 255}, {255, 0, 255}, {0, 128, 128}, {200, 72, 128}, {0, 127, 127}, {30, 31, 1}};
    for (const Case& k : cases) {
        for (bool vertical : {true, false}) {
            for (int c = 0; c < 3; ++c) {
                Frame src(kWidth * kHeight), expected(kWidth * kHeight);
                for (int y = 0; y < kHeight; ++y) {
                    for (int x = 0; x < kWidth; ++x) {
                        const int at = vertical ? x : y;
                        int value[3] = {90, 90, 90};
                        value[c] = at < kStep ? k.low : k.high;
                        src[y * kWidth + x] = pack(value[0], value[1], value[2], 255);
                        int lit[3] = {0, 0, 0};
                        if (at == kStep - 1 || at == kStep) lit[c] = k.expected;
                        const bool border = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
                        expected[y * kWidth + x] = border ? kBorder : pack(lit[0], lit[1], lit[2]);
                    }
                }
                EXPECT_EQ(color_edge(src, kWidth, kHeight, 0, 1), expected)
                    << k.low << " to " << k.high << (vertical ? " across" : " down") << " channel " << c;
            }
        }
    }
}

// Flat areas are black, channel 3 included, whatever the blur.
TEST(ColorEdge, UniformFrameIsBlackInsideItsBorder) {
    const Frame src(8 * 6, pack(17, 140, 230, 77));
    Frame expected(8 * 6, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            if (x == 0 || y == 0 || x == 7 || y == 5) expected[y * 8 + x] = kBorder;
    for (int radius : {0, 2, 50, -3})
        EXPECT_EQ(color_edge(src, 8, 6, radius, 1), expected) << "radius " << radius;
}

// Frames narrower or lower than 3 pixels are all border; YUV frames get
// the border colour converted.
TEST(ColorEdge, FramesBelowThreePixelsAreAllBorder) {
    const int sizes[][2] = {{1, 1}, {2, 7}, {7, 2}, {1, 5}, {5, 1}, {2, 2}};
    const kernels::Channels border = kernels::rgb_to_yuv({1, 1, 1});
    const std::uint32_t yuvBorder = pack(border.c0.value(), border.c1.value(), border.c2.value());
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        const Frame src = random_frame(width, height, 11);
        EXPECT_EQ(color_edge(src, width, height, 1, 1), Frame(src.size(), kBorder)) << width << "x" << height;
        EXPECT_EQ(color_edge(src, width, height, 1, 0), Frame(src.size(), yuvBorder)) << width << "x" << height;
    }
}

TEST(ColorEdge, NothingToDoWritesNothing) {
    Corvel fx;
    expect_empty_calls_write_nothing([&](const unsigned int* src, unsigned int* dst, int width, int height) {
        return fx.ColorEdge(src, dst, width, height, 1, 1);
    });
}

// The whole effect against the plain chain: sizes from one pixel to frames
// split over several threads, radii from none to ones whose windows wrap or
// are empty, RGB (1) and YUV (0 and any other value), also in place.
TEST(ColorEdge, MatchesThePlainChainOnRandomFrames) {
    const int sizes[][2] = {{1, 1}, {3, 3}, {2, 9}, {17, 11}, {64, 48}, {300, 120}};
    const int radii[] = {0, 1, 3, 1000, -1, -7, INT_MAX, INT_MAX - 2, INT_MIN};
    std::uint32_t seed = 100;
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        const Frame src = random_frame(width, height, ++seed);
        for (int radius : radii) {
            if (width * height > 10000 && radius != 3 && radius != INT_MAX - 2) continue;
            for (unsigned char isRGB : {1, 0, 2}) {
                SCOPED_TRACE(::testing::Message() << width << "x" << height << " radius " << radius << " isRGB "
                                                  << int(isRGB));
                const Frame expected = reference_color_edge(src, width, height, radius, isRGB == 1);
                EXPECT_EQ(color_edge(src, width, height, radius, isRGB), expected);
                Frame frame = src;
                Corvel fx;
                fx.ColorEdge(frame.data(), frame.data(), width, height, radius, isRGB);
                EXPECT_EQ(frame, expected) << "in place";
            }
        }
    }
}

// The row body's root of the squared length against the rule's float
// length, for every pair of channel differences.
TEST(ColorEdge, IntegerRootIsTheRulesLengthForEveryDifference) {
    for (int gx = -255; gx <= 255; ++gx)
        for (int gy = -255; gy <= 255; ++gy)
            ASSERT_EQ(effects::detail::capped_root(Int(gx * gx + gy * gy)), Int(effects::gradient_length(gx, gy)))
                << gx << ", " << gy;
}

// The row body against the plain walk of the rule, on runs of any length,
// with constants that match the stream, fall short of it or exceed it, and
// outputs shaped unlike the input.
TEST(ColorEdge, RowBodyComputesWhatTheRuleComputes) {
    using effects::ColorEdge_Kernel_Sub;
    SeededEngine rng("color edge body");
    struct Shape {
        std::size_t cols, rows, outCols, outRows;
    };
    const Shape shapes[] = {{37, 29, 37, 29}, {50, 1, 50, 1}, {1, 13, 1, 13}, {1, 1, 1, 1},  {2, 2, 2, 2}, {3, 3, 3, 3},
                            {64, 3, 64, 3},   {12, 9, 10, 8}, {10, 8, 12, 9}, {9, 9, 81, 1}, {5, 4, 3, 7}};
    for (const Shape& s : shapes) {
        Frame in = harness::garbage(rng, s.cols * s.rows);
        if (s.cols == 37)  // steps of every size in every channel
            for (std::size_t i = 0; i < in.size(); i += 2) in[i] = rng() % 2 == 0 ? 0xFF000000u : 0x00FFFFFFu;
        const auto cols = std::int32_t(s.outCols), rows = std::int32_t(s.outRows);
        const std::int32_t constants[][2] = {{cols, rows}, {cols - 1, rows - 2}, {cols + 3, rows + 1}, {0, rows},
                                             {cols, -1},   {INT_MAX, INT_MAX},   {INT_MIN, INT_MIN},   {3, 3}};
        for (const auto& k : constants) {
            const auto sub = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                Frame out = harness::garbage(rng, s.outCols * s.outRows);
                const brt::Argument args[] = {harness::gather_argument(harness::gather_2d(in, s.cols, s.rows)),
                                              harness::output_argument(out), harness::constant_argument(k[0]),
                                              harness::constant_argument(k[1])};
                harness::run_in_ranges(body, args, out.size(), s.outCols, cuts);
                return out;
            };
            harness::expect_body_matches_rule(
                ColorEdge_Kernel_Sub.kBody, ColorEdge_Kernel_Sub.kRuleBody, rng, s.outCols, s.outRows, sub,
                std::to_string(s.cols) + "x" + std::to_string(s.rows) + " into " + std::to_string(s.outCols) + "x" +
                    std::to_string(s.outRows) + ", constants " + std::to_string(k[0]) + "x" + std::to_string(k[1]));
        }
    }
}

}  // namespace
}  // namespace corvel::testing
