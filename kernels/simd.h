// Row loops compiled for several instruction sets, chosen at run time.
//
// A fast row body is written once, as a plain loop in an always-inline
// function; CORVEL_SIMD_CLONES compiles it three times, for the baseline
// target and for SSE4.1 and AVX2, where the compiler vectorises it, and
// defines a dispatcher that calls the clone the CPU (and the test limit)
// allows. Vectorising keeps every value: the loops compute lane by lane what
// the scalar loop computes, floats in the same order, never contracted.
//
//   [[gnu::always_inline]] inline void add_rows_impl(const Int* a, Int* out, std::size_t n) { ... }
//   CORVEL_SIMD_CLONES(add_rows, add_rows_impl, (const Int* a, Int* out, std::size_t n), (a, out, n))
//
// Builds for other processors get the baseline clone alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvel::kernels {

enum class SimdLevel { Baseline = 0, Sse41 = 1, Avx2 = 2 };

// The highest level the CPU supports, at most the test limit.
SimdLevel simd_level();

namespace testing {
// Caps the level the dispatchers choose, so tests can run every clone.
// SimdLevel::Avx2 lifts the cap.
void limit_simd_level(SimdLevel level);
}  // namespace testing

}  // namespace corvel::kernels

// CORVEL_SIMD_LANE_CLONES is the same for an impl templated on its vector
// width in 32-bit lanes: the AVX2 clone runs impl<8>, the others impl<4>,
// and vector_lanes() tells a caller the width of the clone called now.
#if defined(__x86_64__) || defined(__i386__)
#define CORVEL_SIMD_CLONES_OF(name, avx2, sse41, baseline, params, args)              \
    __attribute__((target("avx2"))) inline void name##_avx2 params { avx2 args; }      \
    __attribute__((target("sse4.1"))) inline void name##_sse41 params { sse41 args; }  \
    inline void name##_baseline params { baseline args; }                              \
    inline void name params {                                                          \
        switch (::corvel::kernels::simd_level()) {                                     \
            case ::corvel::kernels::SimdLevel::Avx2: return name##_avx2 args;           \
            case ::corvel::kernels::SimdLevel::Sse41: return name##_sse41 args;         \
            case ::corvel::kernels::SimdLevel::Baseline: break;                        \
        }                                                                              \
        name##_baseline args;                                                          \
    }
#else
#define CORVEL_SIMD_CLONES_OF(name, avx2, sse41, baseline, params, args) \
    inline void name params { baseline args; }
#endif
#define CORVEL_SIMD_CLONES(name, impl, params, args) CORVEL_SIMD_CLONES_OF(name, impl, impl, impl, params, args)
#define CORVEL_SIMD_LANE_CLONES(name, impl, params, args) \
    CORVEL_SIMD_CLONES_OF(name, impl<8>, impl<4>, impl<4>, params, args)

namespace corvel::kernels {
inline std::size_t vector_lanes() { return simd_level() == SimdLevel::Avx2 ? 8 : 4; }
}  // namespace corvel::kernels

namespace corvel::kernels {

// The lanes of vector v picked by a vector of indices, as GCC's
// __builtin_shuffle: lane i is v[mask[i] mod N]; of two vectors side by side,
// (a, b)[mask[i] mod 2N]. Clang has no permutation by a vector of indices, so
// its builds (which test, not ship) pick lane by lane.
template <class V, class M>
[[gnu::always_inline]] inline V permute(const V& v, const M& mask) {
#if defined(__clang__)
    constexpr int n = sizeof(V) / sizeof(v[0]);
    V r{};
    for (int i = 0; i < n; ++i) r[i] = v[mask[i] & (n - 1)];
    return r;
#else
    return __builtin_shuffle(v, mask);
#endif
}
template <class V, class M>
[[gnu::always_inline]] inline V permute(const V& a, const V& b, const M& mask) {
#if defined(__clang__)
    constexpr int n = sizeof(V) / sizeof(a[0]);
    V r{};
    for (int i = 0; i < n; ++i) {
        const int k = mask[i] & (2 * n - 1);
        r[i] = k < n ? a[k] : b[k - n];
    }
    return r;
#else
    return __builtin_shuffle(a, b, mask);
#endif
}

// Eight 32-bit lanes and their 32 bytes as vectors of the compiler.
using Words8 = std::uint32_t __attribute__((vector_size(32)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

// Byte `Byte` of each lane of v in all four bytes of that lane, by one byte
// shuffle.
template <int Byte>
[[gnu::always_inline]] inline Words8 spread_byte(const Words8& v) {
    Bytes32 bytes;
    std::memcpy(&bytes, &v, sizeof bytes);
    constexpr int b = Byte;
    bytes = permute(bytes, Bytes32{b,      b,      b,      b,      b + 4,  b + 4,  b + 4,  b + 4,
                                   b + 8,  b + 8,  b + 8,  b + 8,  b + 12, b + 12, b + 12, b + 12,
                                   b + 16, b + 16, b + 16, b + 16, b + 20, b + 20, b + 20, b + 20,
                                   b + 24, b + 24, b + 24, b + 24, b + 28, b + 28, b + 28, b + 28});
    Words8 w;
    std::memcpy(&w, &bytes, sizeof w);
    return w;
}

}  // namespace corvel::kernels
