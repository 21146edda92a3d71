// Dreamy's glow: the blurred frame screen-blended over the frame.
//
// The rule is the reference; the row body computes the same on the bytes of
// a whole run in a vectorised loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernels/element_types.h"
#include "kernels/kernel.h"
#include "kernels/row_loops.h"
#include "kernels/simd.h"

namespace corvel::effects {

using kernels::DByte;
using kernels::DInt;
using kernels::DPixel;
using kernels::Pixel;

// 255 - (255 - a)(255 - b) / 256 (a shift, so two black channels give 1).
template <class D = kernels::Compute>
inline DByte<D> screen(const DByte<D>& a, const DByte<D>& b) {
    return to_u8(255 - (((255 - DInt<D>(a)) * (255 - DInt<D>(b))) >> 8));
}

// The screen of channels 0 to 2; channel 3 is 0. `width` and `height` are
// not used.
template <class D = kernels::Compute>
inline void screen_blend(const DPixel<D>& a, const DPixel<D>& b, DPixel<D>& out, DInt<D> /*width*/, DInt<D> /*height*/) {
    for (int c = 0; c < 3; ++c) out[c] = screen<D>(a[c], b[c]);
    out[3] = 0;
}

CORVEL_RULE_FAMILY(ScreenBlend, screen_blend);

namespace detail {

// The screen on the bytes of the run: 255 - v is the complement of byte v,
// so each channel is the complement of the high byte of the 16-bit product
// of the complements; then byte 3 of each pixel is cleared. A chunk at a
// time, so the second loop finds the first one's stores in the cache.
[[gnu::always_inline]] inline void screen_run_impl(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                                   std::size_t n) {
    constexpr std::size_t kChunk = 256;
    for (std::size_t x0 = 0; x0 < n; x0 += kChunk) {
        const std::size_t x1 = std::min(n, x0 + kChunk);
        for (std::size_t i = 4 * x0; i < 4 * x1; ++i) {
            const unsigned product = unsigned(std::uint8_t(~a[i])) * unsigned(std::uint8_t(~b[i]));
            out[i] = static_cast<std::uint8_t>(~(product >> 8));
        }
        for (std::size_t x = x0; x < x1; ++x) kernels::store_word(out, x, kernels::load_word(out, x) & 0x00FFFFFFu);
    }
}
CORVEL_SIMD_CLONES(screen_run, screen_run_impl, (const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                                 std::size_t n),
                   (a, b, out, n))

inline void screen_blend_rows(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    end = kernels::detail::domain_end(context, first, end);
    if (first >= end) return;
    const auto* a = reinterpret_cast<const std::uint8_t*>(context.argument(0).elements);
    const auto* b = reinterpret_cast<const std::uint8_t*>(context.argument(1).elements);
    auto* out = reinterpret_cast<std::uint8_t*>(context.argument(2).elements);
    screen_run(a + 4 * first, b + 4 * first, out + 4 * first, end - first);
}

}  // namespace detail

inline constexpr kernels::Kernel<kernels::KernelId::Dreamy_Kernel_Blend, ScreenBlend{}, &detail::screen_blend_rows>
    Dreamy_Kernel_Blend{};

}  // namespace corvel::effects
