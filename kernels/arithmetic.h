// The arithmetic every kernel body and effect method computes with.
//
// Kernel values are 32-bit signed integers that wrap on overflow and IEEE
// single-precision floats rounded after every operation. The GPU images must
// compute the very same values, so the rules that C++ leaves undefined or
// implementation-defined are fixed here, once:
//   - integer +, -, *, << wrap modulo 2^32; >> is arithmetic;
//   - / and % truncate toward zero; x / 0 = 0, x % 0 = 0, INT_MIN / -1 =
//     INT_MIN, INT_MIN % -1 = 0, so no input can fault the process;
//   - float to integer truncates toward zero; NaN and values outside the
//     int range give INT_MIN;
//   - a value stored into an 8-bit channel keeps its low 8 bits;
//   - sin, cos, acos, atan2, exp, log evaluate the double function on the
//     float argument, correctly rounded, and round that to float; sqrt is
//     the rounded float sqrt. All six are the library's own
//     (kernels/trigonometry.h, kernels/transcendental.h), exact to that rule
//     for every argument.
// Build with -ffp-contract=off and without fast-math: every float product
// and sum is rounded to single before the next step (the library's targets
// set both, and -mfpmath=sse on 32-bit x86).
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernels/transcendental.h"
#include "kernels/trigonometry.h"

static_assert(FLT_EVAL_METHOD == 0,
              "floats must be evaluated in single precision (on 32-bit x86: -msse2 -mfpmath=sse)");
#if defined(__FAST_MATH__)
#error "fast-math reorders and contracts float operations: build without it"
#endif

namespace corvel {

// A 32-bit signed integer with the kernels' wrap-around arithmetic.
class Int {
public:
    constexpr Int() = default;
    constexpr Int(std::int32_t value) : v_(value) {}  // NOLINT: literals mix freely

    constexpr std::int32_t value() const { return v_; }

    friend constexpr Int operator+(Int a, Int b) { return wrap(bits(a) + bits(b)); }
    friend constexpr Int operator-(Int a, Int b) { return wrap(bits(a) - bits(b)); }
    friend constexpr Int operator*(Int a, Int b) { return wrap(bits(a) * bits(b)); }
    friend constexpr Int operator-(Int a) { return wrap(0u - bits(a)); }

    friend constexpr Int operator/(Int a, Int b) {
        if (b.v_ == 0) return 0;
        if (b.v_ == -1) return -a;  // INT_MIN / -1 wraps to INT_MIN
        return a.v_ / b.v_;
    }
    friend constexpr Int operator%(Int a, Int b) {
        if (b.v_ == 0 || b.v_ == -1) return 0;
        return a.v_ % b.v_;
    }

    // Shift counts are taken modulo 32, as the hardware does.
    friend constexpr Int operator>>(Int a, int n) { return a.v_ >> (n & 31); }
    friend constexpr Int operator<<(Int a, int n) { return wrap(bits(a) << (n & 31)); }
    friend constexpr Int operator&(Int a, Int b) { return a.v_ & b.v_; }
    friend constexpr Int operator|(Int a, Int b) { return a.v_ | b.v_; }
    friend constexpr Int operator^(Int a, Int b) { return a.v_ ^ b.v_; }

    constexpr Int& operator+=(Int b) { return *this = *this + b; }
    constexpr Int& operator-=(Int b) { return *this = *this - b; }
    constexpr Int& operator*=(Int b) { return *this = *this * b; }
    constexpr Int& operator/=(Int b) { return *this = *this / b; }
    constexpr Int& operator++() { return *this = *this + 1; }

    friend constexpr bool operator==(Int a, Int b) = default;
    friend constexpr auto operator<=>(Int a, Int b) = default;

private:
    static constexpr std::uint32_t bits(Int a) { return static_cast<std::uint32_t>(a.v_); }
    // Conversion of an out-of-range unsigned value to int32 is modular in C++20.
    static constexpr Int wrap(std::uint32_t u) { return static_cast<std::int32_t>(u); }

    std::int32_t v_ = 0;
};

constexpr Int min(Int a, Int b) { return b < a ? b : a; }
constexpr Int max(Int a, Int b) { return a < b ? b : a; }
constexpr Int clamp(Int v, Int lo, Int hi) { return min(max(v, lo), hi); }

// Float to integer, truncating toward zero; NaN and out-of-range give INT_MIN.
// a where c holds, else b, by bit masks: a select the compiler does not
// turn back into a branch (it may with ?: where it can fold what follows for
// a constant side), which would keep a row loop from vectorising.
constexpr std::uint32_t pick_bits(bool c, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t mask = 0u - std::uint32_t(c);
    return (a & mask) | (b & ~mask);
}
constexpr float pick(bool c, float a, float b) {
    return std::bit_cast<float>(pick_bits(c, std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)));
}
constexpr Int pick(bool c, Int a, Int b) {
    return std::int32_t(pick_bits(c, std::uint32_t(a.value()), std::uint32_t(b.value())));
}
constexpr double pick(bool c, double a, double b) {
    const std::uint64_t mask = 0u - std::uint64_t(c);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) | (std::bit_cast<std::uint64_t>(b) & ~mask));
}

// Without a branch: -2^31 stands in for NaN and the floats out of range, so
// loops that convert vectorise.
constexpr Int to_int(float f) {
    constexpr float kTwo31 = 2147483648.0f;
    return static_cast<std::int32_t>(pick((f >= -kTwo31) & (f < kTwo31), f, -kTwo31));
}
constexpr float to_float(Int v) { return static_cast<float>(v.value()); }
// The 32 bits of v read as an unsigned integer, rounded to float: a sum of
// non-negative values that has passed INT_MAX but not 2^32.
constexpr float to_float_unsigned(Int v) { return static_cast<float>(static_cast<std::uint32_t>(v.value())); }

// The low 8 bits of a value stored into an 8-bit channel.
constexpr std::uint8_t to_u8(Int v) { return static_cast<std::uint8_t>(v.value() & 255); }
constexpr std::uint8_t to_u8(float f) { return to_u8(to_int(f)); }

// The low 8 bits of Int(sum) / d for a fixed d, by a multiplication in
// double: sign(d) x trunc(sum x m) with m = (1 + 2^-40) / |d|. The rounded
// product exceeds |sum / |d|| by a factor between 1 and 1 + 2^-39, so by less
// than 2^-8 / |d|, while a quotient that is no integer lies at least 1 / |d|
// below the next one: the product truncates to the exact quotient. Only
// INT_MIN / ±1 lands below the int range, by less than 1, and is clamped. The
// sign of d is applied with wrap-around, so INT_MIN / -1 gives INT_MIN; a
// divisor of 0 multiplies by 0.
class ByteQuotient {
public:
    explicit ByteQuotient(Int d)
        : multiplier_(d == 0 ? 0.0 : (1.0 + 0x1p-40) / std::fabs(double(d.value()))), negate_(d < 0 ? ~0u : 0u) {}

    std::uint8_t operator()(std::uint32_t sum) const {
        const double t = std::max(double(static_cast<std::int32_t>(sum)) * multiplier_, -2147483648.0);
        const auto q = static_cast<std::uint32_t>(static_cast<std::int32_t>(t));
        return static_cast<std::uint8_t>((q ^ negate_) - negate_);
    }

private:
    double multiplier_;
    std::uint32_t negate_;  // all ones for a negative divisor
};

// The bits of a float as an integer.
constexpr Int float_bits(float f) { return std::bit_cast<std::int32_t>(f); }

// 64-bit steps of rules that need them. Shift counts are taken modulo 64; a
// double outside the int64 range, or NaN, converts to INT64_MIN.
constexpr std::int64_t shift_left(std::int64_t a, Int n) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << (n.value() & 63));
}
constexpr std::int64_t to_int64(Int v) { return v.value(); }
constexpr Int low_32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
constexpr double to_double(float f) { return f; }
constexpr double to_double(std::int64_t v) { return static_cast<double>(v); }
constexpr float narrow_to_float(double d) { return static_cast<float>(d); }
constexpr std::int64_t truncate_to_int64(double d) {
    if (!(d >= -0x1p63 && d < 0x1p63)) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// sin_f, cos_f, exp_f, log_f, acos_f and atan2_f come from
// kernels/trigonometry.h and kernels/transcendental.h. The float square root
// and floor are exact or correctly rounded in every C runtime.
inline float sqrt_f(float x) { return std::sqrt(x); }
inline float floor_f(float x) { return std::floor(x); }
inline float fabs_f(float x) { return std::fabs(x); }

}  // namespace corvel
