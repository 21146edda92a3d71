// ChinesePainting: the contrast table and the tint on worked cases, and the
// whole effect bit for bit against a plain computation on random frames of
// both kinds.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "effects/chinese_painting/chinese_painting_kernels.h"
#include "interface/corvel_object.h"
#include "kernels/color_conversion.h"
#include "streams/streams.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "tests/reference/box_reference.h"

namespace corvel::testing {
namespace {

// ---- A plain computation of the effect, written apart from the library ----

std::vector<int> reference_table(Int sum, int width, int height) {
    const float mean = float(std::uint32_t(sum.value())) / float((Int(width) * height).value());
    std::vector<int> table(256);
    for (int i = 0; i < 256; ++i) {
        float v = mean + (float(i) - mean) * 1.3763819f;
        v = v > 255.0f ? 255.0f : v;
        table[i] = v >= 0.0f ? int(v) : 0;
    }
    return table;
}

int reference_tint(int a, int factor) {
    const int t = (a * factor) >> 8;
    return t <= 128 ? (510 * t) >> 8 : 255;
}

Frame reference_ink(const Frame& rgb, int width, int height, int radius) {
    std::vector<int> gray(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) gray[i] = reference::studio_luma_of(rgb[i]);
    for (int pass = 0; pass < 2; ++pass) gray = reference::gray_box_blur(gray, width, height, radius);
    Int sum = 0;
    for (int g : gray) sum += g;
    const std::vector<int> table = reference_table(sum, width, height);
    Frame out(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const int a = table[gray[i]];
        out[i] = pack(reference_tint(a, 204), reference_tint(a, 210), reference_tint(a, 215));
    }
    return out;
}

Frame reference_chinese_painting(const Frame& src, int width, int height, int radius, bool isRGB) {
    if (isRGB) return reference_ink(src, width, height, radius);
    return convert(reference_ink(convert(src, kernels::yuv_to_rgb), width, height, radius), kernels::rgb_to_yuv);
}

Frame chinese_painting(const Frame& src, int width, int height, int radius, unsigned char isRGB) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.ChinesePainting(src.data(), dst.data(), width, height, radius, isRGB), 1);
    return dst;
}

// ---- Worked cases ----

// The table kernel on its own: a sum and a pixel count give the mean.
TEST(ChinesePainting, TableStretchesAroundTheMean) {
    struct Case {
        std::int32_t sum;
        int width, height, index, entry;
    };
    const Case cases[] = {
        {30720000, 640, 480, 0, 0},      // mean 100: -37.6 clamps to 0
        {30720000, 640, 480, 100, 100},  // the mean stays
        {30720000, 640, 480, 255, 255},  // 313.3 clamps to 255
        {30720000, 640, 480, 101, 101},  // 101.38
        {12800, 10, 10, 200, 227},       // mean 128: 227.1 truncates
        {12800, 10, 10, 50, 20},         // 128 - 78 x 1.376 = 20.6
        {0, 3, 3, 1, 1},                 // mean 0: 1.376
        {0, 3, 3, 186, 255},             // 256.0: clamped
        {0, 65536, 65536, 7, 0},         // the count wraps to 0: 0 / 0 is NaN, clamped to 0
        {500, 65536, 65536, 7, 0},       // an infinite mean gives NaN too
        {-2000000000, 1000, 1000, 0, 0},    // a sum past INT_MAX, read unsigned: mean 2294.97, -863.8 clamps
        {1000000000, 1000, 1000, 255, 0},   // mean 1000: -25.4 clamps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sum " << c.sum << " over " << c.width << "x" << c.height << ", entry "
                                          << c.index);
        streams::Stream sum = streams::create_int_stream(2, 1, 1);
        streams::Stream table = streams::create_int_stream(1, 256);
        sum.read(&c.sum);
        effects::ChinesePainting_Kernel_LookUpTable(c.width, c.height, sum, table);
        std::vector<std::int32_t> entries(256);
        table.write(entries.data());
        EXPECT_EQ(entries[c.index], c.entry);
        const std::vector<int> expected = reference_table(c.sum, c.width, c.height);
        EXPECT_EQ(entries, std::vector<std::int32_t>(expected.begin(), expected.end()));
    }
}

TEST(ChinesePainting, TintSaturatesAbove128) {
    struct Case {
        int a, r, g, b;
    };
    const Case cases[] = {
        {255, 255, 255, 255},  // t = 214, 209, 203
        {100, 165, 163, 157},  // t = 83, 82, 79
        {154, 255, 251, 243},  // t = 129, 126, 122: red saturates
        {153, 255, 249, 241},  // t = 128 for red: 510 x 128 >> 8 = 255
        {0, 0, 0, 0},
        {1, 0, 0, 0},          // t = 0
        {2, 1, 1, 1},          // t = 1
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> table(256, 0);
        table[77] = c.a;
        const brt::GatherRecord record = harness::gather_1d(table);
        kernels::Pixel out{{9, 9, 9, 9}};
        effects::chinese_painting_tint(kernels::Pixel{{77, 1, 2, 3}}, kernels::Gather<Int>(record), out);
        EXPECT_EQ(out, (kernels::Pixel{{std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r), 0}})) << c.a;
    }
}

// Gray 98 everywhere has luma 100 (also after blurring), the mean 100, and
// T[100] = 100: every pixel is (R, G, B) = (165, 163, 157).
TEST(ChinesePainting, UniformGrayFrame) {
    const int w = 640, h = 480;
    for (int radius : {0, 3, 1000})
        EXPECT_EQ(chinese_painting(Frame(w * h, pack(98, 98, 98, 50)), w, h, radius, 1),
                  Frame(w * h, pack(157, 163, 165)))
            << radius;
}

// Each row: the effect against the plain computation, on frames of every
// width and height from 1 up and radii in and outside the contract.
TEST(ChinesePainting, SmallFramesAndEveryRadius) {
    const int radii[] = {0, 1, 2, 5, 1000, -1, -5, INT_MAX, INT_MAX - 1, INT_MIN};
    const int sizes[][2] = {{1, 1}, {1, 6}, {7, 1}, {2, 2}, {2, 5}, {3, 2}, {40, 31}, {150, 3}};
    std::uint32_t seed = 200;
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const Frame src = random_frame(w, h, ++seed);
        for (int radius : radii) {
            for (unsigned char isRGB : {1, 0, 2}) {
                SCOPED_TRACE(::testing::Message() << w << "x" << h << ", radius " << radius << ", isRGB "
                                                  << int(isRGB));
                EXPECT_EQ(chinese_painting(src, w, h, radius, isRGB),
                          reference_chinese_painting(src, w, h, radius, isRGB == 1));
            }
        }
    }
}

TEST(ChinesePainting, RandomFramesMatchThePlainComputation) {
    SeededEngine rng("chinese painting");
    for (int n = 0; n < 40; ++n) {
        // The first frame is large enough for the runtime to split its kernels.
        const int w = n == 0 ? 320 : 1 + int(rng() % 90), h = n == 0 ? 200 : 1 + int(rng() % 70);
        Frame src = random_frame(w, h, rng());
        if (n % 2 == 0) {  // dark or bright frames, so the mean moves
            const int base = int(rng() % 200), spread = 1 + int(rng() % 56);
            for (auto& p : src) {
                const int v = base + int(rng() % spread);
                p = pack(v, v + int(rng() % 3), v, int(rng() % 256));
            }
        }
        const int radius = int(rng() % 12);
        const unsigned char isRGB = (n / 2) % 2 == 0 ? 1 : 0;
        EXPECT_EQ(chinese_painting(src, w, h, radius, isRGB), reference_chinese_painting(src, w, h, radius, isRGB == 1))
            << w << "x" << h << ", radius " << radius << ", isRGB " << int(isRGB);
    }
}

TEST(ChinesePainting, NoFrameOrNoBufferWritesNothing) {
    Corvel fx;
    expect_empty_calls_write_nothing([&](const unsigned int* src, unsigned int* dst, int width, int height) {
        return fx.ChinesePainting(src, dst, width, height, 2, 1);
    });
}

TEST(ChinesePainting, SourceMayBeTheDestination) {
    const Frame src = random_frame(13, 8, 10);
    for (unsigned char isRGB : {1, 0}) {
        Frame frame = src;
        Corvel fx;
        fx.ChinesePainting(frame.data(), frame.data(), 13, 8, 2, isRGB);
        EXPECT_EQ(frame, chinese_painting(src, 13, 8, 2, isRGB)) << int(isRGB);
    }
}

// ---- Row bodies against their rules ----

// The gray and tint bodies on random pixels whose upper bytes are set, the
// tint with tables of random 32-bit entries shorter and longer than 256 (the
// gather clamps) or empty; the sum, on a running accumulator carried over
// the ranges, from a random start.
TEST(ChinesePainting, RowBodiesComputeWhatTheRulesCompute) {
    using namespace effects;
    SeededEngine rng("chinese painting bodies");
    const std::size_t shapes[][2] = {{1920, 9}, {1, 1}, {3, 1}, {2, 3}, {13, 5}, {37, 29}};
    for (const auto& shape : shapes) {
        const std::size_t cols = shape[0], rows = shape[1], n = cols * rows;
        const Frame in = harness::garbage(rng, n);
        const auto gray = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
            Frame out = harness::garbage(rng, n);
            const brt::Argument args[] = {harness::stream_argument(in), harness::output_argument(out)};
            harness::run_in_ranges(body, args, n, cols, cuts);
            return out;
        };
        harness::expect_body_matches_rule(ChinesePainting_Kernel_Gray.kBody, ChinesePainting_Kernel_Gray.kRuleBody, rng,
                                          cols, rows, gray, "gray");

        for (std::size_t length : {256, 1, 200, 300, 0}) {
            Frame table = harness::garbage(rng, length);
            if (length == 256) {
                table[rng() % 256] = 0x7FFFFFFF;
                table[rng() % 256] = 0x80000000u;
            }
            const auto tint = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
                Frame out = harness::garbage(rng, n);
                const brt::Argument args[] = {harness::stream_argument(in),
                                              harness::gather_argument(harness::gather_1d(table)),
                                              harness::output_argument(out)};
                harness::run_in_ranges(body, args, n, cols, cuts);
                return out;
            };
            harness::expect_body_matches_rule(ChinesePainting_Kernel_AdjustContrast.kBody,
                                              ChinesePainting_Kernel_AdjustContrast.kRuleBody, rng, cols, rows, tint,
                                              "tint, table of " + std::to_string(length));
        }

        const std::uint32_t start = rng();
        const auto sum = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
            std::uint32_t total = start;
            const brt::Argument args[] = {harness::stream_argument(in),
                                          brt::Argument{brt::ArgumentKind::Reduce, {}, {}, {}}};
            const brt::KernelContext context(args, 2, n, cols, &total);
            std::size_t first = 0;
            for (std::size_t cut : cuts) {
                body(context, first, cut);
                first = cut;
            }
            body(context, first, n);
            return total;
        };
        harness::expect_body_matches_rule(ChinesePainting_Kernel_Sum.kBody, ChinesePainting_Kernel_Sum.kRuleBody, rng,
                                          cols, rows, sum, "sum");
    }
}

}  // namespace
}  // namespace corvel::testing
