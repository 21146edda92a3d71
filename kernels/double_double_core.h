// Double-double arithmetic for the library's own sine, cosine, exp, log, acos
// and atan2: a value as the unevaluated sum hi + lo of two doubles, with
// |lo| <= ulp(hi) / 2, about 106 bits. Written in the common subset of C++
// and OpenCL C, like the functions that use it; the device's copy of those
// functions carries this text in place of its #include.
#ifndef CORVEL_KERNELS_DOUBLE_DOUBLE_CORE_H
#define CORVEL_KERNELS_DOUBLE_DOUBLE_CORE_H

#if !defined(__OPENCL_C_VERSION__)
namespace corvel::double_double {
#endif

typedef struct {
    double hi, lo;
} Dd;

static inline Dd dd_make(double hi, double lo) {
    Dd r;
    r.hi = hi;
    r.lo = lo;
    return r;
}

// The exact sum, given |a| >= |b|.
static inline Dd dd_fast_two_sum(double a, double b) {
    const double s = a + b;
    return dd_make(s, b - (s - a));
}

// The exact sum.
static inline Dd dd_two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return dd_make(s, (a - (s - bb)) + (b - bb));
}

// The exact product, by Dekker's splitting into 26-bit halves (no fused
// multiply-add: the builds have none they agree on).
static inline Dd dd_two_product(double a, double b) {
    const double splitter = 134217729.0;  // 2^27 + 1
    const double ca = splitter * a, cb = splitter * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    const double p = a * b;
    return dd_make(p, ((ah * bh - p) + ah * bl + al * bh) + al * bl);
}

static inline Dd dd_mul(Dd a, Dd b) {
    const Dd p = dd_two_product(a.hi, b.hi);
    return dd_fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

#if !defined(__OPENCL_C_VERSION__)
}  // namespace corvel::double_double
#endif

#endif
