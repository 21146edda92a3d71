// RGB <-> packed YUV in both stream forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/color_conversion.h"
#include "streams/streams.h"

namespace {

using namespace corvel;
using namespace corvel::kernels;

struct Triple {
    int c0, c1, c2;
};

std::ostream& operator<<(std::ostream& os, const Triple& t) {
    return os << "(" << t.c0 << ", " << t.c1 << ", " << t.c2 << ")";
}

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
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], pack(cases[i].vuy)) << cases[i].bgr;
}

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
    auto yuv = convert(Kaleidoscope_RGBtoYUV, ColorPainting_RGBtoYUV, {pack({255, 255, 255})});
    auto rgb = convert(Kaleidoscope_YUVtoRGB, PenInk_YUVtoRGB, yuv);
    EXPECT_EQ(rgb[0], pack({252, 255, 253}));
}

TEST(ColorConversion, FormsAgreeOnRandomPixels) {
    std::mt19937 rng(20261222);
    std::vector<std::uint32_t> in(4096);
    for (auto& v : in) v = rng();
    convert(LightRay_RGBtoYUV, PenInk_RGBtoYUV, in);
    auto rgb = convert(LightRay_YUVtoRGB, PenInk_YUVtoRGB, in);
    for (auto v : rgb) EXPECT_EQ(v >> 24, 0u);
}

}  // namespace
