// Row bodies of kernels whose every output sums the channels of `taps`
// pixels, with the tap's factors read from one-dimensional tables.
//
// The pixels of a row are taken in runs short enough for their sums to stay
// in the first-level cache. For each tap, a kernel lists the pixels the
// run's outputs read (the work that varies along the row); the sums add
// them, and the kernel then turns each run's sums into its outputs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::kernels {

// More taps than any launch takes, short of a factor table the size of the
// loop (the reciprocal 65536 / taps is 0 beyond).
inline constexpr Int kMaxTaps = 65536;

// The entries a one-dimensional gather reads for taps 0 .. taps - 1: taps
// past the table read its last entry, an empty table reads 0.
inline std::vector<Int> entries_by_tap(const Gather<Int>& table, Int taps) {
    std::vector<Int> entries;
    for (Int i = 0; i < taps; ++i) entries.push_back(table(i));
    return entries;
}

// A run of output pixels: columns [begin, begin + length) of `row`.
struct PixelRun {
    std::size_t row, begin, length;
};

// Sums, per output pixel of [first, end), the channels of the pixels its
// taps read from the stream at `pixels`. For every run and tap i < taps,
// `list(run, i, positions)` writes the element offsets of the run's samples
// into `positions`; then `finish(run, sums)` receives the run's sums, four
// channels per pixel. The sums are those of Int: no sum of at most kMaxTaps
// channel values wraps.
template <class List, class Finish>
void sum_taps(const brt::KernelContext& context, std::size_t first, std::size_t end, Int taps,
              const std::byte* pixels, List&& list, Finish&& finish) {
    constexpr std::size_t kRun = 256;
    // The positions of this many taps for a run stay in the first-level
    // cache. Their channels 0 and 2, and 1 and 3, are summed side by side in
    // the 16-bit halves of a word, which hold the sum of up to 257 taps.
    constexpr Int kTapsAtOnce = 32;
    constexpr std::uint32_t kLowBytes = 0x00FF00FF;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pixels);
    std::vector<std::uint32_t> positions(static_cast<std::size_t>(kTapsAtOnce.value()) * kRun), sums(4 * kRun);
    detail::for_each_row(context, first, end, [&](const detail::RowSpan& span) {
        for (std::size_t begin = span.begin; begin < span.end; begin += kRun) {
            const PixelRun run{span.row, begin, std::min(kRun, span.end - begin)};
            std::fill(sums.begin(), sums.end(), 0u);
            for (Int chunk = 0; chunk < taps; chunk += kTapsAtOnce) {
                const auto count = static_cast<std::size_t>(min(taps - chunk, kTapsAtOnce).value());
                for (std::size_t t = 0; t < count; ++t)
                    list(run, chunk + static_cast<std::int32_t>(t), positions.data() + t * kRun);
                for (std::size_t j = 0; j < run.length; ++j) {
                    std::uint32_t even = 0, odd = 0;
                    for (std::size_t t = 0; t < count; ++t) {
                        const std::uint8_t* c = bytes + 4 * std::size_t{positions[t * kRun + j]};
                        // The pixel as a word with channel k in byte k (a single load).
                        const std::uint32_t v = c[0] | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 |
                                                std::uint32_t{c[3]} << 24;
                        even += v & kLowBytes;
                        odd += (v >> 8) & kLowBytes;
                    }
                    sums[4 * j + 0] += even & 0xFFFF;
                    sums[4 * j + 1] += odd & 0xFFFF;
                    sums[4 * j + 2] += even >> 16;
                    sums[4 * j + 3] += odd >> 16;
                }
            }
            finish(run, static_cast<const std::uint32_t*>(sums.data()));
        }
    });
}

}  // namespace corvel::kernels
