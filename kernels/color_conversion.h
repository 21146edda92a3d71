// Conversions between RGB and packed YUV (BT.601 studio range, three-digit
// coefficients) in single-precision float, every step rounded in the order
// written. One rule per direction serves both stream forms: the four-channel
// image stream and the packed 32-bit pixel.
#pragma once

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::kernels {

struct Channels {
    Int c0, c1, c2;
};

// (B, G, R) to (V, U, Y); no clamping is needed for inputs 0 to 255.
constexpr Channels rgb_to_yuv(Channels bgr) {
    const float b = to_float(bgr.c0), g = to_float(bgr.c1), r = to_float(bgr.c2);
    const Int y = to_int(((r * 0.257f + g * 0.504f) + b * 0.098f) + 16.0f);
    const Int u = to_int(((r * -0.148f - g * 0.291f) + b * 0.439f) + 128.0f);
    const Int v = to_int(((r * 0.439f - g * 0.368f) - b * 0.071f) + 128.0f);
    return {v, u, y};
}

// (V, U, Y) to (B, G, R), each clamped to 0..255.
constexpr Channels yuv_to_rgb(Channels vuy) {
    const float y = to_float(vuy.c2 - 16) * 1.164f;
    const float u = to_float(vuy.c1 - 128);
    const float v = to_float(vuy.c0 - 128);
    const Int r = to_int(v * 1.596f + y);
    const Int g = to_int((y - u * 0.391f) - v * 0.813f);
    const Int b = to_int(y + u * 2.018f);
    return {clamp(b, 0, 255), clamp(g, 0, 255), clamp(r, 0, 255)};
}

// Studio-range luma in 12-bit fixed point: 16 + 0.257 R + 0.504 G + 0.098 B,
// rounded to the nearest integer.
constexpr Int studio_luma(Int r, Int g, Int b) { return (r * 1053 + g * 2064 + b * 401 + 67584) >> 12; }

constexpr Channels channels_of(const Pixel& p) { return {p[0], p[1], p[2]}; }
constexpr Channels channels_of(Int packed) { return {packed & 255, (packed & 65280) >> 8, (packed & 16711680) >> 16}; }
constexpr Pixel pixel_of(Channels c) { return {{to_u8(c.c0), to_u8(c.c1), to_u8(c.c2), 0}}; }
constexpr Int packed_of(Channels c) { return c.c0 + c.c1 * 256 + c.c2 * 65536; }

inline void yuv_to_rgb_pixel(const Pixel& in, Pixel& out) { out = pixel_of(yuv_to_rgb(channels_of(in))); }
inline void rgb_to_yuv_pixel(const Pixel& in, Pixel& out) { out = pixel_of(rgb_to_yuv(channels_of(in))); }
inline void yuv_to_rgb_packed(const Int& in, Int& out) { out = packed_of(yuv_to_rgb(channels_of(in))); }
inline void rgb_to_yuv_packed(const Int& in, Int& out) { out = packed_of(rgb_to_yuv(channels_of(in))); }

#define CORVEL_CONVERSION(name, rule) inline constexpr Kernel<KernelId::name, &rule> name{};
CORVEL_CONVERSION(Abstractionism_YUVtoRGB, yuv_to_rgb_pixel)
CORVEL_CONVERSION(ChinesePainting_YUVtoRGB, yuv_to_rgb_pixel)
CORVEL_CONVERSION(ColorEdge_YUVtoRGB, yuv_to_rgb_pixel)
CORVEL_CONVERSION(Dreamy_YUVtoRGB, yuv_to_rgb_pixel)
CORVEL_CONVERSION(FishEye_YUVtoRGB, yuv_to_rgb_pixel)
CORVEL_CONVERSION(Kaleidoscope_YUVtoRGB, yuv_to_rgb_pixel)
CORVEL_CONVERSION(LightRay_YUVtoRGB, yuv_to_rgb_pixel)
CORVEL_CONVERSION(MoonLight_YUVtoRGB, yuv_to_rgb_pixel)
CORVEL_CONVERSION(Abstractionism_RGBtoYUV, rgb_to_yuv_pixel)
CORVEL_CONVERSION(ChinesePainting_RGBtoYUV, rgb_to_yuv_pixel)
CORVEL_CONVERSION(ColorEdge_RGBtoYUV, rgb_to_yuv_pixel)
CORVEL_CONVERSION(Dreamy_RGBtoYUV, rgb_to_yuv_pixel)
CORVEL_CONVERSION(FishEye_RGBtoYUV, rgb_to_yuv_pixel)
CORVEL_CONVERSION(Kaleidoscope_RGBtoYUV, rgb_to_yuv_pixel)
CORVEL_CONVERSION(LightRay_RGBtoYUV, rgb_to_yuv_pixel)
CORVEL_CONVERSION(MoonLight_RGBtoYUV, rgb_to_yuv_pixel)
CORVEL_CONVERSION(ColorPainting_YUVtoRGB, yuv_to_rgb_packed)
CORVEL_CONVERSION(PenInk_YUVtoRGB, yuv_to_rgb_packed)
CORVEL_CONVERSION(ColorPainting_RGBtoYUV, rgb_to_yuv_packed)
CORVEL_CONVERSION(PenInk_RGBtoYUV, rgb_to_yuv_packed)
#undef CORVEL_CONVERSION

}  // namespace corvel::kernels
