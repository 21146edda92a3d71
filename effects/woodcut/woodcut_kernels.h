// Woodcut's own kernels: the luma of either frame kind as a gray image, and
// the threshold that turns the coarse and fine blurs of that luma into black
// and white. The blurs are the channel-0 gray box blur.
//
// The rules are the reference. The row bodies apply them to packed pixels in
// plain loops, compiled for each instruction set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/simd.h"
#include "kernels/row_loops.h"
#include "kernels/streamed_stores.h"

namespace corvel::effects {

using kernels::DBool;
using kernels::DByte;
using kernels::DFloat;
using kernels::DInt;
using kernels::DPixel;
using kernels::Pixel;

// The radii of the two blurs: the coarse radius is at least 1 (NaN counts as
// 1), the fine one a fifth of it, divided in double precision. Radii beyond
// the int range become INT_MIN, as every float-to-int conversion does.
struct WoodcutRadii {
    Int coarse, fine;
};
inline WoodcutRadii woodcut_radii(float coarseRadius) {
    const float r = coarseRadius >= 1.0f ? coarseRadius : 1.0f;
    return {to_int(r), to_int(static_cast<float>(static_cast<double>(r) / 5.0))};
}

template <class D>
inline DPixel<D> woodcut_gray_pixel(const DInt<D>& y) {
    const DByte<D> v = to_u8(y);
    return {{v, v, v, v}};
}

// `width` and `height` are passed but not needed.
template <class D>
inline void woodcut_gray_rgb(const DPixel<D>& in, DPixel<D>& out, DInt<D> /*width*/, DInt<D> /*height*/) {
    out = woodcut_gray_pixel<D>(kernels::studio_luma<DInt<D>>(in[2], in[1], in[0]));
}
template <class D>
inline void woodcut_gray_yuv(const DPixel<D>& in, DPixel<D>& out, DInt<D> /*width*/, DInt<D> /*height*/) {
    out = woodcut_gray_pixel<D>(in[2]);
}

// Black where the fine value lies more than 2.5 % below the coarse one,
// fading out over that band: the fine value is scaled down towards 0 the
// closer the ratio comes to 0.975, and the pixel is black once it truncates
// to 0. A coarse 0 gives an infinite ratio (NaN for a fine 0 too), which is
// never below 1.
template <class D = kernels::Compute>
inline DBool<D> woodcut_is_white(DInt<D> coarse, DInt<D> fine) {
    using F = DFloat<D>;
    const F ratio = to_float(fine) / to_float(coarse);
    DInt<D> v = fine;
    when(ratio < 1.0f, [&] {
        const F gap = 1.0f - ratio;
        const F t = select(gap < 0.025f, gap, F(0.025f));
        const F k = (0.025f - t) / 0.025f;
        v = to_int(to_float(v) * k);
    });
    return v != 0;
}

// White and black of each frame kind; channel 3 is 0.
struct WoodcutRgb {
    static constexpr Pixel kWhite{{255, 255, 255, 0}}, kBlack{{0, 0, 0, 0}};
};
struct WoodcutYuv {
    static constexpr Pixel kWhite{{128, 128, 235, 0}}, kBlack{{128, 128, 16, 0}};
};

template <class Frame, class D = kernels::Compute>
inline void woodcut_threshold(const DPixel<D>& coarse, const DPixel<D>& fine, DPixel<D>& out) {
    out = select(woodcut_is_white<D>(coarse[0], fine[0]), kernels::pixel_constant<D>(Frame::kWhite),
                 kernels::pixel_constant<D>(Frame::kBlack));
}

CORVEL_RULE_FAMILY(WoodcutGrayRgb, woodcut_gray_rgb);
CORVEL_RULE_FAMILY(WoodcutGrayYuv, woodcut_gray_yuv);
template <class Frame>
struct WoodcutThreshold {
    template <class D>
    static constexpr auto of = &woodcut_threshold<Frame, D>;
};

namespace detail {

// A pixel's four channels as one little-endian word, channel 0 lowest.
inline constexpr std::uint32_t gray_word(std::uint32_t v) { return (v & 255) * 0x01010101u; }

// The gray words of RGB pixels (their studio luma) and of YUV ones (their Y).
struct RgbGray {
    [[gnu::always_inline]] static kernels::Words8 eight(const kernels::Words8& p) {
        return kernels::spread_byte<0>(kernels::studio_luma(p >> 16 & 255, p >> 8 & 255, p & 255));
    }
    [[gnu::always_inline]] static std::uint32_t one(std::uint32_t p) {
        return gray_word(kernels::word_of(kernels::studio_luma(Int(p >> 16 & 255), Int(p >> 8 & 255), Int(p & 255))));
    }
};
struct YuvGray {
    [[gnu::always_inline]] static kernels::Words8 eight(const kernels::Words8& p) {
        return kernels::spread_byte<2>(p);
    }
    [[gnu::always_inline]] static std::uint32_t one(std::uint32_t p) { return gray_word(p >> 16); }
};

// Words of the gray image of `in`, from element `first` on, eight at a
// time and then one by one.
template <class Gray>
struct GrayWords {
    const std::uint32_t* in;
    [[gnu::always_inline]] void operator()(std::uint32_t* to, std::size_t first, std::size_t count) const {
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            kernels::Words8 p;
            std::memcpy(&p, in + first + i, sizeof p);
            const kernels::Words8 gray = Gray::eight(p);
            std::memcpy(to + i, &gray, sizeof gray);
        }
        for (; i < count; ++i) to[i] = Gray::one(in[first + i]);
    }
};
template <class Gray, std::size_t N>
[[gnu::always_inline]] inline void woodcut_gray_impl(const std::uint32_t* in, std::uint32_t* out, std::size_t n,
                                                     bool streamed) {
    kernels::store_elements<N>(out, n, streamed, GrayWords<Gray>{in});
}
CORVEL_SIMD_CLONES_OF(woodcut_gray_rgb_loop, (woodcut_gray_impl<RgbGray, 8>), (woodcut_gray_impl<RgbGray, 4>),
                      (woodcut_gray_impl<RgbGray, 4>),
                      (const std::uint32_t* in, std::uint32_t* out, std::size_t n, bool streamed),
                      (in, out, n, streamed))
CORVEL_SIMD_CLONES_OF(woodcut_gray_yuv_loop, (woodcut_gray_impl<YuvGray, 8>), (woodcut_gray_impl<YuvGray, 4>),
                      (woodcut_gray_impl<YuvGray, 4>),
                      (const std::uint32_t* in, std::uint32_t* out, std::size_t n, bool streamed),
                      (in, out, n, streamed))

template <auto Loop>
void woodcut_gray_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const std::size_t n = kernels::run_length(context, first, end);
    if (n == 0) return;
    const bool streamed = kernels::streams_output(context.domainSize());
    Loop(kernels::input_run<std::uint32_t>(context, 0, first), kernels::output_run<std::uint32_t>(context, 1, first), n,
         streamed);
    if (streamed) kernels::order_streamed_stores();
}

// The threshold in integers, without a division. With coarse c and fine f,
// inside the band the rule scales f by k = (f / c - 0.975) / 0.025, so the
// pixel is white where f x f x 40 / c - f x 39 >= 1, that is where
// f x (40 f - 39 c) >= c. Below the band the left side is at most 0 and
// above it at least f x f >= c, as the rule decides there; a coarse 0 is
// white for any fine value but 0, so its right side is 1. The rule rounds
// its floats, but no pair of channel values falls on the other side of the
// test (the row body's tests try all of them). No product exceeds 2^22.
struct ThresholdWords {
    const std::uint32_t* coarse;
    const std::uint32_t* fine;
    std::uint32_t white, black;
    [[gnu::always_inline]] void operator()(std::uint32_t* to, std::size_t first, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t c = static_cast<std::int32_t>(coarse[first + i] & 255);
            const std::int32_t f = static_cast<std::int32_t>(fine[first + i] & 255);
            to[i] = f * (40 * f - 39 * c) >= std::max(c, 1) ? white : black;
        }
    }
};
template <std::size_t N>
[[gnu::always_inline]] inline void woodcut_threshold_impl(const std::uint32_t* coarse, const std::uint32_t* fine,
                                                          std::uint32_t* out, std::size_t n, std::uint32_t white,
                                                          std::uint32_t black, bool streamed) {
    kernels::store_elements<N>(out, n, streamed, ThresholdWords{coarse, fine, white, black});
}
CORVEL_SIMD_LANE_CLONES(woodcut_threshold_loop, woodcut_threshold_impl,
                        (const std::uint32_t* coarse, const std::uint32_t* fine, std::uint32_t* out, std::size_t n,
                         std::uint32_t white, std::uint32_t black, bool streamed),
                        (coarse, fine, out, n, white, black, streamed))

template <class Frame>
void woodcut_threshold_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    const std::size_t n = kernels::run_length(context, first, end);
    if (n == 0) return;
    const bool streamed = kernels::streams_output(context.domainSize());
    woodcut_threshold_loop(kernels::input_run<std::uint32_t>(context, 0, first),
                           kernels::input_run<std::uint32_t>(context, 1, first),
                           kernels::output_run<std::uint32_t>(context, 2, first), n, kernels::word_of(Frame::kWhite),
                           kernels::word_of(Frame::kBlack), streamed);
    if (streamed) kernels::order_streamed_stores();
}

}  // namespace detail

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::Woodcut_Kernel_Gray_RGB, WoodcutGrayRgb{},
                        &detail::woodcut_gray_rows<&detail::woodcut_gray_rgb_loop>>
    Woodcut_Kernel_Gray_RGB{};
inline constexpr Kernel<KernelId::Woodcut_Kernel_Gray_YUV, WoodcutGrayYuv{},
                        &detail::woodcut_gray_rows<&detail::woodcut_gray_yuv_loop>>
    Woodcut_Kernel_Gray_YUV{};
inline constexpr Kernel<KernelId::Woorcut_Kernel_Minus_RGB, WoodcutThreshold<WoodcutRgb>{},
                        &detail::woodcut_threshold_rows<WoodcutRgb>>
    Woorcut_Kernel_Minus_RGB{};
inline constexpr Kernel<KernelId::Woorcut_Kernel_Minus_YUV, WoodcutThreshold<WoodcutYuv>{},
                        &detail::woodcut_threshold_rows<WoodcutYuv>>
    Woorcut_Kernel_Minus_YUV{};

}  // namespace corvel::effects
