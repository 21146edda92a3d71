// Abstractionism: its three rules on cases worked out by hand, the effect's
// behaviour at the values outside its contract, its two-output kernel run
// over many threads, and the whole effect against a plain computation of its
// chain on random frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "effects/abstractionism/abstractionism_kernels.h"
#include "interface/corvel_object.h"
#include "kernels/color_conversion.h"
#include "streams/streams.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "tests/reference_overlays/overlay_reference.h"

namespace corvel::testing {
namespace {

namespace ref = reference;
using kernels::Gather;
using kernels::Pixel;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The chain written out image by image: blur across and down, quantise,
// take the luma, emboss it along the diagonal, add the relief.
Frame reference_abstractionism(const Frame& src, int width, int height, float relief, int radius, int step,
                               bool isRGB) {
    ref::Image frame(src, width, height);
    if (!isRGB) frame = ref::yuv_to_rgb(frame);
    const ref::Image blurred = ref::box_pass(ref::box_pass(frame, radius, false), radius, true);
    ref::Image quantised(width, height);
    std::vector<Int> luma(quantised.px.size());
    for (std::size_t i = 0; i < luma.size(); ++i) {
        auto& q = quantised.px[i];
        for (int c = 0; c < 3; ++c) q[c] = (blurred.px[i][c] / Int(step)) * Int(step);
        q[3] = 0;
        luma[i] = (Int(1053) * q[2] + Int(2064) * q[1] + Int(401) * q[0] + 67584) >> 12;
    }
    auto luma_at = [&](int x, int y) {
        return luma[std::size_t(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
    };
    ref::Image out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Int emboss = 128;
            if (x >= 1 && x <= width - 2 && y >= 1 && y <= height - 2)
                emboss = clamp((luma_at(x - 1, y + 1) & 255) - (luma_at(x + 1, y - 1) & 255) + 128, 0, 255);
            const Int offset = to_int(to_float(emboss - 128) * relief);
            for (int c = 0; c < 3; ++c) out.at(x, y)[c] = clamp(quantised.at(x, y)[c] + offset, 0, 255);
            out.at(x, y)[3] = 0;
        }
    }
    if (!isRGB) out = ref::rgb_to_yuv(out);
    return out.frame();
}

Frame abstractionism(const Frame& src, int width, int height, float relief, int radius, int step,
                     unsigned char isRGB) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.Abstractionism(src.data(), dst.data(), width, height, relief, radius, step, isRGB), 1);
    return dst;
}

// The frame in the layout of isRGB: RGB as it stands, YUV converted.
Frame in_layout(const Frame& rgb, unsigned char isRGB) {
    return isRGB == 1 ? rgb : convert(rgb, kernels::rgb_to_yuv);
}

TEST(Abstractionism, QuantisationTruncatesToAMultipleOfTheStep) {
    struct Case {
        int b, g, r, step;
        int qb, qg, qr, luma;
    };
    const Case cases[] = {
        {10, 200, 130, 64, 0, 192, 128, 146},
        {10, 200, 130, 1, 10, 200, 130, 151},     // step 1 keeps the colour
        {10, 200, 130, 7, 7, 196, 126, 148},
        {63, 64, 65, 64, 0, 64, 64, 65},
        {255, 255, 255, 255, 255, 255, 255, 235},
        {255, 255, 255, 128, 128, 128, 128, 126},
        {10, 200, 130, 256, 0, 0, 0, 16},         // a step beyond 255 gives black
        {10, 200, 130, INT_MAX, 0, 0, 0, 16},
        {10, 200, 130, 0, 0, 0, 0, 16},           // x / 0 = 0
        {10, 200, 130, -64, 0, 192, 128, 146},    // a negative step acts like its magnitude
        {10, 200, 130, -1, 10, 200, 130, 151},
        {10, 200, 130, INT_MIN, 0, 0, 0, 16},
    };
    for (const Case& k : cases) {
        Pixel colour{{1, 2, 3, 4}};
        Int luma = INT_MAX;
        effects::quantize({{std::uint8_t(k.b), std::uint8_t(k.g), std::uint8_t(k.r), 99}}, colour, luma, 5, 5,
                          k.step);
        EXPECT_EQ(colour, (Pixel{{std::uint8_t(k.qb), std::uint8_t(k.qg), std::uint8_t(k.qr), 0}}))
            << k.b << "," << k.g << "," << k.r << " step " << k.step;
        EXPECT_EQ(luma, Int(k.luma)) << k.b << "," << k.g << "," << k.r << " step " << k.step;
    }
}

// The centre of a 3 x 3 luma image reads its down-left and up-right
// neighbours, by their low bytes.
TEST(Abstractionism, EmbossComparesTheDiagonalNeighbours) {
    struct Case {
        std::int32_t downLeft, upRight, expected;
    };
    const Case cases[] = {
        {100, 100, 128}, {227, 100, 255},       // +127 gives 255
        {228, 100, 255}, {0, 127, 1},           {0, 128, 0},  // -128 gives 0
        {0, 200, 0},     {130, 125, 133},       {256 + 100, 512 + 90, 138},
        {-1, 0, 255},    {0x7FFFFF00 + 5, 5, 128},
    };
    std::mt19937 rng(3);
    for (const Case& k : cases) {
        std::vector<std::int32_t> luma(9);
        for (auto& v : luma) v = std::int32_t(rng());
        luma[6] = k.downLeft;
        luma[2] = k.upRight;
        Int out = -5;
        effects::emboss({1, 1}, Gather<Int>(harness::gather_2d(luma, 3, 3)), out, 3, 3, 2, -2);
        EXPECT_EQ(out, Int(k.expected)) << k.downLeft << " " << k.upRight;
    }
}

// Every pixel of the outermost rows and columns (of the frame the constants
// describe) is flat.
TEST(Abstractionism, EmbossBorderIsFlat) {
    std::vector<std::int32_t> luma(6 * 5);
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = std::int32_t(i % 2 == 0 ? 255 : 0);
    const Gather<Int> image(harness::gather_2d(luma, 6, 5));
    const std::int32_t sizes[][2] = {{6, 5}, {4, 3}, {2, 5}, {6, 2}, {1, 1}};
    for (const auto& size : sizes) {
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                if (x >= 1 && x <= size[0] - 2 && y >= 1 && y <= size[1] - 2) continue;
                Int out = 0;
                effects::emboss({x, y}, image, out, size[0], size[1], 0, 0);
                EXPECT_EQ(out, Int(128)) << "(" << x << ", " << y << ") of " << size[0] << "x" << size[1];
            }
        }
    }
}

TEST(Abstractionism, ReliefMovesEachChannelAlikeAndClamps) {
    struct Case {
        std::int32_t emboss;
        float strength;
        int in[3], out[3];
    };
    const Case cases[] = {
        {129, 0.5f, {10, 20, 30}, {10, 20, 30}},      // 0.5 truncates to 0
        {126, 0.5f, {10, 20, 30}, {9, 19, 29}},       // -1
        {228, 1.0f, {200, 100, 0}, {255, 200, 100}},  // +100, 200 clamps at 255
        {78, 1.0f, {30, 100, 50}, {0, 50, 0}},        // -50, 30 clamps at 0
        {0, -1.0f, {10, 20, 30}, {138, 148, 158}},
        {255, -2.0f, {255, 254, 10}, {1, 0, 0}},
        {200 + 0x12345600, 1.0f, {0, 100, 183}, {72, 172, 255}},  // the low byte counts
        {128, 0.0f, {1, 2, 3}, {1, 2, 3}},
        {0, 16777216.0f, {255, 0, 9}, {0, 0, 0}},     // -128 x 2^24 = INT_MIN
        {255, 16777216.0f, {0, 9, 255}, {255, 255, 255}},
        // Out of the int range, or NaN, the offset converts to INT_MIN.
        {128, 1e30f, {10, 20, 30}, {10, 20, 30}},     // 0 x 1e30 = 0
        {129, 1e30f, {10, 20, 30}, {0, 0, 0}},
        {129, -1e30f, {10, 20, 30}, {0, 0, 0}},
        {128, kInfinity, {10, 20, 30}, {0, 0, 0}},    // 0 x infinity is NaN
        {200, kInfinity, {10, 20, 30}, {0, 0, 0}},
        {128, kNaN, {10, 20, 30}, {0, 0, 0}},
        // An offset of 2^31 - 128 added to 128 or more wraps in 32 bits.
        {129, 2147483520.0f, {200, 100, 127}, {0, 255, 255}},
    };
    for (const Case& k : cases) {
        Pixel out{{7, 7, 7, 7}};
        effects::relief_blend(k.emboss, {{std::uint8_t(k.in[0]), std::uint8_t(k.in[1]), std::uint8_t(k.in[2]), 40}},
                              out, 3, 3, k.strength);
        EXPECT_EQ(out, (Pixel{{std::uint8_t(k.out[0]), std::uint8_t(k.out[1]), std::uint8_t(k.out[2]), 0}}))
            << "emboss " << k.emboss << " strength " << k.strength;
    }
}

// The quantisation writes two outputs; on a frame the runtime splits over
// threads, every element of both is the rule's, whatever they held before.
TEST(Abstractionism, QuantisationWritesBothOutputsInEveryRange) {
    constexpr int kWidth = 301, kHeight = 230;
    const Frame src = random_frame(kWidth, kHeight, 31);
    streams::Stream in = streams::create_image_stream(kWidth, kHeight);
    streams::Stream colour = streams::create_image_stream(kWidth, kHeight);
    streams::Stream luma = streams::create_int_stream(2, kWidth, kHeight);
    in.read(src.data());
    const Frame garbage = random_frame(kWidth, kHeight, 32);
    colour.read(garbage.data());
    luma.read(garbage.data());
    for (int step : {48, -5}) {
        effects::Abstractionism_Kernel_Quantization_And_Blur(in, colour, luma, kWidth, kHeight, step);
        Frame colours(src.size()), lumas(src.size());
        colour.write(colours.data());
        luma.write(lumas.data());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < src.size(); ++i) {
            int q[3];
            for (int c = 0; c < 3; ++c) q[c] = channel(src[i], c) / std::abs(step) * std::abs(step);
            wrong += colours[i] != pack(q[0], q[1], q[2]);
            wrong += lumas[i] != std::uint32_t((1053 * q[2] + 2064 * q[1] + 401 * q[0] + 67584) >> 12);
        }
        EXPECT_EQ(wrong, 0u) << "step " << step;
    }
}

// A step of 0 (or beyond 255) quantises every channel to 0: a black, flat
// frame without relief.
TEST(Abstractionism, StepOfZeroGivesBlack) {
    const Frame src = random_frame(9, 7, 21);
    for (int step : {0, 256, 1000, INT_MAX, INT_MIN, -256})
        for (unsigned char isRGB : {1, 0})
            EXPECT_EQ(abstractionism(src, 9, 7, 3.0f, 1, step, isRGB), in_layout(Frame(src.size(), 0), isRGB))
                << "step " << step << " isRGB " << int(isRGB);
}

TEST(Abstractionism, NegativeStepActsLikeItsMagnitude) {
    const Frame src = random_frame(13, 10, 22);
    for (int step : {1, 5, 64, 200, 255})
        for (unsigned char isRGB : {1, 0})
            EXPECT_EQ(abstractionism(src, 13, 10, 1.5f, 2, -step, isRGB),
                      abstractionism(src, 13, 10, 1.5f, 2, step, isRGB))
                << "step " << step << " isRGB " << int(isRGB);
}

// A NaN or infinite strength makes every offset INT_MIN, flat pixels
// included (0 x infinity is NaN): every channel is 0.
TEST(Abstractionism, NanOrInfiniteReliefGivesBlack) {
    const Frame src = random_frame(11, 8, 23);
    for (float relief : {kNaN, kInfinity, -kInfinity})
        for (unsigned char isRGB : {1, 0})
            EXPECT_EQ(abstractionism(src, 11, 8, relief, 1, 32, isRGB), in_layout(Frame(src.size(), 0), isRGB))
                << "relief " << relief << " isRGB " << int(isRGB);
}

// The outermost rows and columns, and so every pixel of a frame below three
// pixels, get no relief: they are the quantised blurred frame that a
// strength of 0 gives.
TEST(Abstractionism, BorderGetsNoRelief) {
    const int sizes[][2] = {{1, 1}, {2, 6}, {6, 2}, {1, 9}, {12, 9}};
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        const Frame src = random_frame(width, height, 24);
        for (unsigned char isRGB : {1, 0}) {
            const Frame flat = abstractionism(src, width, height, 0.0f, 1, 40, isRGB);
            const Frame relief = abstractionism(src, width, height, 4.0f, 1, 40, isRGB);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (x == 0 || y == 0 || x == width - 1 || y == height - 1) {
                        EXPECT_EQ(relief[y * width + x], flat[y * width + x])
                            << "(" << x << ", " << y << ") of " << width << "x" << height;
                    }
                }
            }
        }
    }
}

TEST(Abstractionism, NothingToDoWritesNothing) {
    Corvel fx;
    expect_empty_calls_write_nothing([&](const unsigned int* src, unsigned int* dst, int width, int height) {
        return fx.Abstractionism(src, dst, width, height, 1.0f, 1, 16, 1);
    });
}

// The whole effect against the plain chain on random frames, RGB (1) and
// YUV (0 and any other value), also in place: sizes from one pixel to
// frames split over several threads, and parameters inside and outside the
// contract.
TEST(Abstractionism, MatchesThePlainChainOnRandomFrames) {
    struct Parameters {
        float relief;
        int radius, step;
    };
    const Parameters parameters[] = {
        {1.5f, 2, 32},   {0.0f, 0, 1},      {-2.25f, 3, 17},      {0.5f, 1, 255},      {7.0f, 0, 300},
        {3.0f, 1, 0},    {1.0f, 2, -40},    {1.0f, 1, INT_MIN},   {1e30f, 1, 24},      {-1e9f, 2, 24},
        {kNaN, 1, 24},   {kInfinity, 1, 8}, {2147483520.0f, 0, 5}, {1.0f, -1, 16},     {2.0f, INT_MAX, 16},
        {2.0f, INT_MAX - 2, 16}, {2.0f, INT_MIN, 16}, {1.25f, 1000, 20},
    };
    const int sizes[][2] = {{1, 1}, {3, 3}, {2, 9}, {19, 13}, {64, 40}, {260, 140}};
    std::uint32_t seed = 200;
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        const Frame src = random_frame(width, height, ++seed);
        for (const Parameters& p : parameters) {
            if (width * height > 10000 && p.step != 32 && p.step != -40) continue;
            for (unsigned char isRGB : {1, 0, 2}) {
                SCOPED_TRACE(::testing::Message() << width << "x" << height << " relief " << p.relief << " radius "
                                                  << p.radius << " step " << p.step << " isRGB " << int(isRGB));
                const Frame expected =
                    reference_abstractionism(src, width, height, p.relief, p.radius, p.step, isRGB == 1);
                EXPECT_EQ(abstractionism(src, width, height, p.relief, p.radius, p.step, isRGB), expected);
                Frame frame = src;
                Corvel fx;
                fx.Abstractionism(frame.data(), frame.data(), width, height, p.relief, p.radius, p.step, isRGB);
                EXPECT_EQ(frame, expected) << "in place";
            }
        }
    }
}

// The row bodies of the quantisation and the blend against the plain walk
// of their rules, on runs of any length, with steps and strengths inside and
// outside the contract and inputs whose upper bytes are set. The first shape
// holds every channel value in every channel.
TEST(Abstractionism, RowBodiesComputeWhatTheRulesCompute) {
    using effects::Abstractionism_Kernel_Blend;
    using effects::Abstractionism_Kernel_Quantization_And_Blur;
    SeededEngine rng("abstractionism bodies");
    const std::int32_t steps[] = {1, 2, 3, 7, 48, 254, 255, 256, 0, -1, -33, INT_MIN, INT_MAX, std::int32_t(rng())};
    const float strengths[] = {0.0f, 0.5f, -1.75f, 3.0f, 1e30f, -1e30f, kNaN, kInfinity, 2147483520.0f,
                               16777216.0f, std::uniform_real_distribution<float>(-20.0f, 20.0f)(rng)};
    const std::size_t shapes[][2] = {{256, 3}, {37, 29}, {50, 1}, {1, 13}, {1, 1}, {2, 2}, {300, 3}};
    const std::int32_t width = std::int32_t(rng()), height = -1;  // not read
    for (const auto& shape : shapes) {
        const std::size_t cols = shape[0], rows = shape[1], n = cols * rows;
        Frame a = harness::garbage(rng, n);
        const Frame b = harness::garbage(rng, n);
        if (cols == 256)
            for (std::size_t i = 0; i < n; ++i) a[i] = (a[i] & 0xFF000000u) | std::uint32_t(i % 256) * 0x010101u;
        for (std::int32_t step : steps) {
            const auto quantize = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                std::pair<Frame, Frame> out{harness::garbage(rng, n), harness::garbage(rng, n)};
                const brt::Argument args[] = {harness::stream_argument(a), harness::output_argument(out.first),
                                              harness::output_argument(out.second), harness::constant_argument(width),
                                              harness::constant_argument(height), harness::constant_argument(step)};
                harness::run_in_ranges(body, args, n, cols, cuts);
                return out;
            };
            harness::expect_body_matches_rule(Abstractionism_Kernel_Quantization_And_Blur.kBody,
                                              Abstractionism_Kernel_Quantization_And_Blur.kRuleBody, rng, cols, rows,
                                              quantize, "quantisation, step " + std::to_string(step));
        }
        for (float strength : strengths) {
            const auto blend = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                Frame out = harness::garbage(rng, n);
                const brt::Argument args[] = {harness::stream_argument(a), harness::stream_argument(b),
                                              harness::output_argument(out), harness::constant_argument(width),
                                              harness::constant_argument(height), harness::constant_argument(strength)};
                harness::run_in_ranges(body, args, n, cols, cuts);
                return out;
            };
            harness::expect_body_matches_rule(Abstractionism_Kernel_Blend.kBody, Abstractionism_Kernel_Blend.kRuleBody,
                                              rng, cols, rows, blend, "blend, strength " + std::to_string(strength));
        }
    }
}

// The emboss body on lumas of 8 and of 32 bits, with luma streams, outputs
// and constants that disagree in size, so that reads clamp and borders lie
// anywhere.
TEST(Abstractionism, EmbossRowBodyComputesWhatTheRuleComputes) {
    using effects::Abstractionism_Kernel_EmBoss;
    SeededEngine rng("emboss body");
    // (luma cols, rows, output cols, rows, width, height)
    const int shapes[][6] = {{41, 17, 41, 17, 41, 17}, {64, 1, 64, 1, 64, 1},   {1, 30, 1, 30, 1, 30},
                             {1, 1, 1, 1, 1, 1},       {2, 2, 2, 2, 2, 2},       {3, 3, 3, 3, 3, 3},
                             {9, 6, 9, 6, 14, 11},     {9, 6, 9, 6, 5, 3},       {7, 5, 11, 8, 11, 8},
                             {12, 10, 6, 4, 12, 10},   {5, 4, 5, 4, 0, -2},      {0, 0, 4, 3, 4, 3},
                             {6, 5, 6, 5, INT_MAX, INT_MIN}, {6, 5, 6, 5, INT_MIN, INT_MAX}};
    for (const auto& s : shapes) {
        for (std::uint32_t mask : {0xFFu, 0xFFFFFFFFu}) {
            Frame luma = harness::garbage(rng, std::size_t(s[0]) * s[1]);
            for (auto& l : luma) l &= mask;
            const std::int32_t constants[] = {s[4], s[5], std::int32_t(rng()), std::int32_t(rng())};
            const std::size_t cols = std::size_t(s[2]), rows = std::size_t(s[3]);
            const auto emboss = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                Frame out = harness::garbage(rng, cols * rows);
                const brt::Argument args[] = {
                    harness::gather_argument(harness::gather_2d(luma, std::size_t(s[0]), std::size_t(s[1]))),
                    harness::output_argument(out),           harness::constant_argument(constants[0]),
                    harness::constant_argument(constants[1]), harness::constant_argument(constants[2]),
                    harness::constant_argument(constants[3])};
                harness::run_in_ranges(body, args, out.size(), cols, cuts);
                return out;
            };
            harness::expect_body_matches_rule(Abstractionism_Kernel_EmBoss.kBody,
                                              Abstractionism_Kernel_EmBoss.kRuleBody, rng, cols, rows, emboss,
                                              "luma " + std::to_string(s[0]) + "x" + std::to_string(s[1]) + ", frame " +
                                                  std::to_string(s[4]) + "x" + std::to_string(s[5]));
        }
    }
}

}  // namespace
}  // namespace corvel::testing
