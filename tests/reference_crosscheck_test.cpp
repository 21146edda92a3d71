// The sampling and colour effects through the public interface, bit for bit
// against the plain reference computations of tests/reference, on seeded
// random frames, sizes and parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "interface/corvel.h"
#include "tests/reference/effect_reference.h"

namespace {

using namespace corvel::reference;

// Cases per test. The case number also selects the fixed sizes and cycles through flags, so a much
// smaller count would drop some combinations.
constexpr int kCases = 150;

// Lets unique_ptr give the instance back through ReleaseCorvel instead of delete.
struct Release {
    void operator()(ICorvel* p) const { ReleaseCorvel(p); }
};

// The first difference between two frames, with its position and both values.
::testing::AssertionResult same_frames(const Frame& expected, const Frame& actual, int width) {
    // Walking from the last pixel to the first leaves the lowest differing index in first. The
    // test i-- > 0 compares before it decrements, so the unsigned index is valid in the body and
    // an empty frame counts as equal. Only the size of expected is read: actual must be at least
    // as long.
    std::size_t differing = 0, first = 0;
    for (std::size_t i = expected.size(); i-- > 0;)
        if (expected[i] != actual[i]) ++differing, first = i;
    if (differing == 0) return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ; first at (%zu, %zu): expected %08X, got %08X", differing,
                  first % width, first / width, expected[first], actual[first]);
    return ::testing::AssertionFailure() << text;
}

// The helpers draw from one generator, rng_, in call order, so a new draw shifts the cases after
// it. pick_size comes first in a case, because random_frame and the arguments of center_in read
// the width_ and height_ it sets. A test then calls the effect through fx_ and compares dst with
// the reference.
class ReferenceCrosscheck : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name enters the seed, so tests draw different sequences and do not depend on
        // which others run. std::hash may differ between standard libraries, which is why the seed
        // is printed.
        seed_ = 20240611u + static_cast<std::uint32_t>(std::hash<std::string>{}(test->name()) % 100000);
        std::printf("seed %u\n", seed_);
        rng_.seed(seed_);
    }

    // Both ends are included here, while uniform_real leaves out the upper one.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    float uniform_real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
    // chance(3) holds for the draws 1, 2 and 3 out of 100.
    bool chance(int percent) { return uniform(1, 100) <= percent; }

    // Case n's frame size: the smallest and largest first, then random ones.
    void pick_size(int n) {
        static constexpr int kFixed[][2] = {{1, 1}, {1, 7}, {9, 1}, {2, 2}, {67, 53}, {66, 52}};
        if (n < static_cast<int>(std::size(kFixed))) {
            width_ = kFixed[n][0];
            height_ = kFixed[n][1];
        } else {
            width_ = uniform(1, 67);
            height_ = uniform(1, 53);
        }
    }

    Frame random_frame() {
        // The cast makes the product a size_t before it is computed.
        Frame frame(static_cast<std::size_t>(width_) * height_);
        for (auto& p : frame) p = static_cast<std::uint32_t>(rng_());
        return frame;
    }

    Table random_table(int length, int lo, int hi) {
        Table table(length);
        for (auto& v : table) v = uniform(lo, hi);
        return table;
    }

    // Per-tap 16.16 factors: a zoom that shrinks by a fixed step per tap,
    // factors of a few units either way, or any 32-bit values.
    Table factor_table(int length) {
        // Half the tables are zooms, a quarter lie within three units either way and a quarter
        // take any int. In 16.16, 65536 is 1.0: with step 2000, entry 3 is 65536 - 6000 = 59536,
        // about 0.91. With step 4000 the factors turn negative from entry 17 on.
        switch (uniform(0, 3)) {
            case 0:
            case 1: {
                const int step = uniform(0, 4000);
                Table table(length);
                for (int i = 0; i < length; ++i) table[i] = 65536 - i * step;
                return table;
            }
            case 2: return random_table(length, -3 * 65536, 3 * 65536);
            default: return random_table(length, INT32_MIN, INT32_MAX);
        }
    }

    // A table length for taps 1..20: mostly enough entries, sometimes fewer
    // (the last entry is reused), rarely none.
    int table_length(int taps) {
        if (chance(3)) return 0;
        // taps is at most 20, so the range up to 24 is valid. The short branch may also return
        // taps itself, a table that just suffices.
        return chance(70) ? uniform(taps, 24) : uniform(1, taps);
    }

    // A centre coordinate on a side of extent: inside, on the edge or beyond.
    int center_in(int extent) {
        switch (uniform(0, 5)) {
            case 0: return 0;
            case 1: return extent - 1;
            // extent is the first coordinate past the far edge. For a side of 67 this gives -67 to
            // -1 or 67 to 134.
            case 2: return chance(50) ? -uniform(1, extent) : extent + uniform(0, extent);
            default: return uniform(0, extent - 1);
        }
    }

    std::unique_ptr<ICorvel, Release> fx_{GetCorvel()};
    std::mt19937 rng_;
    std::uint32_t seed_ = 0;
    int width_ = 0, height_ = 0;
};

// The references reproduce the documented source points: on a frame whose
// channel 0 is the column and channel 1 the row, a bilinear sample at
// (sx, sy) reads (floor(sx), floor(sy)).
TEST(ReferenceWorkedExamples, SourcePointsOfTheLensAndTheWedges) {
    // The side must not exceed 256, since the column and the row are each stored in one byte; 200
    // is the largest used here.
    const auto ramp = [](int side) {
        Frame frame(static_cast<std::size_t>(side) * side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) frame[static_cast<std::size_t>(y) * side + x] = pixel_from(x, y, 0, 77);
        return frame;
    };
    const auto source = [](const Frame& out, int side, int x, int y) {
        const std::uint32_t p = out[static_cast<std::size_t>(y) * side + x];
        return std::pair{channel_of(p, 0).value(), channel_of(p, 1).value()};
    };
    using Point = std::pair<int, int>;

    const Frame wedges = kaleidoscope_rgb(ramp(100), 100, 100, 0.0f, 3, 50, 50);
    EXPECT_EQ(source(wedges, 100, 60, 60), Point(60, 60));
    EXPECT_EQ(source(wedges, 100, 75, 50), Point(75, 50));
    // The point lies 25 below the centre, at 90 degrees. Three segments make wedges of 120 degrees
    // mirrored at 60, so it reads from 30 degrees: 50 + 21.65 and 50 + 12.5, which floor to (71,
    // 62). The point (60, 60) at 45 degrees is short of the mirror line and maps to itself.
    EXPECT_EQ(source(wedges, 100, 50, 75), Point(71, 62));
    EXPECT_EQ(source(wedges, 100, 50, 50), Point(50, 50));

    for (const bool noInverse : {true, false}) {
        // The constants depend on the direction, so they are computed again for each value of
        // noInverse and must be used with the same one.
        const auto k = fish_eye_constants(200, 200, 0.05f, 1.0f, noInverse);
        const Frame lens = fish_eye_rgb(ramp(200), 200, 200, k, 100, 100, noInverse);
        EXPECT_EQ(source(lens, 200, 150, 100), noInverse ? Point(128, 100) : Point(169, 100));
        // The same distance as the line above, on the other side of the centre. An offset of 28
        // and a fraction floors to 128 when added to 100 and to 71 when subtracted, so the two
        // numbers are not mirror images.
        EXPECT_EQ(source(lens, 200, 100, 50), noInverse ? Point(100, 71) : Point(100, 30));
        EXPECT_EQ(source(lens, 200, 199, 100), noInverse ? Point(197, 100) : Point(199, 100));
        EXPECT_EQ(source(lens, 200, 100, 100), Point(100, 100));
    }
}

TEST_F(ReferenceCrosscheck, RadialBlur) {
    for (int n = 0; n < kCases; ++n) {
        pick_size(n);
        const int taps = uniform(1, 20), length = table_length(taps);
        // Three quarters of the offset tables stay within one frame height; the others hold any
        // int, to reach far outside the frame.
        const Table xFactors = factor_table(length), yFactors = factor_table(length),
                    yOffsets = chance(75) ? random_table(length, -height_, height_)
                                          : random_table(length, INT32_MIN, INT32_MAX);
        const Frame src = random_frame();
        // A fixed fill makes a pixel the effect leaves unwritten stand out against the reference.
        Frame dst(src.size(), 0xDEADBEEF);
        // A table of no entries still needs an address.
        const int none = 0;
        // data() of an empty vector may be null. The length passed is still 0, so the address of
        // none stands for a table without entries.
        const auto data = [&](const Table& t) { return t.empty() ? &none : t.data(); };
        fx_->RadialBlur(src.data(), dst.data(), width_, height_, data(xFactors), data(yFactors), data(yOffsets),
                        length, taps);
        EXPECT_TRUE(same_frames(radial_blur(src, width_, height_, xFactors, yFactors, yOffsets, taps), dst, width_))
            << "case " << n << ": " << width_ << "x" << height_ << " taps " << taps << " tableLength " << length;
    }
}

TEST_F(ReferenceCrosscheck, LightRay) {
    static constexpr unsigned char kFlags[] = {1, 0, 2, 255};
    for (int n = 0; n < kCases; ++n) {
        pick_size(n);
        const int taps = uniform(1, 20), length = table_length(taps);
        const int centerX = center_in(width_), centerY = center_in(height_);
        // Only the value 1 means RGB; 0, 2 and 255 must all take the other path, as the comparison
        // below expects.
        const unsigned char isRGB = kFlags[n % 4];
        const Table xFactors = factor_table(length), yFactors = factor_table(length);
        const Frame src = random_frame();
        Frame dst(src.size(), 0xDEADBEEF);
        const int none = 0;
        const auto data = [&](const Table& t) { return t.empty() ? &none : t.data(); };
        fx_->LightRay(src.data(), dst.data(), width_, height_, taps, length, centerX, centerY, data(xFactors),
                      data(yFactors), isRGB);
        // The same computation serves both layouts: called on src directly for RGB, handed to
        // through_rgb otherwise.
        const auto rgb = [&](const Frame& f) {
            return light_ray_rgb(f, width_, height_, taps, centerX, centerY, xFactors, yFactors);
        };
        EXPECT_TRUE(same_frames(isRGB == 1 ? rgb(src) : through_rgb(src, rgb), dst, width_))
            << "case " << n << ": " << width_ << "x" << height_ << " taps " << taps << " tableLength " << length
            << " centre (" << centerX << ", " << centerY << ") isRGB " << int(isRGB);
    }
}

TEST_F(ReferenceCrosscheck, Kaleidoscope) {
    for (int n = 0; n < kCases; ++n) {
        pick_size(n);
        const int segments = uniform(1, 12);
        // Mostly within a turn either way, sometimes many turns.
        const float angleOffset = chance(15) ? 0.0f : uniform_real(-7.0f, 7.0f) * (chance(10) ? 15.0f : 1.0f);
        const int centerX = center_in(width_), centerY = center_in(height_);
        const bool isRGB = n % 2 == 0;
        const Frame src = random_frame();
        Frame dst(src.size(), 0xDEADBEEF);
        fx_->Kaleidoscope(src.data(), dst.data(), width_, height_, angleOffset, segments, centerX, centerY, isRGB);
        const auto rgb = [&](const Frame& f) {
            return kaleidoscope_rgb(f, width_, height_, angleOffset, segments, centerX, centerY);
        };
        EXPECT_TRUE(same_frames(isRGB ? rgb(src) : through_rgb(src, rgb), dst, width_))
            << "case " << n << ": " << width_ << "x" << height_ << " angleOffset " << angleOffset << " segments "
            << segments << " centre (" << centerX << ", " << centerY << ") isRGB " << isRGB;
    }
}

TEST_F(ReferenceCrosscheck, FishEye) {
    for (int n = 0; n < kCases; ++n) {
        pick_size(n);
        const float radiusFraction = chance(10) ? 0.0f : chance(10) ? 1.0f : uniform_real(0.0f, 2.5f);
        // Half the fraction times the shorter side: 26 for a 66 x 52 frame and fraction 1. A
        // negative strength is a draw of 0.001 to 0.9 divided by this radius, so 1 + strength *
        // radius is at least about 0.1; a draw of 0.52 gives -0.02 and 0.48. Radius 0 takes the
        // positive branch, which avoids the division.
        const float radius = 0.5f * radiusFraction * static_cast<float>(std::min(width_, height_));
        // strength is not 0 and 1 + strength * radius stays positive.
        const float strength = chance(70) || radius == 0.0f ? uniform_real(0.001f, 1.0f)
                                                             : -uniform_real(0.001f, 0.9f) / radius;
        const int centerX = center_in(width_), centerY = center_in(height_);
        // The two flags have periods 2 and 4, so four consecutive cases cover the four
        // combinations.
        const bool isRGB = n % 2 == 0, noInverse = n % 4 < 2;
        const Frame src = random_frame();
        Frame dst(src.size(), 0xDEADBEEF);
        fx_->FishEye(src.data(), dst.data(), width_, height_, strength, radiusFraction, centerX, centerY, isRGB,
                     noInverse);
        const FishEyeConstants k = fish_eye_constants(width_, height_, strength, radiusFraction, noInverse);
        const auto rgb = [&](const Frame& f) {
            return fish_eye_rgb(f, width_, height_, k, centerX, centerY, noInverse);
        };
        EXPECT_TRUE(same_frames(isRGB ? rgb(src) : through_rgb(src, rgb), dst, width_))
            << "case " << n << ": " << width_ << "x" << height_ << " strength " << strength << " radiusFraction "
            << radiusFraction << " centre (" << centerX << ", " << centerY << ") isRGB " << isRGB << " noInverse "
            << noInverse;
    }
}

TEST_F(ReferenceCrosscheck, ReplaceColor) {
    static constexpr unsigned char kFlags[] = {1, 0, 2};
    for (int n = 0; n < kCases; ++n) {
        pick_size(n);
        // Case 1 has a gray source colour, case 2 a coloured source with a gray target, and case 3
        // colour on both sides. The loops below redraw until the pair fits; the narrow range 123
        // to 133 makes a gray one likely enough to end them soon.
        const int caseNumber = n % 3 + 1;
        ColorKey key{};
        key.fromY = uniform(0, 255);
        do {
            key.fromU = caseNumber == 1 ? uniform(123, 133) : uniform(0, 255);
            key.fromV = caseNumber == 1 ? uniform(123, 133) : uniform(0, 255);
        } while ((caseNumber == 1) != is_gray(key.fromU, key.fromV));
        do {
            key.toU = chance(50) ? uniform(123, 133) : uniform(0, 255);
            key.toV = chance(50) ? uniform(123, 133) : uniform(0, 255);
        } while (caseNumber != 1 && (caseNumber == 2) != is_gray(key.toU, key.toV));
        key.tolerance = caseNumber == 1 ? uniform(-5, 80) : chance(10) ? 0 : uniform(0, 200);
        // Passed to the library and printed, but absent from the key given to the reference, so
        // the expected frame does not depend on it.
        const int toY = uniform(0, 255);
        // n / 3 holds each flag for three cases, so nine consecutive cases pair each flag with
        // each caseNumber.
        const unsigned char isRGB = kFlags[n / 3 % 3];

        // Half the pixels near the key (in the frame's own layout), some gray.
        Frame src = random_frame();
        const auto keyRgb = corvel::kernels::yuv_to_rgb({key.fromV, key.fromU, key.fromY});
        for (auto& p : src) {
            if (chance(50)) continue;
            const int spread = uniform(0, 40);
            const auto near = [&](corvel::Int c) { return std::clamp(c.value() + uniform(-spread, spread), 0, 255); };
            // The key is in YUV, so an RGB frame needs its converted colour; otherwise V, U, Y go
            // into channels 0, 1, 2 as they are. near then moves each channel by up to spread and
            // clamps it to a byte, which puts pixels on both sides of the tolerance.
            const auto base = isRGB == 1 ? keyRgb : corvel::kernels::Channels{key.fromV, key.fromU, key.fromY};
            p = pixel_from(near(base.c0), near(base.c1), near(base.c2), static_cast<int>(p >> 24));
            if (isRGB != 1 && chance(10)) p = pixel_from(128, 128, channel_of(p, 2), channel_of(p, 3));
        }
        Frame dst(src.size(), 0xDEADBEEF);
        fx_->ReplaceColor(src.data(), dst.data(), width_, height_, key.fromY, key.fromU, key.fromV, toY, key.toU,
                          key.toV, key.tolerance, isRGB);
        EXPECT_TRUE(same_frames(replace_color(src, key, isRGB == 1), dst, width_))
            << "case " << n << ": " << width_ << "x" << height_ << " from (" << key.fromY << ", " << key.fromU
            << ", " << key.fromV << ") to (" << toY << ", " << key.toU << ", " << key.toV << ") tolerance "
            << key.tolerance << " isRGB " << int(isRGB);
    }
}

}  // namespace
