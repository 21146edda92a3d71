// Glow, Dreamy, MoonLight and Bloom through the public interface, compared
// byte for byte with the plain chains of reference_overlays/ on seeded random
// frames and parameters, edge values included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "interface/corvel.h"
#include "tests/frame_support.h"
#include "tests/reference_overlays/overlay_reference.h"

namespace {

using corvel::testing::Frame;
using corvel::testing::kCanary;
using corvel::testing::random_frame;
namespace ref = corvel::reference;

// Each test seeds its own mt19937 with a literal and draws size, frame and parameters from that
// one engine, so a run repeats with the same standard library. The draws form one chain: adding,
// removing or reordering one changes the cases after it. A case sends src through the effect by
// way of run(), then compares the result with a ref:: function given the same src and parameters.
class OverlayCrossCheck : public ::testing::Test {
protected:
    void SetUp() override { fx_ = GetCorvel(); }
    void TearDown() override { ReleaseCorvel(fx_); }

    // Frame sizes: the corner cases first, then random ones up to 67 x 53.
    static std::pair<int, int> size_for(int index, std::mt19937& engine) {
        // The first six indices take these sizes without touching the engine, so a single pixel, a
        // single column and a single row are met before the random sizes start.
        static constexpr std::pair<int, int> kFixed[] = {{1, 1}, {1, 9}, {13, 1}, {2, 2}, {67, 53}, {31, 17}};
        if (index < static_cast<int>(std::size(kFixed))) return kFixed[index];
        // The braces fix the order of evaluation, width before height. Both are at least 1, so a
        // frame has pixels, which lets expect_region_result read an empty reference as "no output
        // expected".
        return {std::uniform_int_distribution<int>(1, 67)(engine), std::uniform_int_distribution<int>(1, 53)(engine)};
    }

    // Runs the effect on src either into a separate canary-filled dst or in
    // place, as the case asks.
    template <class Call>
    static Frame run(const Frame& src, bool in_place, Call call) {
        // Both pointers name one buffer, a copy, so src still holds the input when the caller
        // passes it to the reference afterwards.
        if (in_place) {
            Frame buffer = src;
            call(buffer.data(), buffer.data());
            return buffer;
        }
        // A pixel the effect skips keeps the canary and shows up as a difference from the
        // reference.
        Frame dst(src.size(), kCanary);
        call(src.data(), dst.data());
        return dst;
    }

    ICorvel* fx_ = nullptr;
};

// The first differing pixels, for the failure message.
std::string differences(const Frame& expected, const Frame& actual, int width) {
    // The loop below indexes both frames by the size of expected, so unequal sizes must stop here.
    if (expected.size() != actual.size()) return "sizes differ";
    std::string text;
    int shown = 0, count = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == actual[i]) continue;
        ++count;
        // Only the first four differences are listed, while count goes on to the end: ten bad
        // pixels give "10 pixels differ" and four lines. With width 67, index 140 is printed as
        // (6, 2).
        if (shown++ < 4) {
            char line[96];
            std::snprintf(line, sizeof line, "  (%d, %d): expected %08X, actual %08X\n", static_cast<int>(i % width),
                          static_cast<int>(i / width), expected[i], actual[i]);
            text += line;
        }
    }
    return std::to_string(count) + " pixels differ\n" + text;
}

// A macro, so that a failure is reported at the line of the test that used it. The message is
// built only on failure, and expected is then evaluated a second time, so the argument must be an
// expression that gives the same frame again, such as a ref:: call.
#define EXPECT_SAME_FRAME(expected, actual, width, what) \
    EXPECT_TRUE((expected) == (actual)) << (what) << "\n" << differences((expected), (actual), (width))

// Three of five draws give exactly 0, 1 or 3; the remaining two fifths fall anywhere from 0 up to
// 3.
float pick_amount(std::mt19937& engine) {
    switch (engine() % 5) {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return 3.0f;
        default: return std::uniform_real_distribution<float>(0.0f, 3.0f)(engine);
    }
}

TEST_F(OverlayCrossCheck, GlowMatchesPlainChain) {
    std::mt19937 engine(20240611);
    for (int index = 0; index < 120; ++index) {
        const std::pair<int, int> size = size_for(index, engine);
        const int width = size.first, height = size.second;
        // The frame takes a single draw from this engine as its seed, so the draws that follow do
        // not depend on how many pixels the frame has.
        const Frame src = random_frame(width, height, engine());
        const int radius = std::uniform_int_distribution<int>(0, 10)(engine);
        const float amount = pick_amount(engine);
        // The flag is a byte here, not a bool, so 2 is tried as well as 0 and 1. The reference
        // gets the same raw byte and decides what it means.
        const unsigned char isRGB = std::array<unsigned char, 3>{1, 0, 2}[engine() % 3];
        const Frame actual = run(src, false, [&](const std::uint32_t* s, std::uint32_t* d) {
            fx_->Glow(s, d, width, height, radius, amount, isRGB);
        });
        const std::string what = "Glow " + std::to_string(width) + "x" + std::to_string(height) + " radius " +
                                 std::to_string(radius) + " amount " + std::to_string(amount) + " isRGB " +
                                 std::to_string(isRGB);
        EXPECT_SAME_FRAME(ref::glow(src, width, height, radius, amount, isRGB), actual, width, what);
    }
}

// Regions around and across the frame: empty, inverted, partly or wholly
// outside, one pixel wide; feathers 0, ordinary, large and negative; a few
// unknown shapes.
ref::Region pick_region(std::mt19937& engine, int width, int height) {
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); };
    ref::Region g{};
    g.left = between(-8, width + 2);
    // Usually right is drawn from left upwards; left is at most width + 2, so the range up to
    // width + 8 is valid. One time in eight it is left plus -3 to 1: negative values invert the
    // region, 0 empties it and 1 leaves one column. That is why left must be drawn first; top and
    // bottom work the same way.
    g.right = engine() % 8 == 0 ? g.left + between(-3, 1) : between(g.left, width + 8);
    g.top = between(-8, height + 2);
    g.bottom = engine() % 8 == 0 ? g.top + between(-3, 1) : between(g.top, height + 8);
    const int shape_pick = between(0, 19);
    // Of the twenty values, 0 to 8 give shape 0 and 9 to 17 give shape 1; 18 and 19 give the
    // unknown shapes 2 and -1, about one case in ten.
    g.shape = shape_pick < 9 ? 0 : shape_pick < 18 ? 1 : shape_pick == 18 ? 2 : -1;
    switch (engine() % 6) {
        case 0: g.feather = 0.0f; break;
        case 1: g.feather = std::uniform_real_distribution<float>(1.0f, 40.0f)(engine); break;
        case 2: g.feather = -std::uniform_real_distribution<float>(0.0f, 1.0f)(engine); break;
        default: g.feather = std::uniform_real_distribution<float>(0.0f, 1.0f)(engine);
    }
    g.inverse = engine() % 2 == 0;
    return g;
}

// Nine significant digits identify a float exactly, so the feather in a failure message can be
// typed back in to repeat the case. The leading space lets the text be appended to the effect's
// own parameters.
std::string describe(const ref::Region& g) {
    char text[160];
    std::snprintf(text, sizeof text, " top %d bottom %d right %d left %d shape %d feather %.9g inverse %d", g.top,
                  g.bottom, g.right, g.left, g.shape, static_cast<double>(g.feather), g.inverse);
    return text;
}

// An unknown shape leaves dst as it was; otherwise dst is the reference.
void expect_region_result(const Frame& expected, const Frame& src, bool in_place, const Frame& actual, int width,
                          const std::string& what) {
    // An empty expected frame is the reference's way of saying that the effect must not write.
    if (!expected.empty()) {
        EXPECT_SAME_FRAME(expected, actual, width, what);
        return;
    }
    // What "not written" looks like depends on run(): in place the buffer began as a copy of src,
    // otherwise as canaries.
    const Frame untouched = in_place ? src : Frame(src.size(), kCanary);
    EXPECT_SAME_FRAME(untouched, actual, width, what + " (dst must not be written)");
}

TEST_F(OverlayCrossCheck, DreamyMatchesPlainChain) {
    std::mt19937 engine(20240612);
    for (int index = 0; index < 160; ++index) {
        const std::pair<int, int> size = size_for(index, engine);
        const int width = size.first, height = size.second;
        const Frame src = random_frame(width, height, engine());
        const int blurRadius = std::uniform_int_distribution<int>(0, 10)(engine);
        const ref::Region g = pick_region(engine, width, height);
        const bool isRGB = engine() % 2 == 0;
        const bool in_place = engine() % 4 == 0;
        const Frame actual = run(src, in_place, [&](const std::uint32_t* s, std::uint32_t* d) {
            // The library takes the region as top, bottom, right, left. These are plain ints, so a
            // swapped pair would still compile.
            fx_->Dreamy(s, d, width, height, blurRadius, g.top, g.bottom, g.right, g.left, isRGB, g.shape, g.feather,
                        g.inverse);
        });
        const std::string what = "Dreamy " + std::to_string(width) + "x" + std::to_string(height) + " blurRadius " +
                                 std::to_string(blurRadius) + describe(g) + " isRGB " + std::to_string(isRGB) +
                                 " in place " + std::to_string(in_place);
        expect_region_result(ref::dreamy(src, width, height, blurRadius, g, isRGB), src, in_place, actual, width,
                             what);
    }
}

// One case in ten has length 0 and one has a negative length; the others go up to 30, longer than
// many of the frames are wide or high.
int pick_streak(std::mt19937& engine) {
    switch (engine() % 10) {
        case 0: return 0;
        case 1: return -3;
        default: return std::uniform_int_distribution<int>(1, 30)(engine);
    }
}

// Channel 3 of the streak image is the implementation's choice (0 or the
// input's); it reaches RGB output outside an inverse region. Either is
// accepted, but one choice for every call.
TEST_F(OverlayCrossCheck, MoonLightMatchesPlainChain) {
    std::mt19937 engine(20240613);
    // Kept outside the loop because the rule spans the calls: the first case that reveals the
    // choice sets it, and later ones must agree.
    int alpha_choice = -1;  // unknown, 0: zero, 1: the input's
    for (int index = 0; index < 160; ++index) {
        const std::pair<int, int> size = size_for(index, engine);
        const int width = size.first, height = size.second;
        const Frame src = random_frame(width, height, engine());
        const int streakLength = pick_streak(engine);
        const ref::Region g = pick_region(engine, width, height);
        const bool isRGB = engine() % 2 == 0;
        const bool in_place = engine() % 4 == 0;
        const Frame actual = run(src, in_place, [&](const std::uint32_t* s, std::uint32_t* d) {
            fx_->MoonLight(s, d, width, height, streakLength, g.top, g.bottom, g.right, g.left, isRGB, g.shape,
                           g.feather, g.inverse);
        });
        const std::string what = "MoonLight " + std::to_string(width) + "x" + std::to_string(height) +
                                 " streakLength " + std::to_string(streakLength) + describe(g) + " isRGB " +
                                 std::to_string(isRGB) + " in place " + std::to_string(in_place);
        const Frame zero_alpha = ref::moon_light(src, width, height, streakLength, g, isRGB, false);
        const Frame input_alpha = ref::moon_light(src, width, height, streakLength, g, isRGB, true);
        // The choice shows only where the two references differ, and actual can then equal just
        // one of them. If they agree, or actual matches neither, control falls through to the
        // ordinary comparison, which also covers unknown shapes.
        if (zero_alpha != input_alpha && (actual == zero_alpha || actual == input_alpha)) {
            const int choice = actual == input_alpha ? 1 : 0;
            if (alpha_choice < 0) alpha_choice = choice;
            EXPECT_EQ(alpha_choice, choice) << what << ": channel 3 of the streak image changed between calls";
            continue;
        }
        // Once the input's alpha has been seen, a mismatch is reported against that reference;
        // before that, or after zero, against the zero one.
        expect_region_result(alpha_choice == 1 ? input_alpha : zero_alpha, src, in_place, actual, width, what);
    }
}

// Draws ordinary values first, then replaces some with round ones in half the cases, and last may
// break one parameter. The order matters, since a later step overwrites an earlier one.
ref::BloomParams pick_bloom(std::mt19937& engine, int width) {
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); };
    ref::BloomParams b{};
    b.scaleDivisor = between(1, width);
    b.samplesPerRay = between(1, 8);
    b.rayCount = between(1, 8);
    b.peakWeight = engine() % 8 == 0 ? 0.0f : real(0.0f, 3.0f);
    b.angleOffset = real(-7.0f, 7.0f);
    b.sampleSpacing = engine() % 8 == 0 ? 0.0f : real(-3.0f, 6.0f);
    // Round values put sample positions and weighted samples within a
    // rounding step of whole numbers, where the order of every float
    // operation decides the pixel read and the truncated sum.
    if (engine() % 2 == 0) {
        static constexpr float kAngles[] = {0.0f, 0.785398185f, 1.57079637f, -3.14159274f, 1.0f};
        static constexpr float kSpacings[] = {1.0f, 2.0f, 0.5f, 0.1f, 1.0f / 3.0f, 1.5f, 3.0f};
        static constexpr float kWeights[] = {1.0f, 0.5f, 2.0f, 1.5f, 0.75f, 0.1f};
        b.angleOffset = kAngles[engine() % std::size(kAngles)];
        b.sampleSpacing = kSpacings[engine() % std::size(kSpacings)];
        b.peakWeight = kWeights[engine() % std::size(kWeights)];
        b.rayCount = std::array<int, 5>{2, 3, 4, 6, 8}[engine() % 5];
    }
    // The documented fallbacks: no scale, no streak.
    switch (engine() % 16) {
        // Three cases in sixteen get one such value, and only one at a time, so each fallback is
        // seen apart from the others.
        case 0: b.scaleDivisor = 0; break;
        case 1: b.samplesPerRay = between(-2, 0); break;
        case 2: b.rayCount = between(-2, 0); break;
        default: break;
    }
    return b;
}

TEST_F(OverlayCrossCheck, BloomMatchesPlainChain) {
    std::mt19937 engine(20240614);
    for (int index = 0; index < 240; ++index) {
        const std::pair<int, int> size = size_for(index, engine);
        const int width = size.first, height = size.second;
        // Bright frames, so that the bright-pass layer is rarely empty.
        Frame src = random_frame(width, height, engine());
        // The mask sets bits 7 and 5 of channels 0 to 2 and leaves channel 3 alone, so a channel
        // becomes 160 to 191 or 224 to 255. KnownValues has the bright pass start at 173, which 51
        // of those 64 values reach, against 83 of 256 for a plain random byte.
        for (auto& p : src)
            if (engine() % 2 == 0) p |= 0x00A0A0A0u;
        const ref::BloomParams b = pick_bloom(engine, width);
        const bool isRGB = engine() % 10 != 0;
        const bool in_place = engine() % 4 == 0;
        // Any 32-bit value, given to the library but not to the reference, so a result that
        // depended on it would differ.
        const int reserved = static_cast<int>(engine());
        const Frame actual = run(src, in_place, [&](const std::uint32_t* s, std::uint32_t* d) {
            fx_->Bloom(s, d, width, height, b.scaleDivisor, reserved, b.samplesPerRay, b.rayCount, b.peakWeight,
                       b.angleOffset, b.sampleSpacing, isRGB);
        });
        char what[256];
        std::snprintf(what, sizeof what,
                      "Bloom %dx%d scaleDivisor %d samplesPerRay %d rayCount %d peakWeight %.9g angleOffset %.9g "
                      "sampleSpacing %.9g isRGB %d in place %d",
                      width, height, b.scaleDivisor, b.samplesPerRay, b.rayCount, static_cast<double>(b.peakWeight),
                      static_cast<double>(b.angleOffset), static_cast<double>(b.sampleSpacing), isRGB, in_place);
        if (isRGB) {
            EXPECT_SAME_FRAME(ref::bloom(src, width, height, b), actual, width, what);
        } else {
            // With isRGB false no reference is computed: the empty frame asks for dst to be left
            // as it was.
            expect_region_result({}, src, in_place, actual, width, what);
        }
    }
}

// The plain chains reproduce the worked values they are built from.
TEST(OverlayReference, KnownValues) {
    // Checks the reference functions alone, without a library instance. 172 and 173 pin the step
    // where the bright pass leaves zero.
    for (auto [channel, bright] : {std::pair{172, 0}, {173, 1}, {180, 10}, {200, 33}, {255, 84}})
        EXPECT_EQ(ref::bright_pass(channel), bright) << channel;

    // Glow, radius 0, amount 1: (10, 100, 200) becomes (20, 200, 255).
    EXPECT_EQ(ref::glow({corvel::testing::pack(10, 100, 200)}, 1, 1, 0, 1.0f, 1)[0],
              corvel::testing::pack(20, 200, 255));

    // A 10 x 10 rectangle with feather 1: weights 0, 0.2, 0.4, 0.6, 0.8 from
    // the border inwards, so a black frame under a white glow shows 0, 51, 102,
    // 153, 204 along a row through the middle.
    const ref::Region box{0, 10, 10, 0, 0, 1.0f, false};
    ref::Image black(10, 10), white(10, 10);
    for (auto& p : white.px) p = {255, 255, 255, 0};
    // Row 5 is as far from the top and bottom borders as a row can be, so the column decides the
    // weight: column 1 gives 0.2 * 255 = 51, column 4 gives 0.8 * 255 = 204, and columns 5 to 9
    // mirror them.
    const ref::Image mixed = ref::region_blend(black, white, box);
    const int expected[] = {0, 51, 102, 153, 204, 204, 153, 102, 51, 0};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(mixed.at(x, 5)[0], expected[x]) << x;

    // Bloom: one white pixel of a black 21 x 21 frame, 4 rays of 4 samples:
    // 15, 10, 5 at 1, 2, 3 steps along each axis.
    Frame frame(21 * 21, 0);
    frame[10 * 21 + 10] = 0x00FFFFFFu;
    // The centre is already 255 in channels 0 to 2, so added light must clamp there and leave the
    // pixel unchanged.
    const Frame out = ref::bloom(frame, 21, 21, {21, 4, 4, 1.0f, 0.0f, 1.0f});
    EXPECT_EQ(out[10 * 21 + 10], 0x00FFFFFFu);
    for (auto [step, value] : {std::pair{1, 15}, {2, 10}, {3, 5}}) {
        const std::uint32_t gray = corvel::testing::pack(value, value, value);
        EXPECT_EQ(out[10 * 21 + 10 + step], gray);
        EXPECT_EQ(out[10 * 21 + 10 - step], gray);
        EXPECT_EQ(out[(10 + step) * 21 + 10], gray);
        EXPECT_EQ(out[(10 - step) * 21 + 10], gray);
    }
    // The diagonal neighbour lies on none of the four rays and has to stay black.
    EXPECT_EQ(out[11 * 21 + 11], 0u);
}

}  // namespace
