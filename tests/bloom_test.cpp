#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace corvel::testing
