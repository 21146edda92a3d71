// RGB <-> packed YUV in both stream forms.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>
#include <functional>
#include <iomanip>
#include <random>
#include <vector>

#include "kernels/color_conversion.h"
#include "streams/streams.h"
#include "tests/frame_support.h"
#include "tests/reference/yuv_formula.h"
#include "tests/body_harness.h"

namespace {

using namespace corvel;
using namespace corvel::kernels;

struct Triple {
    int c0, c1, c2;
};

std::ostream& operator<<(std::ostream& os, const Triple& t) {
    return os << "(" << t.c0 << ", " << t.c1 << ", " << t.c2 << ")";
}

// Puts c0 in the lowest byte and c3 in the highest, so {239, 90, 81} becomes 0x00515AEF. Nothing
// is masked: each value must lie in 0..255, or its extra bits would spill into the next channel.
std::uint32_t pack(Triple t, int c3 = 0) {
    return std::uint32_t(t.c0) | std::uint32_t(t.c1) << 8 | std::uint32_t(t.c2) << 16 | std::uint32_t(c3) << 24;
}

// Converts pixels with a four-channel and a packed kernel; both must agree.
template <class FourChannel, class Packed>
std::vector<std::uint32_t> convert(const FourChannel& four, const Packed& packed, std::vector<std::uint32_t> in) {
    const int n = static_cast<int>(in.size());
    streams::Stream a = streams::create_image_stream(n, 1);
    streams::Stream b = streams::create_image_stream(n, 1);
    streams::Stream p = streams::create_int_stream(2, n, 1);
    streams::Stream q = streams::create_int_stream(2, n, 1);
    a.read(in.data());
    p.read(in.data());
    four(a, b);
    packed(p, q);
    std::vector<std::uint32_t> out(in.size()), outPacked(in.size());
    b.write(out.data());
    q.write(outPacked.data());
    // A mismatch is recorded without stopping, since a function that returns a value cannot use
    // the ASSERT form. Callers get the four-channel result, which stands for both once this holds.
    EXPECT_EQ(out, outPacked) << "the four-channel and packed forms differ";
    return out;
}

TEST(ColorConversion, RgbToYuv) {
    // (B, G, R) -> (V, U, Y)
    const struct {
        Triple bgr, vuy;
    } cases[] = {
        {{255, 255, 255}, {127, 127, 235}},  // U and V fall just below 128
        {{0, 0, 0}, {128, 128, 16}},
        {{0, 0, 255}, {239, 90, 81}},
        {{0, 255, 0}, {34, 53, 144}},
        {{255, 0, 0}, {109, 239, 40}},
        {{128, 128, 128}, {128, 128, 125}},
    };
    std::vector<std::uint32_t> in;
    for (const auto& c : cases) in.push_back(pack(c.bgr, 0xAB));  // channel 3 is dropped
    auto out = convert(Dreamy_RGBtoYUV, PenInk_RGBtoYUV, in);
    // pack leaves channel 3 at zero here, so the 0xAB of the input must be gone from the output,
    // not just ignored in the sums.
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], pack(cases[i].vuy)) << cases[i].bgr;
}

// The all-zero triple would drive B and R below 0 and the all-255 triple would push them above
// 255; both stop at the limit, while G stays inside the range at 135 and 125.
TEST(ColorConversion, YuvToRgbClampsOutOfRangeInput) {
    // (V, U, Y) -> (B, G, R)
    const struct {
        Triple vuy, bgr;
    } cases[] = {
        {{128, 128, 16}, {0, 0, 0}},
        {{128, 128, 235}, {254, 254, 254}},
        {{240, 90, 81}, {0, 0, 254}},
        {{0, 0, 0}, {0, 135, 0}},
        {{255, 255, 255}, {255, 125, 255}},
    };
    std::vector<std::uint32_t> in;
    for (const auto& c : cases) in.push_back(pack(c.vuy, 0xFF));
    auto out = convert(MoonLight_YUVtoRGB, ColorPainting_YUVtoRGB, in);
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], pack(cases[i].bgr)) << cases[i].vuy;
}

TEST(ColorConversion, WhiteDoesNotSurviveTheRoundTrip) {
    // White turns into (V, U, Y) = (127, 127, 235), one step short of neutral in both colour
    // channels. Neutral 128 with the same Y would give an even 254; the shortfall tints the result
    // to (252, 255, 253).
    auto yuv = convert(Kaleidoscope_RGBtoYUV, ColorPainting_RGBtoYUV, {pack({255, 255, 255})});
    auto rgb = convert(Kaleidoscope_YUVtoRGB, PenInk_YUVtoRGB, yuv);
    EXPECT_EQ(rgb[0], pack({252, 255, 253}));
}

TEST(ColorConversion, FormsAgreeOnRandomPixels) {
    std::mt19937 rng(20261222);
    std::vector<std::uint32_t> in(4096);
    for (auto& v : in) v = rng();
    // The comparison inside convert is the whole check here, so the returned pixels are dropped.
    convert(LightRay_RGBtoYUV, PenInk_RGBtoYUV, in);
    auto rgb = convert(LightRay_YUVtoRGB, PenInk_YUVtoRGB, in);
    for (auto v : rgb) EXPECT_EQ(v >> 24, 0u);
}

// Every one of the 2^24 colours through every conversion kernel, against the
// conversions written from their coefficients. The colours go through in
// frames of 4096 x 256, each frame through one kernel of each form in turn;
// channel 3 of the input varies and must be dropped.
using Launch = std::function<void(streams::Stream&, streams::Stream&)>;

// Wraps a kernel so that kernels of different types fit in one list. Only a reference is kept, so
// the kernel must outlive the Launch made from it.
template <class Kernel>
Launch launch(const Kernel& kernel) {
    return [&kernel](streams::Stream& in, streams::Stream& out) { kernel(in, out); };
}

// Neither list may be empty, as the frame number is taken modulo its size. With 16 frames and
// eight four-channel kernels, kernel 3 runs frames 3 and 11: the form as a whole covers all
// colours, while one kernel sees only its own share.
void expect_every_colour(const std::vector<Launch>& fourChannel, const std::vector<Launch>& packed,
                         std::uint32_t (*formula)(std::uint32_t)) {
    constexpr int kWidth = 4096, kRows = 256;
    constexpr std::uint32_t kFrame = kWidth * kRows;
    std::vector<std::uint32_t> in(kFrame), out(kFrame);
    long mismatches = 0;
    for (std::uint32_t frame = 0; frame < (1u << 24) / kFrame; ++frame) {
        for (std::uint32_t i = 0; i < kFrame; ++i) {
            const std::uint32_t colour = frame * kFrame + i;
            // The low 24 bits stay the colour, as the mask lets the product touch only channel 3.
            // Colour 1 gives 0x9E000001.
            in[i] = colour | ((colour * 2654435761u) & 0xFF000000u);
        }
        for (const auto* kernels : {&fourChannel, &packed}) {
            const bool isPacked = kernels == &packed;
            streams::Stream a = isPacked ? streams::create_int_stream(2, kWidth, kRows)
                                         : streams::create_image_stream(kWidth, kRows);
            streams::Stream b = isPacked ? streams::create_int_stream(2, kWidth, kRows)
                                         : streams::create_image_stream(kWidth, kRows);
            a.read(in.data());
            (*kernels)[frame % kernels->size()](a, b);
            b.write(out.data());
            // Whole words are compared, so channel 3 of the output counts too. The counter rises
            // only on a mismatch; the first ten over both forms are printed, and later ones still
            // add to the total below.
            for (std::uint32_t i = 0; i < kFrame; ++i)
                if (out[i] != formula(in[i]) && ++mismatches <= 10)
                    ADD_FAILURE() << (isPacked ? "packed" : "four-channel") << " kernel " << frame % kernels->size()
                                  << std::hex << ": input " << in[i] << " gives " << out[i] << ", expected "
                                  << formula(in[i]);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ColorConversion, EveryColourToYuvAsTheCoefficientsGive) {
    // The order here gives the kernel number in a failure message: four-channel kernel 3 is
    // Dreamy_RGBtoYUV.
    expect_every_colour({launch(Abstractionism_RGBtoYUV), launch(ChinesePainting_RGBtoYUV), launch(ColorEdge_RGBtoYUV),
                         launch(Dreamy_RGBtoYUV), launch(FishEye_RGBtoYUV), launch(Kaleidoscope_RGBtoYUV),
                         launch(LightRay_RGBtoYUV), launch(MoonLight_RGBtoYUV)},
                        {launch(ColorPainting_RGBtoYUV), launch(PenInk_RGBtoYUV)}, &reference::yuv_of_rgb);
}

TEST(ColorConversion, EveryYuvTripleToRgbAsTheCoefficientsGive) {
    // Triples that no RGB colour converts to are included, so the clamping is exercised as well.
    expect_every_colour({launch(Abstractionism_YUVtoRGB), launch(ChinesePainting_YUVtoRGB), launch(ColorEdge_YUVtoRGB),
                         launch(Dreamy_YUVtoRGB), launch(FishEye_YUVtoRGB), launch(Kaleidoscope_YUVtoRGB),
                         launch(LightRay_YUVtoRGB), launch(MoonLight_YUVtoRGB)},
                        {launch(ColorPainting_YUVtoRGB), launch(PenInk_YUVtoRGB)}, &reference::rgb_of_yuv);
}

// The row bodies against the rules, on random pixels (channel 3 and, for the
// packed form, the upper bits included), split runs and every SIMD level.
TEST(ColorConversion, RowBodiesComputeWhatTheRulesCompute) {
    corvel::testing::SeededEngine rng("conversion bodies");
    const std::size_t shapes[][2] = {{1, 1}, {3, 1}, {1, 3}, {13, 5}, {256, 256}};
    for (const auto& shape : shapes) {
        const std::size_t cols = shape[0], rows = shape[1];
        corvel::harness::StreamFrame in(cols * rows);
        for (auto& v : in) v = rng();
        // Both extremes go into each frame. With a single pixel the second write replaces the
        // first, so the 1 by 1 shape runs on all ones only.
        in[0] = 0;
        in.back() = 0xFFFFFFFF;
        const std::array<const corvel::harness::StreamFrame*, 1> inputs{&in};
        // The fold runs the kernels one after another on the same input. The empty tuple means
        // that they take no constants.
        const auto check = [&](const auto&... kernels) {
            (corvel::harness::expect_body_matches_rule(kernels, inputs, cols, rng, std::tuple{}), ...);
        };
        check(Abstractionism_YUVtoRGB, ChinesePainting_YUVtoRGB, ColorEdge_YUVtoRGB, Dreamy_YUVtoRGB,
              FishEye_YUVtoRGB, Kaleidoscope_YUVtoRGB, LightRay_YUVtoRGB, MoonLight_YUVtoRGB);
        check(Abstractionism_RGBtoYUV, ChinesePainting_RGBtoYUV, ColorEdge_RGBtoYUV, Dreamy_RGBtoYUV,
              FishEye_RGBtoYUV, Kaleidoscope_RGBtoYUV, LightRay_RGBtoYUV, MoonLight_RGBtoYUV);
        check(ColorPainting_YUVtoRGB, PenInk_YUVtoRGB, ColorPainting_RGBtoYUV, PenInk_RGBtoYUV);
    }
}

}  // namespace
