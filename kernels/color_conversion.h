// Conversions between RGB and packed YUV (BT.601 studio range, three-digit
// coefficients) in single-precision float, every step rounded in the order
// written. One rule per direction serves both stream forms: the four-channel
// image stream and the packed 32-bit pixel. The row bodies run the rules over
// whole runs in vectorised loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/row_loops.h"
#include "kernels/simd.h"

namespace corvel::kernels {

template <class D>
struct ChannelsOf {
    DInt<D> c0, c1, c2;
};
using Channels = ChannelsOf<Compute>;

// (B, G, R) to (V, U, Y); no clamping is needed for inputs 0 to 255.
template <class D = Compute>
constexpr ChannelsOf<D> rgb_to_yuv(ChannelsOf<D> bgr) {
    const DFloat<D> b = to_float(bgr.c0), g = to_float(bgr.c1), r = to_float(bgr.c2);
    const DInt<D> y = to_int(((r * 0.257f + g * 0.504f) + b * 0.098f) + 16.0f);
    const DInt<D> u = to_int(((r * -0.148f - g * 0.291f) + b * 0.439f) + 128.0f);
    const DInt<D> v = to_int(((r * 0.439f - g * 0.368f) - b * 0.071f) + 128.0f);
    return {v, u, y};
}

// (V, U, Y) to (B, G, R), each clamped to 0..255.
template <class D = Compute>
constexpr ChannelsOf<D> yuv_to_rgb(ChannelsOf<D> vuy) {
    const DFloat<D> y = to_float(vuy.c2 - 16) * 1.164f;
    const DFloat<D> u = to_float(vuy.c1 - 128);
    const DFloat<D> v = to_float(vuy.c0 - 128);
    const DInt<D> r = to_int(v * 1.596f + y);
    const DInt<D> g = to_int((y - u * 0.391f) - v * 0.813f);
    const DInt<D> b = to_int(y + u * 2.018f);
    return {clamp(b, 0, 255), clamp(g, 0, 255), clamp(r, 0, 255)};
}

// Studio-range luma in 12-bit fixed point: 16 + 0.257 R + 0.504 G + 0.098 B,
// rounded to the nearest integer.
template <class I>
constexpr I studio_luma(const I& r, const I& g, const I& b) {
    return (r * 1053 + g * 2064 + b * 401 + 67584) >> 12;
}

template <class D = Compute>
constexpr ChannelsOf<D> channels_of(const DPixel<D>& p) {
    return {p[0], p[1], p[2]};
}
template <class D = Compute>
constexpr ChannelsOf<D> channels_of(const DInt<D>& packed) {
    return {packed & 255, (packed & 65280) >> 8, (packed & 16711680) >> 16};
}
template <class D = Compute>
constexpr DPixel<D> pixel_of(const ChannelsOf<D>& c) {
    return {{to_u8(c.c0), to_u8(c.c1), to_u8(c.c2), 0}};
}
template <class D = Compute>
constexpr DInt<D> packed_of(const ChannelsOf<D>& c) {
    return c.c0 + c.c1 * 256 + c.c2 * 65536;
}

// One rule per direction and stream form; T is the stream's element type.
template <class D, class T>
inline void yuv_to_rgb_element(const DValue<D, T>& in, DValue<D, T>& out) {
    const ChannelsOf<D> rgb = yuv_to_rgb<D>(channels_of<D>(in));
    if constexpr (std::is_same_v<T, Pixel>) {
        out = pixel_of<D>(rgb);
    } else {
        out = packed_of<D>(rgb);
    }
}
template <class D, class T>
inline void rgb_to_yuv_element(const DValue<D, T>& in, DValue<D, T>& out) {
    const ChannelsOf<D> yuv = rgb_to_yuv<D>(channels_of<D>(in));
    if constexpr (std::is_same_v<T, Pixel>) {
        out = pixel_of<D>(yuv);
    } else {
        out = packed_of<D>(yuv);
    }
}

template <class T>
struct YuvToRgb {
    template <class D>
    static constexpr auto of = &yuv_to_rgb_element<D, T>;
};
template <class T>
struct RgbToYuv {
    template <class D>
    static constexpr auto of = &rgb_to_yuv_element<D, T>;
};

namespace detail {

// An element of either stream form as a word of the run.
template <class T>
T load_element_word(const std::uint8_t* elements, std::size_t k) {
    if constexpr (std::is_same_v<T, Pixel>) {
        return load_pixel(elements, k);
    } else {
        return static_cast<std::int32_t>(load_word(elements, k));
    }
}
template <class T>
void store_element_word(std::uint8_t* elements, std::size_t k, const T& value) {
    if constexpr (std::is_same_v<T, Pixel>) {
        store_pixel(elements, k, value);
    } else {
        store_word(elements, k, static_cast<std::uint32_t>(value.value()));
    }
}

// The rule of a conversion over a run, in a loop the compiler vectorises.
template <class Conversion, class T>
[[gnu::always_inline]] inline void convert_run_impl(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        T converted;
        Conversion::template of<Compute>(load_element_word<T>(in, k), converted);
        store_element_word(out, k, converted);
    }
}
#define CORVEL_CONVERT_RUN_PARAMS (const std::uint8_t* in, std::uint8_t* out, std::size_t n)
CORVEL_SIMD_CLONES(yuv_to_rgb_pixels, (convert_run_impl<YuvToRgb<Pixel>, Pixel>), CORVEL_CONVERT_RUN_PARAMS,
                   (in, out, n))
CORVEL_SIMD_CLONES(rgb_to_yuv_pixels, (convert_run_impl<RgbToYuv<Pixel>, Pixel>), CORVEL_CONVERT_RUN_PARAMS,
                   (in, out, n))
CORVEL_SIMD_CLONES(yuv_to_rgb_packed, (convert_run_impl<YuvToRgb<Int>, Int>), CORVEL_CONVERT_RUN_PARAMS,
                   (in, out, n))
CORVEL_SIMD_CLONES(rgb_to_yuv_packed, (convert_run_impl<RgbToYuv<Int>, Int>), CORVEL_CONVERT_RUN_PARAMS,
                   (in, out, n))
#undef CORVEL_CONVERT_RUN_PARAMS

template <void (*Run)(const std::uint8_t*, std::uint8_t*, std::size_t)>
void convert_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = domain_end(context, first, end);
    if (first >= end) return;
    const auto* in = reinterpret_cast<const std::uint8_t*>(context.argument(0).elements);
    auto* out = reinterpret_cast<std::uint8_t*>(context.argument(1).elements);
    Run(in + 4 * first, out + 4 * first, end - first);
}

}  // namespace detail

#define CORVEL_CONVERSION(name, rule, run) \
    inline constexpr Kernel<KernelId::name, rule{}, &detail::convert_rows<&detail::run>> name{};
CORVEL_CONVERSION(Abstractionism_YUVtoRGB, YuvToRgb<Pixel>, yuv_to_rgb_pixels)
CORVEL_CONVERSION(ChinesePainting_YUVtoRGB, YuvToRgb<Pixel>, yuv_to_rgb_pixels)
CORVEL_CONVERSION(ColorEdge_YUVtoRGB, YuvToRgb<Pixel>, yuv_to_rgb_pixels)
CORVEL_CONVERSION(Dreamy_YUVtoRGB, YuvToRgb<Pixel>, yuv_to_rgb_pixels)
CORVEL_CONVERSION(FishEye_YUVtoRGB, YuvToRgb<Pixel>, yuv_to_rgb_pixels)
CORVEL_CONVERSION(Kaleidoscope_YUVtoRGB, YuvToRgb<Pixel>, yuv_to_rgb_pixels)
CORVEL_CONVERSION(LightRay_YUVtoRGB, YuvToRgb<Pixel>, yuv_to_rgb_pixels)
CORVEL_CONVERSION(MoonLight_YUVtoRGB, YuvToRgb<Pixel>, yuv_to_rgb_pixels)
CORVEL_CONVERSION(Abstractionism_RGBtoYUV, RgbToYuv<Pixel>, rgb_to_yuv_pixels)
CORVEL_CONVERSION(ChinesePainting_RGBtoYUV, RgbToYuv<Pixel>, rgb_to_yuv_pixels)
CORVEL_CONVERSION(ColorEdge_RGBtoYUV, RgbToYuv<Pixel>, rgb_to_yuv_pixels)
CORVEL_CONVERSION(Dreamy_RGBtoYUV, RgbToYuv<Pixel>, rgb_to_yuv_pixels)
CORVEL_CONVERSION(FishEye_RGBtoYUV, RgbToYuv<Pixel>, rgb_to_yuv_pixels)
CORVEL_CONVERSION(Kaleidoscope_RGBtoYUV, RgbToYuv<Pixel>, rgb_to_yuv_pixels)
CORVEL_CONVERSION(LightRay_RGBtoYUV, RgbToYuv<Pixel>, rgb_to_yuv_pixels)
CORVEL_CONVERSION(MoonLight_RGBtoYUV, RgbToYuv<Pixel>, rgb_to_yuv_pixels)
CORVEL_CONVERSION(ColorPainting_YUVtoRGB, YuvToRgb<Int>, yuv_to_rgb_packed)
CORVEL_CONVERSION(PenInk_YUVtoRGB, YuvToRgb<Int>, yuv_to_rgb_packed)
CORVEL_CONVERSION(ColorPainting_RGBtoYUV, RgbToYuv<Int>, rgb_to_yuv_packed)
CORVEL_CONVERSION(PenInk_RGBtoYUV, RgbToYuv<Int>, rgb_to_yuv_packed)
#undef CORVEL_CONVERSION

}  // namespace corvel::kernels
