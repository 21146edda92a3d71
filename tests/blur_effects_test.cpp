// Glow, RadialBlur and LightRay through the public effect interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "interface/corvel_object.h"
#include "kernels/color_conversion.h"
#include "tests/frame_support.h"
#include "tests/reference/box_reference.h"

namespace {

using corvel::testing::channel;
using corvel::testing::Frame;
using corvel::testing::pack;

// Calls go through the ICorvel pointer, so the tests exercise the public interface. GoogleTest
// builds a new fixture, and with it a new object, for each test.
class BlurEffects : public ::testing::Test {
protected:
    corvel::Corvel object;
    ICorvel* fx = &object;
};

// Fills all four channels, channel 3 included. The frame depends on the generator's state, so a
// fixed seed reproduces it.
Frame random_frame(std::mt19937& rng, std::size_t n) {
    Frame f(n);
    for (auto& p : f) p = rng();
    return f;
}

// --- Glow ------------------------------------------------------------------

TEST_F(BlurEffects, GlowRgbIsTheTwiceBlurredFrameDodged) {
    corvel::testing::SeededEngine rng("glow");
    // Large enough for the runtime to split the passes over threads.
    const int w = 300, h = 200;
    const Frame src = random_frame(rng, std::size_t(w) * h);
    // Radius 0 leaves the blur without effect, and 250 exceeds the frame height, so windows reach
    // past the top and bottom edges.
    for (int r : {0, 3, 250}) {
        const Frame blurred =
            corvel::reference::channels_box_blur(corvel::reference::channels_box_blur(src, w, h, r), w, h, r);
        // Amount 0 leaves the twice blurred frame as it is, which separates a blur error from a
        // gain error.
        for (float amount : {0.0f, 0.5f}) {
            Frame dst(src.size());
            ASSERT_EQ(fx->Glow(src.data(), dst.data(), w, h, r, amount, 1), 1);
            // The gain is 16.16 fixed point: 0.5 becomes 32768. A blurred 101 then gains (101 x
            // 32768) >> 16 = 50 and comes out 151, while 255 would reach 382 and is capped.
            const int gain = int(amount * 65536.0f);
            for (std::size_t i = 0; i < dst.size(); ++i) {
                int expected[4];
                for (int k = 0; k < 3; ++k) {
                    const int a = channel(blurred[i], k);
                    expected[k] = std::min(a + ((a * gain) >> 16), 255);
                }
                // Channel 3 is blurred with the others but takes no gain.
                expected[3] = channel(blurred[i], 3);
                // ASSERT stops at the first wrong pixel; a broken pass could otherwise report
                // 60000 failures.
                ASSERT_EQ(dst[i], pack(expected[0], expected[1], expected[2], expected[3]))
                    << "radius " << r << ", amount " << amount << ", pixel " << i;
            }
        }
    }
}

// Each frame is one flat colour, so averaging over a window cannot change it and the expected
// values come from the gain and the YUV conversions alone. The exception is the negative radius,
// where all channels, channel 3 too, become 0.
TEST_F(BlurEffects, GlowWorkedValues) {
    const struct {
        const char* what;
        std::uint32_t in;
        int radius;
        float amount;
        // Must stay an integer type: a bool would turn the 2 in the table into 1 and select the
        // RGB path.
        unsigned char isRGB;
        std::uint32_t out;
    } cases[] = {
        {"rgb doubled and capped", pack(10, 100, 200, 9), 0, 1.0f, 1, pack(20, 200, 255, 9)},
        {"rgb, negative radius averages nothing", pack(10, 100, 200, 9), -2, 1.0f, 1, 0},
        // Gray 126: R = G = B = 128 in fixed point, +64 each; dY = 55, dU = dV = 0.
        {"yuv gray stays gray", pack(128, 128, 126, 9), 2, 0.5f, 0, pack(128, 128, 181, 0)},
        {"any isRGB but 1 is yuv", pack(128, 128, 126, 9), 2, 0.5f, 2, pack(128, 128, 181, 0)},
        // Y 235: R = G = B = 255 already, so nothing changes but channel 3.
        {"yuv white is capped", pack(128, 128, 235, 9), 1, 1.0f, 0, pack(128, 128, 235, 0)},
    };
    for (const auto& c : cases) {
        const Frame src(4 * 3, c.in);
        Frame dst(src.size());
        fx->Glow(src.data(), dst.data(), 4, 3, c.radius, c.amount, c.isRGB);
        EXPECT_EQ(dst, Frame(src.size(), c.out)) << c.what;
    }
}

// With both chroma channels at 128 the pixels are gray, and blurring and brightening must not tint
// them. Only chroma and the cleared channel 3 are checked; the luma in channel 2 is not compared.
TEST_F(BlurEffects, GlowYuvKeepsGrayOnARandomGrayFrame) {
    std::mt19937 rng(7);
    const int w = 16, h = 9;
    Frame src(std::size_t(w) * h);
    // Luma covers 16 to 235, since rng() % 220 yields 0 to 219.
    for (auto& p : src) p = pack(128, 128, 16 + int(rng() % 220), int(rng() % 256));
    Frame dst(src.size());
    fx->Glow(src.data(), dst.data(), w, h, 2, 0.75f, 0);
    for (std::size_t i = 0; i < dst.size(); ++i) {
        EXPECT_EQ(channel(dst[i], 0), 128) << i;
        EXPECT_EQ(channel(dst[i], 1), 128) << i;
        EXPECT_EQ(channel(dst[i], 3), 0) << i;
    }
}

// --- RadialBlur ------------------------------------------------------------

struct Tables {
    std::vector<int> a, b, c;
};
// 65536 is 1.0 in 16.16 fixed point, so these entries scale by one and shift by nothing.
Tables identity_taps(int n) { return {std::vector<int>(n, 65536), std::vector<int>(n, 65536), std::vector<int>(n, 0)}; }

// A single tap has the reciprocal 65536, so the average returns each channel unchanged and the
// copy is exact.
TEST_F(BlurEffects, RadialBlurCopiesWithOneIdentityTapAndReadsEmptyTablesAsZero) {
    std::mt19937 rng(3);
    const int w = 7, h = 5;
    const Frame src = random_frame(rng, std::size_t(w) * h);
    const Tables t = identity_taps(1);
    Frame dst(src.size());
    fx->RadialBlur(src.data(), dst.data(), w, h, t.a.data(), t.b.data(), t.c.data(), 1, 1);
    // Has to come before the next call, which writes into the same dst.
    EXPECT_EQ(dst, src);
    // Empty tables read 0 for every factor and offset: every tap reads pixel (0, 0).
    fx->RadialBlur(src.data(), dst.data(), w, h, t.a.data(), t.b.data(), t.c.data(), 0, 2);
    // Two equal samples average back to themselves: (2c x 32768) >> 16 = c.
    EXPECT_EQ(dst, Frame(src.size(), src[0]));
}

TEST_F(BlurEffects, RadialBlurSecondTapFoldsIntoTheNextRow) {
    std::mt19937 rng(5);
    const int w = 6, h = 4;
    const Frame src = random_frame(rng, std::size_t(w) * h);
    // Two taps from tables of two entries, and from one entry reused.
    for (int tableLength : {2, 1}) {
        // With length 1 the second tap lies beyond the table and must read its last entry again,
        // so both lengths share one expected frame.
        const Tables t = identity_taps(tableLength);
        Frame dst(src.size());
        fx->RadialBlur(src.data(), dst.data(), w, h, t.a.data(), t.b.data(), t.c.data(), tableLength, 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The right neighbour; past the last column, column 0 of the
                // next row; past the last row, column 0 of the last row.
                const int ny = x + 1 < w ? y : std::min(y + 1, h - 1);
                // In this 6 x 4 frame, the pixel at x 5, y 1 pairs with x 0, y 2, and the one at x
                // 5, y 3 pairs with x 0, y 3.
                const int nx = x + 1 < w ? x + 1 : 0;
                const std::uint32_t p = src[y * w + x], q = src[ny * w + nx];
                int expected[4];
                // The sum is multiplied by 65536 / 2 and shifted, so halves round down: 255 and
                // 254 average to 254.
                for (int k = 0; k < 4; ++k) expected[k] = ((channel(p, k) + channel(q, k)) * 32768) >> 16;
                EXPECT_EQ(dst[y * w + x], pack(expected[0], expected[1], expected[2], expected[3]))
                    << "x " << x << ", y " << y << ", table length " << tableLength;
            }
    }
}

// The average multiplies by the truncated reciprocal 65536 / taps. For three taps that is 21845,
// and (765 x 21845) >> 16 = 254, one short of the true mean. Beyond 65536 taps the reciprocal
// itself truncates to 0.
TEST_F(BlurEffects, RadialBlurTapCounts) {
    const struct {
        const char* what;
        int taps, tableLength;
        std::uint32_t in, out;
    } cases[] = {
        {"three samples of 255 average to 254", 3, 3, 0xFFFFFFFFu, 0xFEFEFEFEu},
        {"no taps average to 0", 0, 3, 0xFFFFFFFFu, 0},
        {"negative taps average to 0", -4, 3, 0xFFFFFFFFu, 0},
        {"more than 65536 taps have a reciprocal of 0", INT_MAX, 3, 0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        const Frame src(3 * 2, c.in);
        const Tables t = identity_taps(3);
        // The nonzero fill shows that the rows expecting 0 really write their output instead of
        // leaving it alone.
        Frame dst(src.size(), 0x12345678u);
        fx->RadialBlur(src.data(), dst.data(), 3, 2, t.a.data(), t.b.data(), t.c.data(), c.tableLength, c.taps);
        EXPECT_EQ(dst, Frame(src.size(), c.out)) << c.what;
    }
}

// --- LightRay --------------------------------------------------------------

int screen(int average, int p) { return 255 - (((255 - average) * (255 - p)) >> 8); }

// The ray average is screened onto the source pixel, and channel 3 passes through from the source.
// The shift by 8 divides by 256, not 255, so black gives 255 - (65025 >> 8) = 1, while 128 on
// itself gives 255 - (16129 >> 8) = 192.
TEST_F(BlurEffects, LightRayWorkedValues) {
    const std::vector<int> unit(2, 65536), zero(2, 0);
    const struct {
        const char* what;
        int taps, tableLength;
        // Held by reference, so the vector it names must outlive the table.
        const std::vector<int>& factors;
        std::uint32_t in, out;
    } cases[] = {
        {"black comes out 1", 2, 2, unit, pack(0, 0, 0, 77), pack(1, 1, 1, 77)},
        {"white stays white", 2, 2, unit, pack(255, 255, 255, 77), pack(255, 255, 255, 77)},
        {"one tap on itself: 128 becomes 192", 1, 2, unit, pack(128, 128, 128, 5), pack(192, 192, 192, 5)},
        {"no taps average to 0", 0, 2, unit, pack(100, 0, 255, 5), pack(screen(0, 100), 1, 255, 5)},
        {"more than 65536 taps average to 0", INT_MAX, 2, unit, pack(100, 0, 255, 5),
         pack(screen(0, 100), 1, 255, 5)},
        {"an empty table samples the centre", 1, 0, unit, pack(128, 128, 128, 5), pack(192, 192, 192, 5)},
    };
    for (const auto& c : cases) {
        const Frame src(5 * 4, c.in);
        Frame dst(src.size());
        // The arguments after the frame size are the tap count, the table length and the centre
        // (2, 1). The same factors serve both axes, which is enough on a flat frame where every
        // position reads the same colour.
        fx->LightRay(src.data(), dst.data(), 5, 4, c.taps, c.tableLength, 2, 1, c.factors.data(), c.factors.data(), 1);
        EXPECT_EQ(dst, Frame(src.size(), c.out)) << c.what;
    }
}

TEST_F(BlurEffects, LightRayWithZeroFactorsBlendsTheCentreIntoEveryPixel) {
    std::mt19937 rng(11);
    // The centre is off the diagonal, and (2, 6) is inside the frame as well, so swapped
    // coordinates would read a different pixel.
    const int w = 9, h = 7, cx = 6, cy = 2;
    const Frame src = random_frame(rng, std::size_t(w) * h);
    const std::vector<int> zero(4, 0);
    Frame dst(src.size());
    // Zero factors collapse every tap onto the centre, whatever pixel the ray starts from.
    fx->LightRay(src.data(), dst.data(), w, h, 4, 4, cx, cy, zero.data(), zero.data(), 1);
    const std::uint32_t centre = src[cy * w + cx];
    for (std::size_t i = 0; i < src.size(); ++i) {
        // Four samples of the centre: (4c x 16384) >> 16 = c.
        const std::uint32_t expected = pack(screen(channel(centre, 0), channel(src[i], 0)),
                                             screen(channel(centre, 1), channel(src[i], 1)),
                                             screen(channel(centre, 2), channel(src[i], 2)), channel(src[i], 3));
        EXPECT_EQ(dst[i], expected) << i;
    }
}

// Runs the effect once on a frame converted to RGB beforehand and once directly on the YUV frame,
// then converts the first result back. Both sides pass through the same rounding, so they must
// agree exactly.
TEST_F(BlurEffects, LightRayYuvIsTheRgbRayBetweenConversions) {
    using namespace corvel;
    using namespace corvel::kernels;
    std::mt19937 rng(13);
    const int w = 8, h = 6;
    const Frame src = random_frame(rng, std::size_t(w) * h);
    std::vector<int> xf, yf;
    for (int i = 0; i < 5; ++i) {
        // The x factors fall by 3000 a tap and the y factors by 2500, so exchanging the two tables
        // would change the result.
        xf.push_back(65536 - 3000 * i);
        yf.push_back(65536 - 2500 * i);
    }
    Frame asRgb(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) asRgb[i] = packed_of(yuv_to_rgb(channels_of(Int(src[i])))).value();
    Frame rgbResult(src.size()), yuvResult(src.size());
    fx->LightRay(asRgb.data(), rgbResult.data(), w, h, 5, 5, 3, 4, xf.data(), yf.data(), 1);
    fx->LightRay(src.data(), yuvResult.data(), w, h, 5, 5, 3, 4, xf.data(), yf.data(), 0);
    for (std::size_t i = 0; i < src.size(); ++i) {
        // The RGB ray carries channel 3 through, whereas the YUV path clears it, so the mask drops
        // it before the comparison.
        const std::uint32_t expected = packed_of(rgb_to_yuv(channels_of(Int(rgbResult[i] & 0xFFFFFFu)))).value();
        EXPECT_EQ(yuvResult[i], expected) << i;  // channel 3 is 0
    }
}

// A null buffer or table, a zero width or a negative height makes the call do nothing yet still
// return 1. The return value therefore does not tell a caller that output was written.
TEST_F(BlurEffects, MissingBuffersLeaveTheOutputUnwritten) {
    const Frame src(4, 0x01020304u);
    Frame dst(4, 0xAAAAAAAAu);
    const std::vector<int> t(2, 65536);
    EXPECT_EQ(fx->Glow(nullptr, dst.data(), 2, 2, 1, 1.0f, 1), 1);
    EXPECT_EQ(fx->Glow(src.data(), dst.data(), 0, 2, 1, 1.0f, 1), 1);
    EXPECT_EQ(fx->RadialBlur(src.data(), dst.data(), 2, 2, t.data(), nullptr, t.data(), 2, 2), 1);
    EXPECT_EQ(fx->RadialBlur(src.data(), dst.data(), 2, -1, t.data(), t.data(), t.data(), 2, 2), 1);
    EXPECT_EQ(fx->LightRay(src.data(), dst.data(), 2, 2, 2, 2, 0, 0, nullptr, t.data(), 1), 1);
    EXPECT_EQ(fx->LightRay(src.data(), nullptr, 2, 2, 2, 2, 0, 0, t.data(), t.data(), 1), 1);
    // One comparison at the end covers all the calls above that were given dst, because none of
    // them may touch it.
    EXPECT_EQ(dst, Frame(4, 0xAAAAAAAAu));
}

}  // namespace
