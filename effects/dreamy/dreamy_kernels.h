// Dreamy's glow: the blurred frame screen-blended over the frame.
//
// The rule is the reference; the row body applies it to a whole run in a
// vectorised loop.
#pragma once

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

[[gnu::always_inline]] inline void screen_run_impl(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                                   std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        Pixel blended;
        screen_blend(kernels::load_pixel(a, i), kernels::load_pixel(b, i), blended, 0, 0);
        kernels::store_pixel(out, i, blended);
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
