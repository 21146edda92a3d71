/*
 * Pins the exact results of corvel's integer and float arithmetic in cases where plain C++ is
 * undefined or may vary. Integer results are compared through Int::value(), and the conversions
 * to_int and to_u8 are fed values at and beyond their ranges. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "kernels/arithmetic.h"

namespace {

using corvel::Int;

// The operation under test runs while the table is being built, so a trapping division would end
// the program before the loop compares anything.
struct IntCase {
    const char* what;
    Int got;
    int expected;
};

TEST(Arithmetic, IntegerRulesWrapAndNeverFault) {
    const IntCase cases[] = {
        {"add wraps", Int(INT_MAX) + 1, INT_MIN},
        {"sub wraps", Int(INT_MIN) - 1, INT_MAX},
        {"mul wraps", Int(65536) * 65536, 0},
        {"mul wraps to negative", Int(46341) * 46341, -2147479015},
        {"negate INT_MIN", -Int(INT_MIN), INT_MIN},
        {"div truncates toward zero", Int(-7) / 2, -3},
        {"rem takes the dividend's sign", Int(-7) % 2, -1},
        {"div by zero", Int(123) / 0, 0},
        {"rem by zero", Int(123) % 0, 0},
        {"INT_MIN / -1", Int(INT_MIN) / -1, INT_MIN},
        {"INT_MIN % -1", Int(INT_MIN) % -1, 0},
        {">> is arithmetic", Int(-5) >> 1, -3},
        {">> of a product rounds toward minus infinity", (Int(-1) * 3) >> 16, -1},
        {"<< wraps", Int(3) << 31, INT_MIN},
        {"shift count modulo 32", Int(1) << 33, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got.value(), c.expected) << c.what;
}

TEST(Arithmetic, FloatToIntTruncatesAndSaturatesToIntMin) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        int expected;
    } cases[] = {
        {2.9f, 2},
        {-2.9f, -2},
        {-0.5f, 0},
        {2147483520.0f, 2147483520},  // largest float below 2^31
        {2147483648.0f, INT_MIN},
        {-2147483648.0f, INT_MIN},
        {-2147483904.0f, INT_MIN},
        {inf, INT_MIN},
        {-inf, INT_MIN},
        {std::nanf(""), INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(corvel::to_int(c.in).value(), c.expected) << c.in;
}

// The value is truncated first and then cut to its low byte, not clamped: 300.7 gives 300 - 256 =
// 44, and -1.5 gives -1, which is 255. NaN converts to INT_MIN, whose low byte is 0.
TEST(Arithmetic, ByteStoresKeepTheLowEightBits) {
    EXPECT_EQ(corvel::to_u8(300.7f), 44);
    EXPECT_EQ(corvel::to_u8(-1.5f), 255);
    EXPECT_EQ(corvel::to_u8(255.9f), 255);
    EXPECT_EQ(corvel::to_u8(Int(256)), 0);
    EXPECT_EQ(corvel::to_u8(Int(-256)), 0);
    EXPECT_EQ(corvel::to_u8(std::nanf("")), 0);
}

TEST(Arithmetic, FloatOperationsRoundToSingleEachStep) {
    // With contraction a*b+c would be fused and skip the rounding of a*b.
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11 in single precision.
    volatile float a = 1.0f + 0x1p-12f, c = -1.0f;
    // A fused multiply-add would leave 2^-11 + 2^-24 here. The volatile operands keep the compiler
    // from folding the expression at compile time.
    float result = a * a + c;
    EXPECT_EQ(result, 0x1p-11f);
}

}  // namespace
