// Every arithmetic instruction of the image dialect, run on the OpenCL
// device on the values at the edges of the arithmetic rules, against the
// rules as the CPU computes them (kernels/arithmetic.h).
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "device_support.h"
#include "kernels/arithmetic.h"
#include "tests/reference/transcendental_cases.h"

namespace {

using namespace corvel;
using namespace corvel::testing;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Checks the image dialect's instructions on the OpenCL device against CPU rules, over chosen edge
// values and random arguments. A test builds a vector of Case, each joining instruction text to a
// CPU rule, and an Elements table whose rows name operands and a case by index. run_cases compiles
// all the cases into one image, where the selector column picks the block that runs for an
// element. check_cases then applies the rule to the same operands and compares. Operands travel as
// two 32-bit halves, and results come back through q2, so both functions must get the same vector
// of cases in the same order.
Int I(u32 a) { return Int(static_cast<std::int32_t>(a)); }
u32 U(Int v) { return static_cast<u32>(v.value()); }
float F(u32 a) { return std::bit_cast<float>(a); }
u32 B(float f) { return std::bit_cast<u32>(f); }
double D(u64 a) { return std::bit_cast<double>(a); }
u64 Q(double d) { return std::bit_cast<u64>(d); }
// Keeps the bits and changes only how they are read: all ones becomes -1. The 64-bit rules use it
// where sign matters.
std::int64_t L(u64 a) { return static_cast<std::int64_t>(a); }
// The dialect's comparisons yield 1 for true, not all ones, so the expected word is exactly 1 or
// 0.
u32 truth(bool b) { return b ? 1u : 0u; }

// The 25 values give 625 pairs for a case. Counts 31, 32 and 33 straddle the 5-bit shift mask.
// 16777217 lies halfway between two floats and goes to the even one, 16777216; as unsigned values,
// 0xFFFFFF7F rounds down to 0xFFFFFF00, while 0xFFFFFF80 is a tie that goes up to 4294967296.
const std::vector<u32>& int_edges() {
    static const std::vector<u32> values = {
        0u, 1u, 0xFFFFFFFFu, 2u, 0xFFFFFFFEu, 3u, 7u, 0xFFFFFFF9u, 31u, 32u, 33u, 0xFFFFFFE0u, 255u, 256u,
        0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0x12345678u, 0x9ABCDEF0u, 1000000007u, static_cast<u32>(-1000000007),
        16777217u, 0xFFFFFF7Fu, 0xFFFFFF80u, 0xFFFFFFC0u,  // conversions to float round to nearest, ties to even
    };
    return values;
}

// The 31 values give 961 pairs for a case. 2147483520 is the largest float below 2147483648, so
// the two stand on either side of the limit of conversion to int. The two NaNs differ in sign and
// payload, which shows up in the instructions compared bit by bit.
const std::vector<u32>& float_edges() {
    static const std::vector<u32> values = {
        B(0.0f), B(-0.0f), B(1.0f), B(-1.0f), B(0.5f), B(1.5f), B(2.5f), B(-2.5f), B(-0.75f), B(3.0f), B(0.1f),
        B(1.0f / 3), B(7.0f), 1u /* smallest denormal */, 0x807FFFFFu /* largest negative denormal */,
        B(FLT_MIN), B(FLT_MAX), B(-FLT_MAX), 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC12345u,
        B(2147483648.0f), B(-2147483648.0f), B(2147483520.0f), B(-2147483520.0f), B(3e9f), B(1e30f), B(16777216.0f),
        B(123456.789f), B(1e-30f),
    };
    return values;
}

// A float result matches when its bits match, or when both are NaN: the
// dialect leaves the bits of a NaN open.
bool same_float(u32 a, u32 b) { return a == b || (std::isnan(F(a)) && std::isnan(F(b))); }
// Zeros of opposite sign do not match, because their bits differ and neither is a NaN.
bool same_double(u64 a, u64 b) { return a == b || (std::isnan(D(a)) && std::isnan(D(b))); }

// Selects the comparison in check_cases. Bits serves integers and truth values, and also negation
// and absolute value, where even the sign of a NaN has to agree.
enum class Result { Bits, Float, Double };

// One block of the generated image. The text in op may hold several instructions on separate lines
// and must leave its result in q2, with t2 free as a scratch register. The rule receives both
// operands at 64 bits; a 32-bit instruction uses their low halves and expects a zero high word.
struct Case {
    std::string op;
    // Read only by pairs_of; the 64-bit test builds its operands itself.
    bool floatOperands;  // drawn from float_edges (else int_edges)
    Result result;
    std::function<u64(u64, u64)> rule;
};

// The operands of every case, each case over all pairs of its edge values;
// selector k picks case k.
struct Elements {
    // Five columns of equal length: entry i of each belongs to element i. The selector is an index
    // into the vector of cases, so that vector must not be reordered once rows have been added.
    std::vector<u32> a_lo, a_hi, b_lo, b_hi, selector;
    // Splits the operands into words: 0x123456789ABCDEF0 becomes low 0x9ABCDEF0 and high
    // 0x12345678. A 32-bit operand arrives widened, with a zero high word.
    void add(u64 a, u64 b, std::size_t k) {
        a_lo.push_back(static_cast<u32>(a));
        a_hi.push_back(static_cast<u32>(a >> 32));
        b_lo.push_back(static_cast<u32>(b));
        b_hi.push_back(static_cast<u32>(b >> 32));
        selector.push_back(static_cast<u32>(k));
    }
};

// The literals l1.. holding 0, 1, 2, ... (four to a literal).
std::string selector_literals(std::size_t count) {
    std::string s;
    // Rounds up to whole literals: 6 cases give l1 and l2, holding 0 to 7, and no element selects
    // 6 or 7. Numbering starts at l1 because l0 holds the shift count 32.
    for (std::size_t n = 0; n * 4 < count; ++n) {
        s += "dcl_literal l" + std::to_string(n + 1);
        for (std::size_t k = 0; k < 4; ++k) {
            char hex[16];
            std::snprintf(hex, sizeof hex, ", 0x%08zx", n * 4 + k);
            s += hex;
        }
        s += "\n";
    }
    return s;
}
std::string selector_operand(std::size_t k) {
    char operand[24];
    // The inverse of the layout above: case 6 is in literal 6 / 4 + 1 = 2 at component 6 % 4 = 2,
    // so the operand is l2.z, which holds 6.
    std::snprintf(operand, sizeof operand, "l%zu.%c", k / 4 + 1, "xyzw"[k % 4]);
    return operand;
}

// Runs the cases on the device: operands a and b as 64-bit values in
// q0 and q1 (their low halves in t0 and t1), the result in q2 or t2.
std::vector<u64> run_cases(const std::vector<Case>& cases, const Elements& e) {
    // Appended piece by piece: GCC 12 warns falsely of overlapping copies
    // where a literal is added to a temporary std::string.
    std::string image = "il_ps_2_0\n"
                        "dcl_literal l0, 0x00000020, 0x00000000, 0x00000000, 0x00000000\n";
    image += selector_literals(cases.size());
    image += "dcl_output o0, int\n"
             "dcl_output o1, int\n";
    // One resource for each column of Elements: r0 and r1 are the halves of a, r2 and r3 those of
    // b, r4 the selector. The streams and the argument list below must keep this order.
    for (int r = 0; r < 5; ++r) {
        image += "dcl_resource r";
        image += std::to_string(r);
        image += ", 1d, int\n";
    }
    // Rebuilds each operand as low | (high << 32). The halves are widened without sign first; a
    // sign-extended low half would overwrite the high word with ones in the or. q3 is scratch for
    // the shifted half.
    image += "dcl_temps 8\n"
             "dcl_temps64 4\n"
             "load t0, r0\nload t4, r1\nload t1, r2\nload t5, r3\nload t6, r4\n"
             "i64_from_u32 q0, t0\ni64_from_u32 q3, t4\ni64shl q3, q3, l0.x\ni64or q0, q0, q3\n"
             "i64_from_u32 q1, t1\ni64_from_u32 q3, t5\ni64shl q3, q3, l0.x\ni64or q1, q1, q3\n";
    // The literals are all different, so just one block runs for an element. That is why all cases
    // can share t2 and q2 without disturbing one another.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        image += "ieq t7, t6, " + selector_operand(k) + "\nif_nz t7\n";
        image += cases[k].op + "\n";
        image += "endif\n";
    }
    // The outputs are 32-bit, so q2 leaves in two words, low in o0 and high in o1.
    image += "i32_from_i64 o0.x, q2\n"
             "i64_hi o1.x, q2\n"
             "end\n";
    const int n = static_cast<int>(e.selector.size());
    streams::Stream r0 = int_stream_of(e.a_lo, n), r1 = int_stream_of(e.a_hi, n), r2 = int_stream_of(e.b_lo, n),
                    r3 = int_stream_of(e.b_hi, n), r4 = int_stream_of(e.selector, n);
    streams::Stream lo = streams::create_int_stream(1, n), hi = streams::create_int_stream(1, n);
    ImageKernel kernel("S S S S S O O", image, image);
    // The order follows the signature string: five inputs, then the two outputs, low word first.
    kernel.run({stream_argument(r0), stream_argument(r1), stream_argument(r2), stream_argument(r3),
                stream_argument(r4), stream_argument(lo), stream_argument(hi)});
    const std::vector<u32> low = contents_of(lo), high = contents_of(hi);
    std::vector<u64> results(low.size());
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined
    // in C++.
    for (std::size_t i = 0; i < low.size(); ++i) results[i] = (u64{high[i]} << 32) | low[i];
    return results;
}

// Expected values are computed here from the columns that were sent to the device, so no second
// list of operands has to be kept in step.
void check_cases(const std::vector<Case>& cases, const Elements& e) {
    const std::vector<u64> results = run_cases(cases, e);
    // Leaves the function before the loop if the lengths differ, as the loop indexes the columns
    // of e by result position.
    ASSERT_EQ(results.size(), e.selector.size());
    std::vector<int> mismatches(cases.size(), 0);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Case& c = cases[e.selector[i]];
        const u64 a = (u64{e.a_hi[i]} << 32) | e.a_lo[i], b = (u64{e.b_hi[i]} << 32) | e.b_lo[i];
        const u64 expected = c.rule(a, b), got = results[i];
        // For a float result the high word must be zero, because the case widens t2 with
        // i64_from_u32; only then are the low words compared, with NaNs taken as equal.
        const bool same = c.result == Result::Float    ? got >> 32 == 0 && same_float(static_cast<u32>(got), static_cast<u32>(expected))
                          : c.result == Result::Double ? same_double(got, expected)
                                                       : got == expected;
        // The counter rises on each mismatch, but only the first three of a case are printed in
        // full. The short circuit keeps matching elements out of the count.
        if (!same && ++mismatches[e.selector[i]] <= 3)
            ADD_FAILURE() << c.op.substr(0, c.op.find('\n')) << " with a = 0x" << std::hex << a << ", b = 0x" << b
                          << ": 0x" << got << " instead of 0x" << expected;
    }
    // Gives the total for each case. The text is cut at its first newline to name the case by its
    // first instruction; with no newline, substr keeps the whole text.
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(mismatches[k], 0) << cases[k].op.substr(0, cases[k].op.find('\n'));
}

// Cases on 32-bit operands: all pairs of their edge values.
Elements pairs_of(const std::vector<Case>& cases) {
    Elements e;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // Both operands come from the same list. Instructions with one source go through the pairs
        // too, so each value of a is repeated with every b, which their rules ignore.
        const std::vector<u32>& values = cases[k].floatOperands ? float_edges() : int_edges();
        for (u32 a : values)
            for (u32 b : values) e.add(a, b, k);
    }
    return e;
}

// "op t2, t0, t1" writing a 32-bit result, widened into q2.
std::string op32(const char* op, int sources) {
    // For "iadd" with two sources this gives "iadd t2, t0, t1" and, on the next line,
    // "i64_from_u32 q2, t2". The widening clears the high word that check_cases looks at.
    std::string s = std::string(op) + " t2, t0";
    if (sources == 2) s += ", t1";
    return s + "\ni64_from_u32 q2, t2";
}

// Signed rules go through Int, which carries the dialect's arithmetic; unsigned and bitwise ones
// use u32, whose arithmetic is defined to wrap.
std::vector<Case> integer_cases() {
    std::vector<Case> cases;
    // Wraps a 32-bit rule as a 64-bit one: operands are cut to their low halves and the result is
    // zero-extended. The rule is captured by value because the parameter is gone once add returns.
    auto add = [&](const char* op, int sources, std::function<u32(u32, u32)> rule) {
        cases.push_back({op32(op, sources), false, Result::Bits, [rule](u64 a, u64 b) { return u64{rule(u32(a), u32(b))}; }});
    };
    add("iadd", 2, [](u32 a, u32 b) { return U(I(a) + I(b)); });
    add("isub", 2, [](u32 a, u32 b) { return U(I(a) - I(b)); });
    add("imul", 2, [](u32 a, u32 b) { return U(I(a) * I(b)); });
    add("ineg", 1, [](u32 a, u32) { return U(-I(a)); });
    // The pairs include zero divisors and 0x80000000 over -1. Both are undefined for a plain int,
    // so the quotient and the remainder are taken from Int.
    add("idiv", 2, [](u32 a, u32 b) { return U(I(a) / I(b)); });
    add("imod", 2, [](u32 a, u32 b) { return U(I(a) % I(b)); });
    // The whole count is handed to Int, 32 and 0xFFFFFFFF included; what such counts mean is
    // decided by its operators.
    add("ishl", 2, [](u32 a, u32 b) { return U(I(a) << static_cast<int>(b)); });
    add("ishr", 2, [](u32 a, u32 b) { return U(I(a) >> static_cast<int>(b)); });
    // The mask makes 32 shift by 0 and 33 by 1. Without it, C++ leaves shifts by 32 or more
    // undefined.
    add("ushr", 2, [](u32 a, u32 b) { return a >> (b & 31); });
    add("iand", 2, [](u32 a, u32 b) { return a & b; });
    add("ior", 2, [](u32 a, u32 b) { return a | b; });
    add("ixor", 2, [](u32 a, u32 b) { return a ^ b; });
    add("inot", 1, [](u32 a, u32) { return ~a; });
    add("imin", 2, [](u32 a, u32 b) { return U(min(I(a), I(b))); });
    add("imax", 2, [](u32 a, u32 b) { return U(max(I(a), I(b))); });
    add("ieq", 2, [](u32 a, u32 b) { return truth(a == b); });
    add("ine", 2, [](u32 a, u32 b) { return truth(a != b); });
    // Signed and unsigned order part on values with the top bit set: for 0xFFFFFFFF and 1, ilt
    // gives 1 because -1 < 1, while ult gives 0.
    add("ilt", 2, [](u32 a, u32 b) { return truth(I(a) < I(b)); });
    add("ile", 2, [](u32 a, u32 b) { return truth(I(a) <= I(b)); });
    add("ult", 2, [](u32 a, u32 b) { return truth(a < b); });
    add("mov", 1, [](u32 a, u32) { return a; });
    add("itof", 1, [](u32 a, u32) { return B(to_float(I(a))); });
    // The same bits convert differently by sign: 0xFFFFFFFF is -1 for itof, but here rounds to
    // 4294967296.
    add("utof", 1, [](u32 a, u32) { return B(static_cast<float>(a)); });
    // Written out because op32 knows only one or two sources. The third source is t0 itself, so
    // the result is b when a is nonzero and 0 otherwise.
    cases.push_back({"select t2, t0, t1, t0\ni64_from_u32 q2, t2", false, Result::Bits,
                     [](u64 a, u64 b) { return u64{u32(a) != 0 ? u32(b) : u32(a)}; }});
    return cases;
}

// TranscendentalFunctionsOnManyArguments picks six of these cases by the start of their text, so
// renaming one of them, or adding another with such a prefix, trips its size assertion.
std::vector<Case> float_cases() {
    std::vector<Case> cases;
    auto add = [&](const char* op, int sources, Result result, std::function<u32(u32, u32)> rule) {
        cases.push_back({op32(op, sources), true, result, [rule](u64 a, u64 b) { return u64{rule(u32(a), u32(b))}; }});
    };
    const Result f = Result::Float, bits = Result::Bits;
    add("fadd", 2, f, [](u32 a, u32 b) { return B(F(a) + F(b)); });
    add("fsub", 2, f, [](u32 a, u32 b) { return B(F(a) - F(b)); });
    add("fmul", 2, f, [](u32 a, u32 b) { return B(F(a) * F(b)); });
    add("fdiv", 2, f, [](u32 a, u32 b) { return B(F(a) / F(b)); });
    // Negation and absolute value change just the sign bit, so they are held to exact bits, NaNs
    // included.
    add("fneg", 1, bits, [](u32 a, u32) { return B(-F(a)); });
    add("fabs", 1, bits, [](u32 a, u32) { return B(std::fabs(F(a))); });
    add("fsqrt", 1, f, [](u32 a, u32) { return B(sqrt_f(F(a))); });
    add("ffloor", 1, f, [](u32 a, u32) { return B(floor_f(F(a))); });
    // With a NaN on either side feq, flt and fle give 0 and fne gives 1; 0.0 and -0.0 are equal
    // although their bits differ.
    add("feq", 2, bits, [](u32 a, u32 b) { return truth(F(a) == F(b)); });
    add("fne", 2, bits, [](u32 a, u32 b) { return truth(F(a) != F(b)); });
    add("flt", 2, bits, [](u32 a, u32 b) { return truth(F(a) < F(b)); });
    add("fle", 2, bits, [](u32 a, u32 b) { return truth(F(a) <= F(b)); });
    add("ftoi", 1, bits, [](u32 a, u32) { return U(to_int(F(a))); });
    add("fsin", 1, f, [](u32 a, u32) { return B(sin_f(F(a))); });
    add("fcos", 1, f, [](u32 a, u32) { return B(cos_f(F(a))); });
    add("facos", 1, f, [](u32 a, u32) { return B(acos_f(F(a))); });
    add("fexp", 1, f, [](u32 a, u32) { return B(exp_f(F(a))); });
    add("flog", 1, f, [](u32 a, u32) { return B(log_f(F(a))); });
    add("fatan2", 2, f, [](u32 a, u32 b) { return B(atan2_f(F(a), F(b))); });
    // A product and a sum, each rounded: never contracted to a fused multiply-add.
    cases.push_back({"fmul t2, t0, t1\nfadd t2, t2, t0\ni64_from_u32 q2, t2", true, f,
                     [](u64 a, u64 b) { return u64{B(F(u32(a)) * F(u32(b)) + F(u32(a)))}; }});
    return cases;
}

class DeviceInstructions : public OnOpenClDevice {};

TEST_F(DeviceInstructions, IntegerArithmeticWrapsAndDividesByTheRules) {
    // Selectors are positions in this vector, so the same one must go to pairs_of and to
    // check_cases.
    const std::vector<Case> cases = integer_cases();
    check_cases(cases, pairs_of(cases));
}

TEST_F(DeviceInstructions, FloatArithmeticIsRoundedPerOperationWithDenormalsAndTheConversionRules) {
    const std::vector<Case> cases = float_cases();
    check_cases(cases, pairs_of(cases));
}

// 0xFFFFFFFF and 1 << 32 sit on the seam between the words, where adding 1 to the former must
// carry into the high half. Counts 63, 64 and 65 straddle the 6-bit shift mask.
const std::vector<u64>& long_edges() {
    static const std::vector<u64> values = {
        0, 1, ~u64{0}, 2, 3, u64(-3), 63, 64, 65, u64(-64), 0xFFFFFFFFu, u64{1} << 32, u64(-(std::int64_t{1} << 32)),
        0x7FFFFFFFFFFFFFFFu, 0x8000000000000000u, 0x8000000000000001u, 0x123456789ABCDEF0u, 1000000000000000003u,
    };
    return values;
}

// Several values aim at conversions. 9223372036854774784 is the largest double below 2^63.
// 3.4028235677973366e38 is halfway between FLT_MAX and 2^128, so it rounds to infinity as a float,
// and 7.006492321624085e-46 is half the smallest float denormal and rounds to zero.
const std::vector<u64>& double_edges() {
    static const std::vector<u64> values = {
        Q(0.0), Q(-0.0), Q(1.0), Q(-1.0), Q(0.1), Q(1.0 / 3), Q(2.5), Q(-2.5), Q(0.5), Q(-0.75), 1u /* denormal */,
        Q(DBL_MIN), Q(DBL_MAX), 0x7FF0000000000000u, 0xFFF0000000000000u, 0x7FF8000000000000u,
        Q(9223372036854775808.0), Q(-9223372036854775808.0), Q(9223372036854774784.0), Q(1e300), Q(3.4028235677973366e38),
        Q(1.401298464324817e-45), Q(7.006492321624085e-46), Q(9007199254740993.0),
    };
    return values;
}

// 64-bit cases: integer cases over long_edges, double ones over double_edges;
// a 32-bit operand is the low half (the shift count, a float).
TEST_F(DeviceInstructions, SixtyFourBitArithmeticAndConversions) {
    std::vector<Case> cases;
    // Runs parallel to cases and tells which edge list case k is drawn from. The floatOperands
    // flag stays false here because pairs_of is not used.
    std::vector<bool> doubles;
    auto add = [&](const char* op, bool onDoubles, Result result, std::function<u64(u64, u64)> rule) {
        cases.push_back({op, false, result, std::move(rule)});
        doubles.push_back(onDoubles);
    };
    const Result bits = Result::Bits, d = Result::Double, f = Result::Float;
    // Computed on unsigned values, which wrap modulo 2^64; the same overflow on signed ones would
    // be undefined.
    add("i64add q2, q0, q1", false, bits, [](u64 a, u64 b) { return a + b; });
    add("i64sub q2, q0, q1", false, bits, [](u64 a, u64 b) { return a - b; });
    add("i64mul q2, q0, q1", false, bits, [](u64 a, u64 b) { return a * b; });
    // Zero divisors give 0. A divisor of -1 is handled apart because the smallest integer over -1
    // overflows in C++; 0 - a wraps instead and leaves 0x8000000000000000 unchanged.
    add("i64div q2, q0, q1", false, bits, [](u64 a, u64 b) -> u64 {
        if (b == 0) return 0;
        if (L(b) == -1) return 0 - a;
        return static_cast<u64>(L(a) / L(b));
    });
    // A remainder by -1 is 0 for any dividend, yet C++ leaves it undefined for the smallest
    // integer, so it is answered before the % is reached. Otherwise the sign follows the dividend:
    // -3 by 2 gives -1.
    add("i64mod q2, q0, q1", false, bits, [](u64 a, u64 b) -> u64 {
        if (b == 0 || L(b) == -1) return 0;
        return static_cast<u64>(L(a) % L(b));
    });
    add("i64shl q2, q0, t1", false, bits, [](u64 a, u64 b) { return a << (b & 63); });
    // Shifts copies of the sign in by complementing twice: for a = -3 and n = 1, ~a is 2, shifted
    // it is 1, and ~1 is -2, which is -3 / 2 rounded down.
    add("i64shr q2, q0, t1", false, bits, [](u64 a, u64 b) {
        const unsigned n = b & 63;
        return L(a) < 0 ? ~(~a >> n) : a >> n;
    });
    add("u64shr q2, q0, t1", false, bits, [](u64 a, u64 b) { return a >> (b & 63); });
    add("i64and q2, q0, q1", false, bits, [](u64 a, u64 b) { return a & b; });
    add("i64or q2, q0, q1", false, bits, [](u64 a, u64 b) { return a | b; });
    add("i64xor q2, q0, q1", false, bits, [](u64 a, u64 b) { return a ^ b; });
    add("i64min q2, q0, q1", false, bits, [](u64 a, u64 b) { return L(a) < L(b) ? a : b; });
    add("i64max q2, q0, q1", false, bits, [](u64 a, u64 b) { return L(a) < L(b) ? b : a; });
    add("i64eq t2, q0, q1\ni64_from_u32 q2, t2", false, bits, [](u64 a, u64 b) { return u64{truth(a == b)}; });
    add("i64ne t2, q0, q1\ni64_from_u32 q2, t2", false, bits, [](u64 a, u64 b) { return u64{truth(a != b)}; });
    add("i64lt t2, q0, q1\ni64_from_u32 q2, t2", false, bits, [](u64 a, u64 b) { return u64{truth(L(a) < L(b))}; });
    add("i64le t2, q0, q1\ni64_from_u32 q2, t2", false, bits, [](u64 a, u64 b) { return u64{truth(L(a) <= L(b))}; });
    add("u64lt t2, q0, q1\ni64_from_u32 q2, t2", false, bits, [](u64 a, u64 b) { return u64{truth(a < b)}; });
    // Sign-extends the low half, so 0xFFFFFFFF becomes all ones; i64_from_u32 leaves it at
    // 0xFFFFFFFF.
    add("i64_from_i32 q2, t0", false, bits, [](u64 a, u64) { return static_cast<u64>(std::int64_t{I(u32(a)).value()}); });
    add("i64_from_u32 q2, t0", false, bits, [](u64 a, u64) { return u64{u32(a)}; });
    add("i32_from_i64 t2, q0\ni64_from_u32 q2, t2", false, bits, [](u64 a, u64) { return u64{u32(a)}; });
    add("i64_hi t2, q0\ni64_from_u32 q2, t2", false, bits, [](u64 a, u64) { return a >> 32; });
    add("mov64 q2, q0", false, bits, [](u64 a, u64) { return a; });
    // The condition is just the low half of a: for 1 << 32 it is zero, so a is chosen although the
    // 64-bit value is not zero.
    add("select64 q2, t0, q1, q0", false, bits, [](u64 a, u64 b) { return u32(a) != 0 ? b : a; });
    // The low word comes first among the operands. With a = 1 and b = 2 the result is
    // 0x0000000100000002, and the high halves of both are dropped.
    add("i64_pack q2, t1, t0", false, bits, [](u64 a, u64 b) { return (a << 32) | u32(b); });
    // Rounds where 53 bits are too few: 1000000000000000003 becomes 1000000000000000000.
    add("f64_from_i64 q2, q0", false, d, [](u64 a, u64) { return Q(static_cast<double>(L(a))); });
    add("f64_from_i32 q2, t0", false, d, [](u64 a, u64) { return Q(static_cast<double>(I(u32(a)).value())); });
    add("f64add q2, q0, q1", true, d, [](u64 a, u64 b) { return Q(D(a) + D(b)); });
    add("f64sub q2, q0, q1", true, d, [](u64 a, u64 b) { return Q(D(a) - D(b)); });
    add("f64mul q2, q0, q1", true, d, [](u64 a, u64 b) { return Q(D(a) * D(b)); });
    add("f64div q2, q0, q1", true, d, [](u64 a, u64 b) { return Q(D(a) / D(b)); });
    // Two roundings, one after the product and one after the sum. A fused operation rounds once
    // and can differ in the last bit, so the CPU expression must not be contracted either.
    add("f64mul q2, q0, q1\nf64add q2, q2, q0", true, d, [](u64 a, u64 b) { return Q(D(a) * D(b) + D(a)); });
    add("f64sqrt q2, q0", true, d, [](u64 a, u64) { return Q(std::sqrt(D(a))); });
    add("f64neg q2, q0", true, bits, [](u64 a, u64) { return Q(-D(a)); });
    add("f64abs q2, q0", true, bits, [](u64 a, u64) { return Q(std::fabs(D(a))); });
    add("f64floor q2, q0", true, d, [](u64 a, u64) { return Q(std::floor(D(a))); });
    add("f64eq t2, q0, q1\ni64_from_u32 q2, t2", true, bits, [](u64 a, u64 b) { return u64{truth(D(a) == D(b))}; });
    add("f64ne t2, q0, q1\ni64_from_u32 q2, t2", true, bits, [](u64 a, u64 b) { return u64{truth(D(a) != D(b))}; });
    add("f64lt t2, q0, q1\ni64_from_u32 q2, t2", true, bits, [](u64 a, u64 b) { return u64{truth(D(a) < D(b))}; });
    add("f64le t2, q0, q1\ni64_from_u32 q2, t2", true, bits, [](u64 a, u64 b) { return u64{truth(D(a) <= D(b))}; });
    add("f32_from_f64 t2, q0\ni64_from_u32 q2, t2", true, f, [](u64 a, u64) { return u64{B(static_cast<float>(D(a)))}; });
    // The test is negated so that a NaN, which fails both comparisons, takes the same path as
    // values out of range and gives 0x8000000000000000. The upper bound is exclusive because 2^63
    // does not fit; -2^63 does. Values in range lose their fraction, so -2.5 gives -2.
    add("i64_from_f64 q2, q0", true, bits, [](u64 a, u64) -> u64 {
        const double v = D(a);
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return u64{1} << 63;
        return static_cast<u64>(static_cast<std::int64_t>(v));
    });

    // f64_from_f32 on the float edges, widened exactly.
    add("f64_from_f32 q2, t0", false, d, [](u64 a, u64) { return Q(static_cast<double>(F(u32(a)))); });
    Elements e;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // The f64_from_f32 case is recognised by being last, so new cases have to be added before
        // it. It takes the 32-bit float edges in the low half, with b unused.
        if (k + 1 == cases.size()) {
            for (u32 a : float_edges()) e.add(a, 0, k);
            continue;
        }
        const std::vector<u64>& values = doubles[k] ? double_edges() : long_edges();
        for (u64 a : values)
            for (u64 b : values) e.add(a, b, k);
    }
    check_cases(cases, e);
}

// The sine, cosine, exp, log, acos and atan2 are the library's own on the
// device too, bit for bit, also on the arguments hardest to round.
TEST_F(DeviceInstructions, TranscendentalFunctionsOnManyArguments) {
    std::vector<Case> cases = float_cases();
    // Erased before any row is added, so that the selectors k below match the shortened vector.
    std::erase_if(cases, [](const Case& c) {
        const std::string& op = c.op;
        return !(op.starts_with("fsin") || op.starts_with("fcos") || op.starts_with("facos") ||
                 op.starts_with("fexp") || op.starts_with("flog") || op.starts_with("fatan2"));
    });
    ASSERT_EQ(cases.size(), 6u);
    // A fixed seed repeats the arguments from run to run. The engine's sequence is laid down by
    // the C++ standard, the distribution's is not, so the everyday-size values may vary between
    // standard libraries.
    std::mt19937 engine(20261224);
    std::uniform_real_distribution<float> small(-10.0f, 10.0f);
    Elements e;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        for (int n = 0; n < 20000; ++n) {
            // Random bit patterns (every magnitude) and arguments of everyday size.
            const u32 a = n % 2 == 0 ? static_cast<u32>(engine()) : B(small(engine));
            // With the parity of n choosing the kind of a, n % 4 runs through all four mixtures: 0
            // is two bit patterns, 1 a small a with a pattern b, 2 the reverse, 3 two small
            // values.
            e.add(a, n % 4 < 2 ? static_cast<u32>(engine()) : B(small(engine)), k);
        }
        // The floats nearest multiples of pi/2, where the reduction matters most.
        for (int q = 1; q <= 2000; ++q) e.add(B(static_cast<float>(q * 1.5707963267948966)), B(1.0f), k);
        for (float x : hard_cases()) e.add(B(x), B(1.0f), k);
        // The pair is passed as y then x, the order in which the fatan2 rule takes a and b. The
        // one-source functions simply see y as another argument.
        for (const auto& [y, x] : atan2_hard_cases()) e.add(B(y), B(x), k);
    }
    check_cases(cases, e);
}

}  // namespace
