// The reference evaluator of the image dialect on small hand-written images:
// each instruction's edge cases as docs/image_dialect.md defines them, and
// the gather addressing rule's worked cases.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/images/image_interpreter.h"

namespace {

using corvel::images_test::ImageLaunch;
using corvel::images_test::ImageProgram;
using corvel::images_test::StreamData;

// f and i give the raw 32-bit word of a value, the form in which constants enter an image and
// results leave it. A float goes through bit_cast, so a NaN or the sign of zero arrives unchanged.
std::uint32_t f(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint32_t i(std::int32_t v) { return static_cast<std::uint32_t>(v); }
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs `op t0, cb0[0].x[, cb0[1].x]` once and returns t0 through an int output.
std::uint32_t one_instruction(const std::string& op, std::uint32_t a, std::uint32_t b) {
    // Both constants are passed to one-operand instructions such as ftoi too. The evaluator checks
    // that the surplus operand is declared but does not read it, so one program text serves the
    // whole table.
    const ImageProgram image("il_ps_2_0\ndcl_output o0, int\ndcl_position vPos\ndcl_index vIndex\n"
                             "dcl_cb cb0[2]\ndcl_temps 1\n" +
                             op + " t0, cb0[0].x, cb0[1].x\nmov o0.x, t0\nend\n");
    // One output element matches the 1 x 1 domain set below, so the program runs exactly once.
    StreamData out{2, 1, 1, {0}};
    ImageLaunch launch;
    launch.outputs = {&out};
    launch.constants = {{a, 0, 0, 0}, {b, 0, 0, 0}};
    launch.domainX = launch.domainY = 1;
    image.run(launch);
    return out.elements[0];
}

// Operands and the expected result are bit patterns, so one table can mix signed, unsigned and
// float instructions.
struct Case {
    const char* op;
    std::uint32_t a, b, expected;
};

// Some rows by hand: ishl masks its count, 33 & 31 = 1, so 1 becomes 2; ushr moves 0xFFFFFFF8
// right by 28 and leaves 15; 65536 * 65536 is 2^32, which wraps to 0. 2147483520 is the largest
// float below 2^31, the last value ftoi can convert before it falls back to INT32_MIN.
TEST(ImageInterpreter, InstructionsFollowTheArithmeticRules) {
    const Case cases[] = {
        {"idiv", i(7), i(2), i(3)},
        {"idiv", i(-7), i(2), i(-3)},
        {"idiv", i(5), i(0), i(0)},
        {"idiv", i(INT32_MIN), i(-1), i(INT32_MIN)},
        {"imod", i(-7), i(2), i(-1)},
        {"imod", i(5), i(0), i(0)},
        {"imod", i(INT32_MIN), i(-1), i(0)},
        {"iadd", i(INT32_MAX), i(1), i(INT32_MIN)},
        {"imul", i(65536), i(65536), i(0)},
        {"ishl", i(1), i(33), i(2)},
        {"ishr", i(-8), i(1), i(-4)},
        {"ushr", i(-8), i(28), i(15)},
        {"imin", i(-1), i(1), i(-1)},
        {"ult", i(1), i(-1), 1},
        {"ilt", i(1), i(-1), 0},
        {"ftoi", f(kNaN), 0, i(INT32_MIN)},
        {"ftoi", f(3e9f), 0, i(INT32_MIN)},
        {"ftoi", f(-3e9f), 0, i(INT32_MIN)},
        {"ftoi", f(-2.5f), 0, i(-2)},
        {"ftoi", f(2147483520.0f), 0, i(2147483520)},
        {"itof", i(16777217), 0, f(16777216.0f)},
        {"utof", 0xFFFFFFFFu, 0, f(4294967296.0f)},
        {"feq", f(kNaN), f(kNaN), 0},
        {"fne", f(kNaN), f(kNaN), 1},
        {"flt", f(-0.0f), f(0.0f), 0},
        {"fle", f(-0.0f), f(0.0f), 1},
        {"fdiv", f(1.0f), f(0.0f), f(std::numeric_limits<float>::infinity())},
        {"fadd", f(1e-45f), f(1e-45f), f(2.8e-45f)},  // denormals are kept
        {"fneg", f(0.0f), 0, f(-0.0f)},
        {"ffloor", f(-0.5f), 0, f(-1.0f)},
    };
    // Words are compared, not floats: fneg of 0.0f must give 0x80000000, which a float comparison
    // could not tell from 0.
    for (const Case& c : cases)
        EXPECT_EQ(one_instruction(c.op, c.a, c.b), c.expected) << c.op << " " << c.a << " " << c.b;
}

// A row of 10 elements 100..109 read at one coordinate.
std::uint32_t read_row(const std::string& op, std::uint32_t coordinate) {
    // On a 1d resource gather, gatherf and fetch share one operand form, destination, resource,
    // one coordinate, so only the name changes. The coordinate is raw bits, read as int or float
    // by the instruction.
    const ImageProgram image("il_ps_2_0\ndcl_output o0, int\ndcl_resource r0, 1d, int\ndcl_position vPos\n"
                             "dcl_index vIndex\ndcl_cb cb0[1]\ndcl_temps 1\n" +
                             op + " t0, r0, cb0[0].x\nmov o0.x, t0\nend\n");
    StreamData row{1, 10, 1, {}};
    // Each value is 100 plus its index, so a result names the element that was read.
    for (std::uint32_t v = 100; v < 110; ++v) row.elements.push_back(v);
    StreamData out{2, 1, 1, {0}};
    ImageLaunch launch;
    launch.resources = {&row};
    launch.outputs = {&out};
    launch.constants = {{coordinate, 0, 0, 0}};
    launch.domainX = launch.domainY = 1;
    image.run(launch);
    return out.elements[0];
}

// gatherf takes floor(c + 0.25): 4.8 gives floor(5.05) = 5 and reads 105, while 4.7 gives
// floor(4.95) = 4 and reads 104. NaN reads the first element; coordinates beyond either end read
// the nearest end.
TEST(ImageInterpreter, GathersClampAndRoundDownAtAQuarter) {
    const Case cases[] = {
        {"gatherf", f(-3.0f), 0, 100}, {"gatherf", f(12.0f), 0, 109}, {"gatherf", f(4.8f), 0, 105},
        {"gatherf", f(4.7f), 0, 104},  {"gatherf", f(kNaN), 0, 100},  {"gatherf", f(1e30f), 0, 109},
        {"gather", i(-3), 0, 100},     {"gather", i(12), 0, 109},     {"gather", i(INT32_MIN), 0, 100},
        {"fetch", i(-1), 0, 100},      {"fetch", i(9), 0, 109},       {"fetch", i(INT32_MAX), 0, 109},
    };
    for (const Case& c : cases) EXPECT_EQ(read_row(c.op, c.a), c.expected) << c.op << " " << c.a;
}

TEST(ImageInterpreter, Uchar4OutputsKeepTheLowByteAndReadsOfAnEmptyStreamGiveZero) {
    const ImageProgram image(
        "il_ps_2_0\ndcl_literal l0, 0x0000012c, 0xffffffff, 0x00000000, 0x00000000\ndcl_output o0, uchar4\n"
        "dcl_resource r0, 2d, uchar4\ndcl_position vPos\ndcl_index vIndex\ndcl_temps 4\n"
        "gather t0, t1, t2, t3, r0, l0.z, l0.z\nmov o0.x, l0.x\nmov o0.y, l0.y\nmov o0.z, t0\nend\n");
    // With both extents 0 there is no last element to clamp to, so the gather must skip addressing
    // altogether.
    const StreamData empty{2, 0, 0, {}};
    // The old value has four different bytes, so a channel the program does not write can be
    // recognised afterwards.
    StreamData out{2, 1, 1, {0xAABBCCDDu}};
    ImageLaunch launch;
    launch.resources = {&empty};
    launch.outputs = {&out};
    launch.domainX = launch.domainY = 1;
    image.run(launch);
    // 300 keeps 44, -1 keeps 255, the empty stream reads 0, channel 3 is left as it was.
    EXPECT_EQ(out.elements[0], 0xAA00FF2Cu);
}

TEST(ImageInterpreter, LoopsRunUntilTheirBreakAndBranchesTakeOneSide) {
    // Sums 0 + 1 + ... + (n - 1) for n = cb0[0].x, then doubles it when n is odd.
    const ImageProgram image(
        "il_ps_2_0\ndcl_literal l0, 0x00000001, 0x00000000, 0x00000000, 0x00000000\ndcl_output o0, int\n"
        "dcl_position vPos\ndcl_index vIndex\ndcl_cb cb0[1]\ndcl_temps 4\n"
        "loop\n  ilt t1, t0, cb0[0].x\n  break_z t1\n  iadd t2, t2, t0\n  iadd t0, t0, l0.x\nendloop\n"
        "iand t3, cb0[0].x, l0.x\nif_nz t3\n  iadd t2, t2, t2\nelse\n  mov t2, t2\nendif\nmov o0.x, t2\nend\n");
    // n = 3 sums 0 + 1 + 2 = 3 and doubles it to 6; n = 4 gives 6 and stays. For n = 0 the first
    // break_z leaves before anything is added, which also relies on temporaries starting at 0.
    const std::uint32_t expected[] = {0, 0, 1, 3 * 2, 6, 10 * 2};
    for (std::uint32_t n = 0; n < 6; ++n) {
        StreamData out{2, 1, 1, {0}};
        ImageLaunch launch;
        launch.outputs = {&out};
        launch.constants = {{n, 0, 0, 0}};
        launch.domainX = launch.domainY = 1;
        image.run(launch);
        EXPECT_EQ(out.elements[0], expected[n]) << n;
    }
}

TEST(ImageInterpreter, RefusesMalformedImages) {
    // This head declares one temporary and no constant buffer, which is what makes t1 and cb0[0].x
    // below undeclared.
    const std::string head = "il_ps_2_0\ndcl_output o0, int\ndcl_position vPos\ndcl_index vIndex\ndcl_temps 1\n";
    const std::string bad[] = {
        "dcl_output o0, int\nend\n",               // no il_ps_2_0 line
        head + "mov t0, t1\nend\n",                // an undeclared temporary
        head + "loop\nmov t0, t0\nend\n",          // an open block
        head + "break_z t0\nend\n",                // a break outside a loop
        head + "frobnicate t0, t0\nend\n",         // an unknown instruction
        head + "mov t0, cb0[0].x\nend\n",          // no constant buffer
    };
    // The braces matter: ImageProgram(text); as a statement would declare a variable named text
    // instead of constructing from the string. The exception must come from construction, as
    // nothing is run.
    for (const std::string& text : bad) EXPECT_THROW(ImageProgram{text}, std::runtime_error) << text;
}

}  // namespace
