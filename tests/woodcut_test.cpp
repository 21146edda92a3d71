// Woodcut: the threshold on worked cases, the derived blur radii through
// the whole effect, and the effect bit for bit against a plain computation
// on random frames of both kinds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "effects/woodcut/woodcut_kernels.h"
#include "interface/corvel_object.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"
#include "tests/reference/box_reference.h"

namespace corvel::testing {
namespace {

// ---- A plain computation of the effect, written apart from the library ----

// Luma per pixel: the 12-bit studio-range formula for RGB, Y for YUV.
std::vector<int> reference_luma(const Frame& src, bool isRGB) {
    std::vector<int> luma(src.size());
    for (std::size_t i = 0; i < src.size(); ++i)
        luma[i] = isRGB ? reference::studio_luma_of(src[i]) : channel(src[i], 2);
    return luma;
}

bool reference_white(int coarse, int fine) {
    const float ratio = float(fine) / float(coarse);
    int v = fine;
    if (ratio < 1.0f) {
        float t = 1.0f - ratio;
        if (t > 0.025f) t = 0.025f;
        const float k = (0.025f - t) / 0.025f;
        v = to_int(float(v) * k).value();
    }
    return v != 0;
}

Frame reference_woodcut(const Frame& src, int width, int height, int coarseRadius, int fineRadius, bool isRGB) {
    const std::vector<int> luma = reference_luma(src, isRGB);
    const std::vector<int> coarse = reference::gray_box_blur(luma, width, height, coarseRadius);
    const std::vector<int> fine = reference::gray_box_blur(luma, width, height, fineRadius);
    Frame out(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
        const bool white = reference_white(coarse[i], fine[i]);
        out[i] = isRGB ? (white ? pack(255, 255, 255) : pack(0, 0, 0)) : pack(128, 128, white ? 235 : 16);
    }
    return out;
}

Frame woodcut(const Frame& src, int width, int height, float coarseRadius, unsigned char isRGB) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.Woodcut(src.data(), dst.data(), width, height, coarseRadius, isRGB), 1);
    return dst;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// ---- Worked cases ----

TEST(Woodcut, ThresholdAroundTheBand) {
    struct Case {
        int coarse, fine;
        bool white;
    };
    const Case cases[] = {
        {200, 195, false},  // ratio 0.975: v = 0
        {200, 196, true},   // ratio 0.98: k 0.2, v = 39
        {200, 199, true},   // ratio 0.995: k 0.8, v = 159
        {200, 200, true},   // ratio 1
        {200, 255, true},   // above the coarse mean
        {201, 196, false},  // inside the band, but 196 x k truncates to 0
        {41, 40, false},    // the same: 40 x 0.024 < 1
        {42, 41, true},     // 41 x 0.048 = 1.95
        {200, 100, false},  // far below
        {0, 0, false},      // 0 / 0: fine 0 is black
        {0, 1, true},       // an infinite ratio
        {255, 0, false},    // fine 0 is always black
        {16, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "coarse " << c.coarse << ", fine " << c.fine);
        const auto gray = [](int v) { return kernels::Pixel{{std::uint8_t(v), 0, 0, 0}}; };
        kernels::Pixel rgb{{1, 2, 3, 4}}, yuv{{1, 2, 3, 4}};
        effects::woodcut_threshold<effects::WoodcutRgb>(gray(c.coarse), gray(c.fine), rgb);
        effects::woodcut_threshold<effects::WoodcutYuv>(gray(c.coarse), gray(c.fine), yuv);
        EXPECT_EQ(rgb, c.white ? (kernels::Pixel{{255, 255, 255, 0}}) : (kernels::Pixel{{0, 0, 0, 0}}));
        EXPECT_EQ(yuv, c.white ? (kernels::Pixel{{128, 128, 235, 0}}) : (kernels::Pixel{{128, 128, 16, 0}}));
    }
}

// A uniform frame is white everywhere. Below a coarse radius of 5 there is
// no fine blur, so a YUV region of Y = 0 is black whatever its
// surroundings.
TEST(Woodcut, UniformFramesAndBlackRegions) {
    const int w = 9, h = 7;
    for (float radius : {1.0f, 6.0f, 30.0f}) {
        EXPECT_EQ(woodcut(Frame(w * h, pack(40, 200, 90, 7)), w, h, radius, 1), Frame(w * h, pack(255, 255, 255)));
        EXPECT_EQ(woodcut(Frame(w * h, pack(10, 240, 60)), w, h, radius, 0), Frame(w * h, pack(128, 128, 235)));
    }
    for (float radius : {1.0f, 3.0f, 4.99f}) {
        Frame yuv(w * h, pack(128, 128, 200));
        for (int y = 2; y < 6; ++y)
            for (int x = 3; x < 9; ++x) yuv[y * w + x] = pack(128, 128, 0);
        const Frame out = woodcut(yuv, w, h, radius, 0);
        for (int y = 2; y < 6; ++y)
            for (int x = 3; x < 9; ++x) EXPECT_EQ(out[y * w + x], pack(128, 128, 16)) << x << "," << y;
    }
}

// The coarse radius is at least 1 and the fine one a fifth of it, both
// truncated; radii beyond the int range are INT_MIN, whose windows are
// empty. Each row: the effect with coarseRadius against the plain
// computation with the radii worked out by hand, on frames of every width
// and height from 1 up, so that no loop follows a radius past the frame.
TEST(Woodcut, DerivedRadiiOnEveryFrameKind) {
    struct Case {
        float coarseRadius;
        int coarse, fine;
    };
    const Case cases[] = {
        {0.3f, 1, 0},
        {12.7f, 12, 2},  // 12.7 / 5 = 2.54
        {1.0f, 1, 0},
        {4.99f, 4, 0},
        {5.0f, 5, 1},
        {24.9f, 24, 4},
        {-7.0f, 1, 0},
        {kNaN, 1, 0},
        {-kInfinity, 1, 0},
        {kInfinity, INT_MIN, INT_MIN},
        {1e30f, INT_MIN, INT_MIN},
        {3e9f, INT_MIN, 600000000},
        {2147483520.0f, 2147483520, 429496704},  // x + radius + 1 wraps past column 126
        {1e9f, 1000000000, 200000000},
    };
    const int sizes[][2] = {{1, 1}, {1, 6}, {7, 1}, {2, 2}, {2, 5}, {3, 2}, {40, 31}, {150, 3}};
    std::uint32_t seed = 100;
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const Frame src = random_frame(w, h, ++seed);
        for (const Case& c : cases) {
            for (unsigned char isRGB : {1, 0, 2}) {
                SCOPED_TRACE(::testing::Message() << w << "x" << h << ", coarseRadius " << c.coarseRadius
                                                  << ", isRGB " << int(isRGB));
                EXPECT_EQ(woodcut(src, w, h, c.coarseRadius, isRGB),
                          reference_woodcut(src, w, h, c.coarse, c.fine, isRGB == 1));
            }
        }
    }
}

// Random frames and radii, both kinds; the frame is smooth enough in places
// for the fine blur to fall into the band.
TEST(Woodcut, RandomFramesMatchThePlainComputation) {
    SeededEngine rng("woodcut");
    for (int n = 0; n < 40; ++n) {
        // The first frame is large enough for the runtime to split its kernels.
        const int w = n == 0 ? 320 : 1 + int(rng() % 90), h = n == 0 ? 200 : 1 + int(rng() % 70);
        Frame src = random_frame(w, h, rng());
        if (n % 2 == 0) {  // smooth gradients with a little noise
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = (x * 3 + y * 2 + int(rng() % 9)) % 256;
                    src[y * w + x] = pack(v, v, v, int(rng() % 256));
                }
        }
        const float coarseRadius = float(rng() % 4000) / 100.0f;
        const unsigned char isRGB = (n / 2) % 2 == 0 ? 1 : 0;
        const float r = coarseRadius >= 1.0f ? coarseRadius : 1.0f;
        const int coarse = int(r), fine = int(float(double(r) / 5.0));
        EXPECT_EQ(woodcut(src, w, h, coarseRadius, isRGB), reference_woodcut(src, w, h, coarse, fine, isRGB == 1))
            << w << "x" << h << ", coarseRadius " << coarseRadius << ", isRGB " << int(isRGB);
    }
}

TEST(Woodcut, NoFrameOrNoBufferWritesNothing) {
    Corvel fx;
    expect_empty_calls_write_nothing([&](const unsigned int* src, unsigned int* dst, int width, int height) {
        return fx.Woodcut(src, dst, width, height, 3.0f, 1);
    });
}

TEST(Woodcut, SourceMayBeTheDestination) {
    const Frame src = random_frame(13, 8, 9);
    for (unsigned char isRGB : {1, 0}) {
        Frame frame = src;
        Corvel fx;
        fx.Woodcut(frame.data(), frame.data(), 13, 8, 12.7f, isRGB);
        EXPECT_EQ(frame, woodcut(src, 13, 8, 12.7f, isRGB)) << int(isRGB);
    }
}

// The row bodies against the plain walks of their rules. The threshold's
// first shape holds every pair of coarse and fine bytes, with random upper
// bytes; the others are short runs and widths off the vector widths.
TEST(Woodcut, RowBodiesComputeWhatTheRulesCompute) {
    using namespace effects;
    SeededEngine rng("woodcut bodies");
    const std::size_t shapes[][2] = {{256, 256}, {1, 1}, {3, 1}, {2, 3}, {13, 5}, {37, 29}};
    for (const auto& shape : shapes) {
        const std::size_t cols = shape[0], rows = shape[1], n = cols * rows;
        Frame a(n), b(n);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = rng();
            b[i] = rng();
            if (n == 65536) {
                a[i] = (a[i] & ~0xFFu) | (i & 255);
                b[i] = (b[i] & ~0xFFu) | (i >> 8);
            }
        }
        const auto gray = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
            Frame out = harness::garbage(rng, n);
            const std::int32_t width = std::int32_t(rng()), height = std::int32_t(rng());  // not read
            const brt::Argument args[] = {harness::stream_argument(a), harness::output_argument(out),
                                          harness::constant_argument(width), harness::constant_argument(height)};
            harness::run_in_ranges(body, args, n, cols, cuts);
            return out;
        };
        const auto threshold = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
            Frame out = harness::garbage(rng, n);
            const brt::Argument args[] = {harness::stream_argument(a), harness::stream_argument(b),
                                          harness::output_argument(out)};
            harness::run_in_ranges(body, args, n, cols, cuts);
            return out;
        };
        harness::expect_body_matches_rule(Woodcut_Kernel_Gray_RGB.kBody, Woodcut_Kernel_Gray_RGB.kRuleBody, rng, cols,
                                          rows, gray, "gray RGB");
        harness::expect_body_matches_rule(Woodcut_Kernel_Gray_YUV.kBody, Woodcut_Kernel_Gray_YUV.kRuleBody, rng, cols,
                                          rows, gray, "gray YUV");
        harness::expect_body_matches_rule(Woorcut_Kernel_Minus_RGB.kBody, Woorcut_Kernel_Minus_RGB.kRuleBody, rng, cols,
                                          rows, threshold, "threshold RGB");
        harness::expect_body_matches_rule(Woorcut_Kernel_Minus_YUV.kBody, Woorcut_Kernel_Minus_YUV.kRuleBody, rng, cols,
                                          rows, threshold, "threshold YUV");
    }
}

// Loops that store past the caches store what the plain loops store, at any
// alignment of the output and around the edges of their chunks, and nothing
// outside their elements.
TEST(Woodcut, StreamedStoresMatchPlainOnes) {
    using namespace effects::detail;
    SeededEngine rng("woodcut streamed stores");
    const std::size_t guard = 8;
    for (std::size_t n : {0, 1, 7, 8, 9, 255, 256, 257, 700}) {
        Frame coarse(n), fine(n);
        for (std::size_t i = 0; i < n; ++i) {
            coarse[i] = rng();
            fine[i] = rng() % 4 == 0 ? coarse[i] : rng();  // pairs near the band as well
        }
        const auto compare = [&](const std::string& what, const auto& loop) {
            harness::for_each_simd_level([&](kernels::SimdLevel level) {
                for (std::size_t offset = 0; offset < 8; ++offset) {
                    const Frame garbage = harness::garbage(rng, n + 2 * guard);
                    Frame plain = garbage, streamed = garbage;
                    loop(plain.data() + offset, false);
                    loop(streamed.data() + offset, true);
                    EXPECT_EQ(streamed, plain) << what << ", " << n << " elements, offset " << offset << ", level "
                                               << int(level);
                }
            });
        };
        compare("gray RGB", [&](std::uint32_t* out, bool s) { woodcut_gray_rgb_loop(coarse.data(), out, n, s); });
        compare("gray YUV", [&](std::uint32_t* out, bool s) { woodcut_gray_yuv_loop(coarse.data(), out, n, s); });
        compare("threshold", [&](std::uint32_t* out, bool s) {
            woodcut_threshold_loop(coarse.data(), fine.data(), out, n, 0xFFFFFFu, 0x12u, s);
        });
    }
}

// A frame whose streams are too large for the caches takes the streamed
// stores in every launch, split over the threads.
TEST(Woodcut, LargeFrameMatchesThePlainComputation) {
    const int w = 2048, h = 2048;
    ASSERT_TRUE(kernels::streams_output(std::size_t(w) * h));
    const Frame src = random_frame(w, h, 41);
    EXPECT_EQ(woodcut(src, w, h, 12.7f, 1), reference_woodcut(src, w, h, 12, 2, true));
}

}  // namespace
}  // namespace corvel::testing
