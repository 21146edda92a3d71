// Stores that bypass the caches, for outputs too large for them.
//
// A frame-sized output that does not fit the last-level cache has left it
// by the time the next launch reads it from the top, so storing it through
// the caches only costs a read of every line from memory first. Row loops of
// such outputs compute a chunk into a buffer that stays in the first-level
// cache and copy it out with non-temporal stores.
//
// The loops are clones of CORVEL_SIMD_LANE_CLONES: N, their vector width in
// 32-bit lanes, picks 32-byte stores in the AVX2 clone and 16-byte ones in
// the others.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvel::kernels {

// Outputs from this size on go past the caches: half the last-level cache
// of the machines the library is tuned on, since a pass reads about as much
// as it writes.
inline constexpr std::size_t kStreamedOutputBytes = std::size_t{16} << 20;

// Whether a launch whose output has `elements` 4-byte elements stores them
// past the caches.
inline bool streams_output(std::size_t elements) { return elements >= kStreamedOutputBytes / 4; }

// The elements of the buffer a loop computes a chunk of its output in.
inline constexpr std::size_t kStreamedChunk = 256;

namespace detail {

#if defined(__SSE2__)
// The n elements of `from` (a chunk buffer, 32-byte aligned) copied to
// `to`: those from the first vector-aligned one on
// with non-temporal stores, the few before and after with plain ones.
[[gnu::target("avx2")]] inline void copy_streamed_avx2(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    const std::size_t head = std::min(n, (32 - reinterpret_cast<std::uintptr_t>(to) % 32) % 32 / 4);
    std::copy(from, from + head, to);
    std::size_t i = head;
    for (; i + 8 <= n; i += 8)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    std::copy(from + i, from + n, to + i);
}
inline void copy_streamed_sse2(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    const std::size_t head = std::min(n, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16 / 4);
    std::copy(from, from + head, to);
    std::size_t i = head;
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    std::copy(from + i, from + n, to + i);
}
#endif

template <std::size_t N>
inline void copy_streamed(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
#if defined(__SSE2__)
    if constexpr (N == 8) {
        copy_streamed_avx2(to, from, n);
    } else {
        copy_streamed_sse2(to, from, n);
    }
#else
    std::copy(from, from + n, to);
#endif
}

}  // namespace detail

// Orders this thread's non-temporal stores before its later stores, so a
// thread that sees those sees them; a row body calls it once it has stored
// its range.
inline void order_streamed_stores() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// The n 4-byte elements of `out`: write(to, first, count) stores elements
// [first, first + count) at `to`, which is out + first or, where `streamed`,
// a chunk buffer copied there past the caches.
template <std::size_t N, class Write>
[[gnu::always_inline]] inline void store_elements(std::uint32_t* out, std::size_t n, bool streamed,
                                                  const Write& write) {
    if (!streamed) return write(out, 0, n);
    alignas(32) std::uint32_t chunk[kStreamedChunk];
    for (std::size_t first = 0; first < n; first += kStreamedChunk) {
        const std::size_t count = std::min(kStreamedChunk, n - first);
        write(chunk, first, count);
        detail::copy_streamed<N>(out + first, chunk, count);
    }
}

}  // namespace corvel::kernels
