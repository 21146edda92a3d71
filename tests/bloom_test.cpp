#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "tests/body_harness.h"
#include "effects/bloom/bloom_kernels.h"
#include "interface/corvel_object.h"
#include "streams/streams.h"
#include "tests/frame_support.h"

namespace corvel::testing {
namespace {

struct BloomCase {
    int scaleDivisor, samplesPerRay, rayCount;
    float peakWeight, angleOffset, sampleSpacing;
};

int reference_bright(int value) {
    float v = float(value) / 255.0f * (0.18f / 0.081f);
    v = v * (1.0f + v / 0.8f / 0.8f) - 5.0f;
    if (v <= 0.0f) return 0;
    return int(v / (10.0f + v) * 255.0f);
}

// Bloom written as described, with the tables computed in place.
Frame reference_bloom(const Frame& in, int width, int height, const BloomCase& b) {
    Frame bright(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        bright[i] = pack(reference_bright(channel(in[i], 0)), reference_bright(channel(in[i], 1)),
                         reference_bright(channel(in[i], 2)));
    const int scale = b.scaleDivisor == 0 ? 0 : width / b.scaleDivisor;
    const int mean = b.samplesPerRay == 0 ? 0 : 65536 / b.samplesPerRay;
    Frame out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int s[3] = {0, 0, 0};
            for (int l = 0; l < b.rayCount; ++l) {
                const float angle = b.angleOffset + 6.28318548f / float(b.rayCount) * float(l);
                const float dx = float(std::cos(double(angle))), dy = float(std::sin(double(angle)));
                for (int j = 0; j < b.samplesPerRay; ++j) {
                    const int sx = std::clamp(int(float(x) + float(scale) * (dx * b.sampleSpacing * float(j))), 0,
                                              width - 1);
                    const int sy = std::clamp(int(float(y) + float(scale) * (dy * b.sampleSpacing * float(j))), 0,
                                              height - 1);
                    const float w = b.peakWeight - b.peakWeight / float(b.samplesPerRay) * float(j);
                    for (int c = 0; c < 3; ++c) s[c] += int(float(channel(bright[sy * width + sx], c)) * w);
                }
            }
            const std::uint32_t i = in[y * width + x], c = bright[y * width + x];
            int o[3];
            for (int k = 0; k < 3; ++k) o[k] = std::min(255, channel(i, k) + channel(c, k) + ((mean * s[k]) >> 16));
            out[y * width + x] = pack(o[0], o[1], o[2], channel(i, 3));
        }
    }
    return out;
}

Frame bloom(const Frame& src, int width, int height, const BloomCase& b, bool isRGB = true) {
    Corvel fx;
    Frame dst(src.size(), kCanary);
    EXPECT_EQ(fx.Bloom(src.data(), dst.data(), width, height, b.scaleDivisor, 12345, b.samplesPerRay, b.rayCount,
                       b.peakWeight, b.angleOffset, b.sampleSpacing, isRGB),
              1);
    return dst;
}

TEST(Bloom, BrightPassKeepsOnlyWhatIsAbove172) {
    const std::pair<int, int> cases[] = {{0, 0}, {172, 0}, {173, 1}, {180, 10}, {200, 33}, {255, 84}};
    for (auto [value, bright] : cases) {
        EXPECT_EQ(reference_bright(value), bright) << value;
        kernels::Pixel out{};
        effects::bloom_high_pass(kernels::Pixel{{std::uint8_t(value), 0, std::uint8_t(value), 9}}, out);
        EXPECT_EQ(out, (kernels::Pixel{{std::uint8_t(bright), 0, std::uint8_t(bright), 0}})) << value;
    }
}

// The tables are built on float streams: sample j of ray l lies j x spacing
// from the pixel in direction angleOffset + l x 2 pi / rayCount.
// Every channel value in every channel, with garbage in channel 3, on
// frames down to one pixel.
TEST(BloomRows, HighPassBodyComputesWhatTheRuleComputes) {
    SeededEngine rng("bloom high pass");
    const std::size_t shapes[][2] = {{1, 1}, {3, 1}, {17, 5}, {256, 3}};
    for (const auto& shape : shapes) {
        Frame in(shape[0] * shape[1]);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = std::uint32_t(rng() & 0xFF000000u) | std::uint32_t(i % 256) << 8 * (rng() % 3) | (rng() & 0xFFFFFF);
        harness::expect_body_matches_rule(effects::Bloom_Kernel_HighPass, std::array<const Frame*, 1>{&in}, shape[0],
                                          rng, std::tuple{});
    }
}

TEST(Bloom, TablesHoldTheRayGeometryAndFallingWeights) {
    using namespace streams;
    Stream offsets = create_float_stream(2 * 3 * 4);
    Stream weights = create_float_stream(4);
    effects::Bloom_CalculateKernel(offsets, 3, 4, 0.5f, 2.0f);
    effects::Bloom_CalculateWeight(weights, 1.0f, 4);
    float o[24], w[4];
    offsets.write(o);
    weights.write(w);
    for (int l = 0; l < 4; ++l) {
        for (int j = 0; j < 3; ++j) {
            const double angle = 0.5 + l * 3.14159265358979 / 2;
            EXPECT_NEAR(o[2 * (l * 3 + j)], std::cos(angle) * 2 * j, 1e-5) << l << "," << j;
            EXPECT_NEAR(o[2 * (l * 3 + j) + 1], std::sin(angle) * 2 * j, 1e-5) << l << "," << j;
        }
    }
    for (int l = 0; l < 4; ++l) EXPECT_TRUE(o[6 * l] == 0.0f && o[6 * l + 1] == 0.0f) << l;
    EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f}));
}

// One white pixel in the middle of a black 21 x 21 frame, four rays of four
// samples: the streak reads 15, 10, 5 at 1, 2, 3 steps along each axis.
TEST(Bloom, WhitePixelThrowsAFourPointedStar) {
    Frame src(21 * 21, pack(0, 0, 0, 3));
    src[10 * 21 + 10] = pack(255, 255, 255, 3);
    const Frame out = bloom(src, 21, 21, {21, 4, 4, 1.0f, 0.0f, 1.0f});
    const int byStep[4] = {255, 15, 10, 5};
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            const int dx = std::abs(x - 10), dy = std::abs(y - 10);
            const int step = dx == 0 ? dy : dy == 0 ? dx : 4;
            const int v = step < 4 ? byStep[step] : 0;
            EXPECT_EQ(out[y * 21 + x], pack(v, v, v, 3)) << x << "," << y;
        }
    }
}

// With one sample a ray, each ray adds its centre once:
// min(255, I + C + rayCount x trunc(C x peakWeight)).
TEST(Bloom, SingleSampleRaysAddTheCentrePerRay) {
    const Frame src = random_frame(13, 9, 31);
    const Frame out = bloom(src, 13, 9, {4, 1, 3, 0.7f, 0.2f, 5.0f});
    for (std::size_t i = 0; i < src.size(); ++i) {
        std::uint32_t expected = src[i] & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const int bright = reference_bright(channel(src[i], c));
            expected |= std::uint32_t(std::min(255, channel(src[i], c) + bright + 3 * int(float(bright) * 0.7f)))
                        << (8 * c);
        }
        EXPECT_EQ(out[i], expected) << i;
    }
}

TEST(Bloom, MatchesTheReferenceOnRandomFrames) {
    constexpr int kWidth = 37, kHeight = 29;
    const Frame src = random_frame(kWidth, kHeight, 32);
    const BloomCase cases[] = {
        {37, 8, 8, 1.0f, 0.0f, 1.0f},   {10, 5, 6, 0.8f, 0.3f, 1.5f},  {3, 4, 3, 2.0f, -1.0f, 0.7f},
        {100, 3, 2, 1.0f, 0.0f, 1.0f},  {0, 4, 4, 1.0f, 0.0f, 1.0f},   {-5, 6, 5, 0.5f, 2.0f, 3.0f},
        {1, 7, 5, 1.2f, 0.1f, 2.5f},
    };
    for (const BloomCase& b : cases) {
        SCOPED_TRACE(::testing::Message() << "divisor " << b.scaleDivisor << " samples " << b.samplesPerRay
                                          << " rays " << b.rayCount);
        EXPECT_EQ(bloom(src, kWidth, kHeight, b), reference_bloom(src, kWidth, kHeight, b));
    }
}

// Without a sample or a ray there is no streak: min(255, I + C).
TEST(Bloom, NoSamplesOrNoRaysAddOnlyTheBrightLayer) {
    const Frame src = random_frame(11, 7, 33);
    const BloomCase noStreak{11, 0, 0, 1.0f, 0.0f, 1.0f};
    const Frame expected = reference_bloom(src, 11, 7, noStreak);
    const std::pair<int, int> counts[] = {{0, 4}, {4, 0}, {-1, -1}, {-3, 5}, {5, -2}, {INT_MIN, INT_MIN}};
    for (auto [samples, rays] : counts)
        EXPECT_EQ(bloom(src, 11, 7, {11, samples, rays, 1.0f, 0.0f, 1.0f}), expected) << samples << "," << rays;
}

TEST(Bloom, PackedYuvIsNotProcessed) {
    const Frame src = random_frame(6, 6, 34);
    EXPECT_EQ(bloom(src, 6, 6, {6, 4, 4, 1.0f, 0.0f, 1.0f}, false), Frame(36, kCanary));
}

TEST(Bloom, SourceMayBeTheDestination) {
    const Frame src = random_frame(16, 12, 35);
    Frame frame = src;
    Corvel fx;
    fx.Bloom(frame.data(), frame.data(), 16, 12, 4, 0, 5, 6, 1.0f, 0.4f, 1.0f, true);
    EXPECT_EQ(frame, bloom(src, 16, 12, {4, 5, 6, 1.0f, 0.4f, 1.0f}));
}


// --- The row body against the rule ------------------------------------------

// A launch of Bloom_Kernel_BloomAndMerge assembled by hand, so the body can be
// run on any split of its output and the tables, frames and constants can
// disagree in size. The output starts as garbage, different on every run.
struct MergeLaunch {
    std::size_t cols, rows;              // input frame and output
    std::size_t brightCols, brightRows;  // bright layer
    Frame input, bright;
    std::vector<float> offsets, weights;
    std::int32_t width, height, samplesPerRay, rayCount, scale;
    mutable std::mt19937 garbage{std::random_device{}()};

    Frame run(brook::CpuBody body, const std::vector<std::size_t>& cuts) const {
        Frame out(cols * rows);
        for (auto& p : out) p = garbage();
        const std::int32_t constants[] = {width, height, samplesPerRay, rayCount, scale};
        const std::size_t constantAt[] = {0, 1, 6, 7, 8};
        std::vector<brt::Argument> args(10);
        for (int n = 0; n < 5; ++n) {
            args[constantAt[n]].kind = brt::ArgumentKind::Constant;
            args[constantAt[n]].constant = &constants[n];
        }
        const brt::GatherRecord gathers[] = {harness::gather_2d(input, cols, rows),
                                             harness::gather_2d(bright, brightCols, brightRows),
                                             harness::gather_1d(offsets), harness::gather_1d(weights)};
        for (int n = 0; n < 4; ++n) {
            args[2 + n].kind = brt::ArgumentKind::Gather;
            args[2 + n].gather = gathers[n];
        }
        args[9].kind = brt::ArgumentKind::Output;
        args[9].elements = reinterpret_cast<std::byte*>(out.data());
        harness::run_in_ranges(body, args, out.size(), cols, cuts);
        return out;
    }

    Frame rule() const { return run(effects::Bloom_Kernel_BloomAndMerge.kRuleBody, {}); }
    Frame body(const std::vector<std::size_t>& cuts) const {
        return run(effects::Bloom_Kernel_BloomAndMerge.kBody, cuts);
    }
    // Whether the body computes the rule's output at every level of its row loops.
    ::testing::AssertionResult body_matches_rule(const std::vector<std::size_t>& cuts) const {
        const Frame expected = rule();
        ::testing::AssertionResult result = ::testing::AssertionSuccess();
        harness::for_each_simd_level([&](kernels::SimdLevel level) {
            if (result && body(cuts) != expected) result = ::testing::AssertionFailure() << "level " << int(level);
        });
        return result;
    }
};

// The tables as the effect builds them, for the given counts and geometry.
std::vector<float> offsets_table(std::size_t n, int samplesPerRay, int rayCount, float angleOffset,
                                 float sampleSpacing) {
    std::vector<float> t(n);
    for (std::size_t d = 0; d < n; ++d)
        effects::bloom_offsets({Int(std::int32_t(d)), 0}, t[d], samplesPerRay, rayCount, angleOffset, sampleSpacing);
    return t;
}
std::vector<float> weights_table(std::size_t n, float peakWeight, int samplesPerRay) {
    std::vector<float> t(n);
    for (std::size_t i = 0; i < n; ++i)
        effects::bloom_weights({Int(std::int32_t(i)), 0}, t[i], peakWeight, samplesPerRay);
    return t;
}

Frame random_pixels(std::mt19937& rng, std::size_t n) {
    Frame f(n);
    for (auto& p : f) p = rng();
    return f;
}

TEST(BloomRows, RowBodyComputesWhatTheRuleComputes) {
    ASSERT_NE(effects::Bloom_Kernel_BloomAndMerge.kBody, effects::Bloom_Kernel_BloomAndMerge.kRuleBody);
    SeededEngine rng("bloom row body");
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float oddFloats[] = {0.0f, -0.0f, inf, -inf, nan, 1e30f, -1e30f, 3e9f};
    const auto pick = [&](float lo, float hi) {
        if (rng() % 6 == 0) return oddFloats[rng() % std::size(oddFloats)];
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    const auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 300; ++round) {
        MergeLaunch l{};
        l.cols = rng() % 3 == 0 ? between(1, 70) : between(1, 24);
        l.rows = between(1, 16);
        l.input = random_pixels(rng, l.cols * l.rows);
        // The bright layer matches the frame, differs in size, or is empty.
        const int brightShape = between(0, 5);
        l.brightCols = brightShape == 0 ? 0 : brightShape == 1 ? between(1, 30) : l.cols;
        l.brightRows = brightShape == 0 ? 0 : brightShape == 1 ? between(1, 20) : l.rows;
        l.bright = random_pixels(rng, l.brightCols * l.brightRows);
        l.width = rng() % 5 == 0 ? between(-2, 40) : int(l.cols);
        l.height = rng() % 5 == 0 ? between(-2, 30) : int(l.rows);
        l.samplesPerRay = between(-1, 12);
        l.rayCount = between(-1, 12);
        l.scale = rng() % 4 == 0 ? between(-5, 1 << 20) : between(0, 6);
        const bool streaks = l.samplesPerRay > 0 && l.rayCount > 0;
        const int offsetCount = streaks ? 2 * l.samplesPerRay * l.rayCount : 0;
        const int weightCount = streaks ? l.samplesPerRay : 0;
        // Tables of the effect's length, or shorter, longer or empty ones.
        const auto length = [&](int n) {
            return rng() % 4 == 0 ? std::size_t(between(0, 2 * n + 3)) : std::size_t(n);
        };
        l.offsets = offsets_table(length(offsetCount), l.samplesPerRay, l.rayCount, pick(-7.0f, 7.0f),
                                  pick(-40.0f, 40.0f));
        l.weights = weights_table(length(weightCount), pick(-3.0f, 3.0f), l.samplesPerRay);
        const auto cuts = harness::random_cuts(rng, l.cols, l.rows);
        ASSERT_TRUE(l.body_matches_rule(cuts)) << "round " << round << ": " << l.cols << "x" << l.rows << ", bright "
                                          << l.brightCols << "x" << l.brightRows << ", width " << l.width
                                          << ", height " << l.height << ", samples " << l.samplesPerRay << ", rays "
                                          << l.rayCount << ", scale " << l.scale << ", tables " << l.offsets.size()
                                          << "/" << l.weights.size();
    }
}

// Streaks as hosts draw them, on frames a few vectors wide and narrower than
// one: rays that leave the frame, spacings that skip columns (read one by
// one) and weights too large for the vector loop, beside ordinary ones.
TEST(BloomRows, HostStreaksOnWideFrames) {
    SeededEngine rng("bloom host streaks");
    const std::size_t shapes[][2] = {{61, 9}, {8, 3}, {7, 12}, {130, 2}, {1, 1}};
    const struct {
        int samplesPerRay, rayCount, scale;
        float peakWeight, angleOffset, sampleSpacing;
    } streaks[] = {{8, 6, 2, 1.0f, 0.3f, 1.0f},  {5, 4, 1, 0.8f, 0.0f, 1.0f},     {8, 6, 3, 1.0f, 0.3f, 3.5f},
                   {3, 5, 40, 1.0f, 1.0f, 1.0f}, {4, 2, 1, 3e7f, 0.2f, 1.0f},    {6, 3, 1, -2.5f, 2.0f, 0.5f}};
    for (const auto& shape : shapes) {
        for (const auto& k : streaks) {
            MergeLaunch l{};
            l.cols = l.brightCols = shape[0];
            l.rows = l.brightRows = shape[1];
            l.input = random_pixels(rng, l.cols * l.rows);
            l.bright = random_pixels(rng, l.cols * l.rows);
            l.width = int(l.cols);
            l.height = int(l.rows);
            l.samplesPerRay = k.samplesPerRay;
            l.rayCount = k.rayCount;
            l.scale = k.scale;
            l.offsets = offsets_table(std::size_t(2 * k.samplesPerRay * k.rayCount), k.samplesPerRay, k.rayCount,
                                      k.angleOffset, k.sampleSpacing);
            l.weights = weights_table(std::size_t(k.samplesPerRay), k.peakWeight, k.samplesPerRay);
            const auto cuts = harness::random_cuts(rng, l.cols, l.rows);
            EXPECT_TRUE(l.body_matches_rule(cuts)) << l.cols << "x" << l.rows << ", " << k.samplesPerRay << " x "
                                                   << k.rayCount << ", scale " << k.scale;
        }
    }
}

// Weights whose products the row body takes as 16-bit fixed-point products
// (steps of 1/65536 below 1, of 1/256 up to 256), beside weights no such
// product matches (0.525: 40 x 0.525 rounds up to 21) and negative ones.
// Hundreds of samples on a layer of many 255s overflow 16-bit sums that are
// not carried out in time; windows (spacing 1) and single reads (spacing 3.5)
// both take them.
TEST(BloomRows, FixedPointWeightsMatchTheRule) {
    SeededEngine rng("bloom fixed weights");
    const std::vector<float> weightSets[] = {
        {1.0f, 0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f},
        {0.525f, 0.2625f, 0.7f, 0.0f, 1.0f / 3.0f, 0.999999f},
        {200.25f, 3.5f, 1.0000001f, 255.99f, 256.0f, 65.3f},
        {-0.5f, 0.003f, -0.002f, 1.0f},
    };
    const struct {
        int rayCount, scale;
        float sampleSpacing;
    } geometries[] = {{6, 2, 1.0f}, {60, 1, 1.0f}, {45, 3, 3.5f}};
    for (const auto& weights : weightSets) {
        for (const auto& g : geometries) {
            MergeLaunch l{};
            l.cols = l.brightCols = 37;
            l.rows = l.brightRows = 11;
            l.input = random_pixels(rng, l.cols * l.rows);
            l.bright = random_pixels(rng, l.cols * l.rows);
            for (auto& p : l.bright)
                if (rng() % 2 == 0) p |= 0x00FFFFFFu;
            l.width = int(l.cols);
            l.height = int(l.rows);
            l.samplesPerRay = int(weights.size());
            l.rayCount = g.rayCount;
            l.scale = g.scale;
            l.offsets = offsets_table(std::size_t(2 * l.samplesPerRay * g.rayCount), l.samplesPerRay, g.rayCount,
                                      0.3f, g.sampleSpacing);
            l.weights = weights;
            const auto cuts = harness::random_cuts(rng, l.cols, l.rows);
            EXPECT_TRUE(l.body_matches_rule(cuts)) << "weights from " << weights[0] << ", " << g.rayCount
                                                   << " rays, spacing " << g.sampleSpacing;
        }
    }
}

// Counts far beyond short tables: most samples read the tables' last
// entries. The rule's loop is still short enough to run.
TEST(BloomRows, CountsBeyondShortTablesMatchTheRule) {
    std::mt19937 rng(77);
    const struct {
        int samplesPerRay, rayCount;
        std::size_t offsets, weights;
    } cases[] = {
        {1000, 300, 6, 3},   {1000, 300, 5, 1000}, {1, 200000, 0, 1},  {7, 30000, 1, 0},
        {50000, 4, 40, 2},   {3, 70001, 11, 3},    {256, 1024, 9, 300}, {100000, 2, 2, 100000},
    };
    for (const auto& c : cases) {
        MergeLaunch l{};
        l.cols = 3;
        l.rows = 2;
        l.brightCols = 3;
        l.brightRows = 2;
        l.input = random_pixels(rng, 6);
        l.bright = random_pixels(rng, 6);
        l.width = 3;
        l.height = 2;
        l.samplesPerRay = c.samplesPerRay;
        l.rayCount = c.rayCount;
        l.scale = 1;
        l.offsets = offsets_table(c.offsets, 3, 4, 0.3f, 1.0f);
        l.weights = weights_table(c.weights, 0.9f, 5);
        EXPECT_TRUE(l.body_matches_rule({3})) << c.samplesPerRay << " x " << c.rayCount << ", tables " << c.offsets << "/"
                                         << c.weights;
    }
}

// Counts whose table sizes wrap 32 bits: the tables come out empty or short
// and the loop would run for minutes; the call returns at once with the
// loop's result. The sums are worked out here from which entries the 32-bit
// indices 2t and 2t + 1 of sample t read.
TEST(BloomRows, CountsThatWrapReturnTheLoopsResultAtOnce) {
    constexpr int kWidth = 5, kHeight = 4;
    Frame src = random_frame(kWidth, kHeight, 36);
    for (auto& p : src) p |= 0x00F0F0F0u;  // every channel bright
    Frame bright(src.size());
    for (std::size_t i = 0; i < src.size(); ++i)
        bright[i] = pack(reference_bright(channel(src[i], 0)), reference_bright(channel(src[i], 1)),
                         reference_bright(channel(src[i], 2)));
    // A sample class: every sample reading offset entries (ex, ey) and weight
    // index j, `count` times.
    struct Samples {
        float ex, ey;
        int j;
        std::uint32_t count;
    };
    const auto expected = [&](int samplesPerRay, float peakWeight, int scale, const std::vector<Samples>& classes) {
        Frame out(src.size());
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                std::uint32_t s[3] = {0, 0, 0};
                for (const Samples& k : classes) {
                    const float w = peakWeight - peakWeight / float(samplesPerRay) * float(k.j);
                    const int sx = std::clamp(int(float(x) + float(scale) * k.ex), 0, kWidth - 1);
                    const int sy = std::clamp(int(float(y) + float(scale) * k.ey), 0, kHeight - 1);
                    for (int c = 0; c < 3; ++c)
                        s[c] += k.count * std::uint32_t(int(float(channel(bright[sy * kWidth + sx], c)) * w));
                }
                const std::uint32_t mean = 65536u / std::uint32_t(samplesPerRay);
                int o[3];
                for (int c = 0; c < 3; ++c) {
                    const int streak = std::int32_t(mean * s[c]) >> 16;
                    // Large sums wrap negative; the channel keeps the low 8 bits.
                    o[c] = std::min(255, channel(src[y * kWidth + x], c) + channel(bright[y * kWidth + x], c) +
                                             streak) & 255;
                }
                out[y * kWidth + x] = pack(o[0], o[1], o[2], channel(src[y * kWidth + x], 3));
            }
        }
        return out;
    };
    // A negative weight keeps the streaks from saturating, so that a wrong
    // count shows.
    constexpr float kWeight = -0.9f;
    const auto timed_bloom = [&](int samplesPerRay, int rayCount, float angleOffset) {
        const auto start = std::chrono::steady_clock::now();
        Frame out = bloom(src, kWidth, kHeight, {kWidth, samplesPerRay, rayCount, kWeight, angleOffset, 1.0f});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
            << samplesPerRay << " x " << rayCount;
        return out;
    };
    // Empty offset tables: every sample reads offset 0, the pixel itself,
    // so each ray adds its centre once per weight.
    const std::pair<int, int> emptyTables[] = {{1, (1 << 30) + 1}, {3, 1 << 30}, {1, INT_MAX}, {2, 1 << 30}};
    for (auto [samples, rays] : emptyTables) {
        std::vector<Samples> classes;
        for (int j = 0; j < samples; ++j) classes.push_back({0.0f, 0.0f, j, std::uint32_t(rays)});
        EXPECT_EQ(timed_bloom(samples, rays, 0.0f), expected(samples, kWeight, 1, classes)) << samples << " x " << rays;
    }
    // 2 samples x (2^30 + 4) rays: 2^31 + 8 samples, a table of 16 offsets.
    // Samples t < 8 and t >= 2^31 read pair t mod 2^31; t in [8, 2^30)
    // reads entry 15 twice; t in [2^30, 2^31) wraps negative and reads entry
    // 0 twice. Sample index j is t mod 2.
    const int rays = (1 << 30) + 4;
    const std::vector<float> o = offsets_table(16, 2, rays, 1.5707964f, 1.0f);
    std::vector<Samples> classes;
    for (int t = 0; t < 8; ++t) classes.push_back({o[2 * t], o[2 * t + 1], t % 2, 2});
    for (int j = 0; j < 2; ++j) {
        classes.push_back({o[15], o[15], j, (1u << 29) - 4});
        classes.push_back({o[0], o[0], j, 1u << 29});
    }
    EXPECT_EQ(timed_bloom(2, rays, 1.5707964f), expected(2, kWeight, 1, classes));

    // 4 x (2^30 + 2): 2^32 + 8 samples, 16 offsets. Pairs t mod 2^31 < 8 are
    // read three times; two stretches of 2^31 each read entry 15 for
    // 2^30 - 8 samples and entry 0 for 2^30, evenly over j = t mod 4.
    const std::vector<float> o4 = offsets_table(16, 4, (1 << 30) + 2, 1.5707964f, 1.0f);
    classes.clear();
    for (int t = 0; t < 8; ++t) classes.push_back({o4[2 * t], o4[2 * t + 1], t % 4, 3});
    for (int j = 0; j < 4; ++j) {
        classes.push_back({o4[15], o4[15], j, (1u << 29) - 4});
        classes.push_back({o4[0], o4[0], j, 1u << 29});
    }
    EXPECT_EQ(timed_bloom(4, (1 << 30) + 2, 1.5707964f), expected(4, kWeight, 1, classes));

    // 3 x 715827883: 2^31 + 1 samples, a table of 2 offsets, both 0. Sample
    // 2^31 reads pair 0 again with j = 2^31 mod 3 = 2; with q = 2^30 / 3,
    // j = 0, 1, 2 occur 2q + 1, 2q + 1 and 2q + 1 times.
    const std::uint32_t q = (1u << 30) / 3;
    classes = {{0.0f, 0.0f, 0, 2 * q + 1}, {0.0f, 0.0f, 1, 2 * q + 1}, {0.0f, 0.0f, 2, 2 * q + 1}};
    EXPECT_EQ(timed_bloom(3, 715827883, 0.0f), expected(3, kWeight, 1, classes));
}

}  // namespace
}  // namespace corvel::testing
