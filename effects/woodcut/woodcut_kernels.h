// Woodcut's own kernels: the luma of either frame kind as a gray image, and
// the threshold that turns the coarse and fine blurs of that luma into black
// and white. The blurs are the channel-0 gray box blur.
#pragma once

#include <cstdint>

#include "kernels/color_conversion.h"
#include "kernels/element_types.h"
#include "kernels/kernel.h"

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

using kernels::Kernel;
using kernels::KernelId;

inline constexpr Kernel<KernelId::Woodcut_Kernel_Gray_RGB, WoodcutGrayRgb{}> Woodcut_Kernel_Gray_RGB{};
inline constexpr Kernel<KernelId::Woodcut_Kernel_Gray_YUV, WoodcutGrayYuv{}> Woodcut_Kernel_Gray_YUV{};
inline constexpr Kernel<KernelId::Woorcut_Kernel_Minus_RGB, WoodcutThreshold<WoodcutRgb>{}> Woorcut_Kernel_Minus_RGB{};
inline constexpr Kernel<KernelId::Woorcut_Kernel_Minus_YUV, WoodcutThreshold<WoodcutYuv>{}> Woorcut_Kernel_Minus_YUV{};

}  // namespace corvel::effects
