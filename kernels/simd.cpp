/*
 * Chooses the level the dispatchers run at: the CPU's, detected once, lowered by a cap read afresh
 * on each call.
 */
#include "kernels/simd.h"

#include <atomic>

namespace corvel::kernels {

namespace {

SimdLevel cpu_level() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // Highest level first, since a CPU with AVX2 also reports SSE4.1.
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    if (__builtin_cpu_supports("sse4.1")) return SimdLevel::Sse41;
#endif
    return SimdLevel::Baseline;
}

std::atomic<SimdLevel> limit{SimdLevel::Avx2};

}  // namespace

SimdLevel simd_level() {
    static const SimdLevel supported = cpu_level();
    const SimdLevel cap = limit.load(std::memory_order_relaxed);
    // Levels compare by enum value: a cap of Sse41 (1) on an AVX2 CPU (2) gives Sse41.
    return cap < supported ? cap : supported;
}

void testing::limit_simd_level(SimdLevel level) { limit.store(level, std::memory_order_relaxed); }

}  // namespace corvel::kernels
