/*
 * Parses the text of an il_ps_2_0 image into a list of instructions and evaluates that list on the
 * host, one domain element after another. The constructor works in a single pass: it records
 * declarations, checks operands against them and turns blocks into jumps between instruction
 * indices. run() then gives each element a fresh Machine, whose registers are untyped words that
 * each instruction reads as int, unsigned or float. Resources and constants come from the launch,
 * and outputs are loaded from its streams before the first instruction and stored after the last.
 * Much of the operand checking happens only when an instruction is executed.
 */
#include "tests/images/image_interpreter.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "kernels/trigonometry.h"

namespace corvel::images_test {

namespace {

// A new instruction needs an enumerator here, a name in op_names() and a case in run(). Without
// the name the constructor refuses it as unknown; without the case it parses and then throws when
// it is reached.
enum Op {
    // 32-bit integer
    Mov, Iadd, Isub, Imul, Ineg, Idiv, Imod, Ishl, Ishr, Ushr, Iand, Ior, Ixor, Inot, Imin, Imax, Ieq, Ine, Ilt, Ile,
    Ult, Select,
    // float
    Fadd, Fsub, Fmul, Fdiv, Fneg, Fabs, Fsqrt, Ffloor, Feq, Fne, Flt, Fle, Itof, Utof, Ftoi, Fsin, Fcos, Facos, Fexp, Flog,
    Fatan2,
    // 64-bit
    I64FromI32, I64FromU32, I32FromI64, I64Hi, I64Add, I64Sub, I64Mul, I64Div, I64Mod, I64Shl, I64Shr, U64Shr, I64And,
    I64Or, I64Xor, I64Min, I64Max, I64Eq, I64Ne, I64Lt, I64Le, U64Lt, F64Add, F64Sub, F64Mul, F64Div, F64Sqrt, F64Neg,
    F64Abs, F64Floor, F64Eq, F64Ne, F64Lt, F64Le, F64FromF32, F32FromF64, F64FromI64, I64FromF64, F64FromI32, Mov64,
    Select64, I64Pack,
    // control flow
    IfNz, Else, Endif, Loop, Endloop, BreakNz, BreakZ,
    // memory
    Load, Gather, Gatherf, Fetch, Resinfo,
};

const std::map<std::string, Op>& op_names() {
    // Built once, on the first call, and constant afterwards; C++ makes that first initialisation
    // safe between threads.
    static const std::map<std::string, Op> names = {
        {"mov", Mov}, {"iadd", Iadd}, {"isub", Isub}, {"imul", Imul}, {"ineg", Ineg}, {"idiv", Idiv}, {"imod", Imod},
        {"ishl", Ishl}, {"ishr", Ishr}, {"ushr", Ushr}, {"iand", Iand}, {"ior", Ior}, {"ixor", Ixor}, {"inot", Inot},
        {"imin", Imin}, {"imax", Imax}, {"ieq", Ieq}, {"ine", Ine}, {"ilt", Ilt}, {"ile", Ile}, {"ult", Ult},
        {"select", Select}, {"fadd", Fadd}, {"fsub", Fsub}, {"fmul", Fmul}, {"fdiv", Fdiv}, {"fneg", Fneg},
        {"fabs", Fabs}, {"fsqrt", Fsqrt}, {"ffloor", Ffloor}, {"feq", Feq}, {"fne", Fne}, {"flt", Flt}, {"fle", Fle},
        {"itof", Itof}, {"utof", Utof}, {"ftoi", Ftoi}, {"fsin", Fsin}, {"fcos", Fcos}, {"facos", Facos}, {"fexp", Fexp},
        {"flog", Flog}, {"fatan2", Fatan2}, {"i64_from_i32", I64FromI32}, {"i64_from_u32", I64FromU32},
        {"i32_from_i64", I32FromI64}, {"i64_hi", I64Hi}, {"i64add", I64Add}, {"i64sub", I64Sub}, {"i64mul", I64Mul},
        {"i64div", I64Div}, {"i64mod", I64Mod}, {"i64shl", I64Shl}, {"i64shr", I64Shr}, {"u64shr", U64Shr},
        {"i64and", I64And}, {"i64or", I64Or}, {"i64xor", I64Xor}, {"i64min", I64Min}, {"i64max", I64Max},
        {"i64eq", I64Eq}, {"i64ne", I64Ne}, {"i64lt", I64Lt}, {"i64le", I64Le}, {"u64lt", U64Lt},
        {"f64add", F64Add}, {"f64sub", F64Sub}, {"f64mul", F64Mul}, {"f64div", F64Div}, {"f64sqrt", F64Sqrt},
        {"f64neg", F64Neg}, {"f64abs", F64Abs}, {"f64floor", F64Floor}, {"f64eq", F64Eq}, {"f64ne", F64Ne},
        {"f64lt", F64Lt}, {"f64le", F64Le}, {"f64_from_f32", F64FromF32}, {"f32_from_f64", F32FromF64},
        {"f64_from_i64", F64FromI64}, {"i64_from_f64", I64FromF64}, {"f64_from_i32", F64FromI32}, {"mov64", Mov64},
        {"select64", Select64}, {"i64_pack", I64Pack}, {"if_nz", IfNz}, {"else", Else}, {"endif", Endif},
        {"loop", Loop}, {"endloop", Endloop}, {"break_nz", BreakNz}, {"break_z", BreakZ}, {"load", Load},
        {"gather", Gather}, {"gatherf", Gatherf}, {"fetch", Fetch}, {"resinfo", Resinfo},
    };
    return names;
}

// Being noreturn, it lets functions such as element_type and operand_of end in a failure without
// returning a value.
[[noreturn]] void fail(int line, const std::string& what) {
    throw std::runtime_error("image line " + std::to_string(line) + ": " + what);
}

ElementType element_type(const std::string& name, int line) {
    if (name == "uchar4") return ElementType::Uchar4;
    if (name == "int") return ElementType::Int;
    if (name == "float") return ElementType::Float;
    fail(line, "unknown element type " + name);
}

// The position in "xyzw" is the lane number, so z is 2. Whether a register really has that lane is
// not decided here: vPos.z parses and is refused by Machine::read.
int lane_of(char c, int line) {
    const std::string lanes = "xyzw";
    const auto k = lanes.find(c);
    if (k == std::string::npos) fail(line, std::string("unknown lane ") + c);
    return static_cast<int>(k);
}

// Tokens of a line: blanks and commas separate them, ';' starts a comment.
std::vector<std::string> tokens_of(std::string line) {
    // The comment is cut off first, so words and commas inside it do not become tokens. A line
    // holding only a comment then yields no tokens, and the constructor skips it.
    if (const auto comment = line.find(';'); comment != std::string::npos) line.erase(comment);
    // getline strips only the line feed, so with CR LF line ends the carriage return is still here
    // and is treated as a blank.
    for (char& c : line)
        if (c == ',' || c == '\t' || c == '\r') c = ' ';
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    return tokens;
}

// Reads the decimal digits in [from, to): for "cb0[12].x" the range 4 to 6 gives 12. An empty
// range, a sign or a letter is an error.
int number(const std::string& text, std::size_t from, std::size_t to, int line) {
    if (from >= to || to > text.size()) fail(line, "bad operand " + text);
    int n = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') fail(line, "bad operand " + text);
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// The long prefixes are tried before the one-letter registers. Temporaries and resources are
// written whole, as t0, q0 or r0, while literals and outputs need a lane: "o1.y" becomes Output,
// index 1, lane 1, and both "o1" and "t0.x" are refused.
ImageProgram::Operand operand_of(const std::string& t, int line) {
    using O = ImageProgram::Operand;
    // Exactly one letter may follow the dot. The length is tested first, which also keeps t[dot]
    // inside the string when nothing follows the bracket of a constant.
    const auto lane_at = [&](std::size_t dot) {
        if (dot + 2 != t.size() || t[dot] != '.') fail(line, "bad operand " + t);
        return lane_of(t[dot + 1], line);
    };
    if (t.rfind("vPos.", 0) == 0) return {O::Position, 0, lane_at(4)};
    if (t.rfind("vIndex.", 0) == 0) return {O::Index, 0, lane_at(6)};
    if (t.rfind("cb0[", 0) == 0) {
        const auto close = t.find(']');
        if (close == std::string::npos) fail(line, "bad operand " + t);
        // In "cb0[12].x" the bracket closes at 6, so the digits are 4 to 6 and the dot is expected
        // at 7.
        return {O::Constant, number(t, 4, close, line), lane_at(close + 1)};
    }
    const auto dot = t.find('.');
    if (dot == std::string::npos) {
        switch (t[0]) {
            case 't': return {O::Temp, number(t, 1, t.size(), line), 0};
            case 'q': return {O::Temp64, number(t, 1, t.size(), line), 0};
            case 'r': return {O::Resource, number(t, 1, t.size(), line), 0};
            default: fail(line, "bad operand " + t);
        }
    }
    switch (t[0]) {
        case 'l': return {O::Literal, number(t, 1, dot, line), lane_at(dot)};
        case 'o': return {O::Output, number(t, 1, dot, line), lane_at(dot)};
        default: fail(line, "bad operand " + t);
    }
}

}  // namespace

// Operands are checked against the declarations read so far, so a declaration has to come before
// the instructions that use it. If construction succeeds, every block is closed and its jumps are
// set, which run() relies on.
ImageProgram::ImageProgram(const std::string& text) {
    std::istringstream in(text);
    std::string lineText;
    int line = 0;
    bool started = false, ended = false, position = false, index = false;
    std::vector<std::size_t> blocks;  // open if_nz / else / loop
    while (std::getline(in, lineText)) {
        // Blank lines are counted too, so the number in a message is the line in the text.
        ++line;
        const std::vector<std::string> t = tokens_of(lineText);
        if (t.empty()) continue;
        // Tested after the blank-line check, so empty lines and comments may still follow end,
        // just as they may precede il_ps_2_0.
        if (ended) fail(line, "text after end");
        if (!started) {
            if (t.size() != 1 || t[0] != "il_ps_2_0") fail(line, "the first line is not il_ps_2_0");
            started = true;
            continue;
        }
        const std::string& op = t[0];
        if (op == "dcl_literal") {
            // The declared number must equal the count so far, so l2 is always literals_[2] and an
            // operand's index can be used directly. Outputs and resources follow the same rule.
            if (t.size() != 6 || number(t[1], 1, t[1].size(), line) != static_cast<int>(literals_.size()))
                fail(line, "literals are numbered from 0 in order, four lanes each");
            std::array<std::uint32_t, 4> lanes{};
            // Lanes are hexadecimal, with or without 0x: 0x0000012c is 300. The cast keeps the low
            // 32 bits where unsigned long is wider.
            for (int k = 0; k < 4; ++k) lanes[k] = static_cast<std::uint32_t>(std::stoul(t[2 + k], nullptr, 16));
            literals_.push_back(lanes);
        } else if (op == "dcl_output") {
            if (t.size() != 3 || number(t[1], 1, t[1].size(), line) != static_cast<int>(outputs_.size()))
                fail(line, "outputs are numbered from 0 in order");
            outputs_.push_back(element_type(t[2], line));
        } else if (op == "dcl_resource") {
            if (t.size() != 4 || number(t[1], 1, t[1].size(), line) != static_cast<int>(resources_.size()))
                fail(line, "resources are numbered from 0 in order");
            if (t[2] != "1d" && t[2] != "2d") fail(line, "a resource is 1d or 2d");
            // The number of dimensions is kept because a gather must later give that many
            // coordinates.
            resources_.push_back({t[2] == "1d" ? 1 : 2, element_type(t[3], line)});
        } else if (op == "dcl_position") {
            if (t.size() != 2 || t[1] != "vPos") fail(line, "the position register is vPos");
            // vPos and vIndex have no count to check against, so a flag records that they were
            // declared.
            position = true;
        } else if (op == "dcl_index") {
            if (t.size() != 2 || t[1] != "vIndex") fail(line, "the integer position register is vIndex");
            index = true;
        } else if (op == "dcl_cb") {
            if (t.size() != 2 || t[1].rfind("cb0[", 0) != 0) fail(line, "bad constant buffer");
            // The range stops before the closing bracket: "cb0[2]" gives 2, which allows cb0[0]
            // and cb0[1].
            constants_ = number(t[1], 4, t[1].size() - 1, line);
        } else if (op == "dcl_temps") {
            // at() makes a missing count an exception instead of a read past the tokens.
            temps_ = number(t.at(1), 0, t.at(1).size(), line);
        } else if (op == "dcl_temps64") {
            temps64_ = number(t.at(1), 0, t.at(1).size(), line);
        } else if (op == "end") {
            // An open block would leave an if_nz, else or loop without its jump target.
            if (!blocks.empty()) fail(line, "end inside a block");
            ended = true;
        } else {
            const auto found = op_names().find(op);
            if (found == op_names().end()) fail(line, "unknown instruction " + op);
            // The jump stays 0 until the matching statement is read; instructions outside control
            // flow leave it unused.
            Instruction ins{found->second, {}, 0, line};
            for (std::size_t k = 1; k < t.size(); ++k) ins.operands.push_back(operand_of(t[k], line));
            // The index this instruction gets when it is appended below. Blocks are remembered by
            // index, since code_ may move its elements as it grows.
            const std::size_t here = code_.size();
            // Jumps are filled in as the blocks close. With if_nz at 3, else at 5 and endif at 8,
            // the if_nz jumps to 5 and the else to 8; without an else the if_nz jumps straight to
            // the endif.
            switch (ins.op) {
                case IfNz:
                case Loop:
                    blocks.push_back(here);
                    break;
                case Else:
                    if (blocks.empty() || code_[blocks.back()].op != IfNz) fail(line, "else without if_nz");
                    code_[blocks.back()].jump = here;
                    // The else takes the place of its if_nz on the stack, so the endif sets the
                    // else's jump and a second else finds no if_nz to belong to.
                    blocks.back() = here;
                    break;
                case Endif:
                    if (blocks.empty() || (code_[blocks.back()].op != IfNz && code_[blocks.back()].op != Else))
                        fail(line, "endif without if_nz");
                    code_[blocks.back()].jump = here;
                    blocks.pop_back();
                    break;
                case Endloop:
                    if (blocks.empty() || code_[blocks.back()].op != Loop) fail(line, "endloop without loop");
                    // Loop and endloop point at each other: the endloop uses its jump to repeat,
                    // and a break uses the loop's to find the way out.
                    code_[blocks.back()].jump = here;
                    ins.jump = blocks.back();
                    blocks.pop_back();
                    break;
                case BreakNz:
                case BreakZ: {
                    // Searching from the innermost block outwards passes over if_nz and else, so a
                    // break inside a condition leaves the nearest enclosing loop.
                    const auto loop = std::find_if(blocks.rbegin(), blocks.rend(),
                                                   [&](std::size_t b) { return code_[b].op == Loop; });
                    if (loop == blocks.rend()) fail(line, "break outside a loop");
                    ins.jump = *loop;  // resolved to the loop's endloop when run
                    break;
                }
                default:
                    break;
            }
            // These bounds are what lets Machine index its registers and literals without checking
            // again. The number of operands and their kinds are not looked at here; they come up
            // when the instruction runs.
            for (const Operand& o : ins.operands) {
                const bool bad = (o.kind == Operand::Temp && o.index >= temps_) ||
                                 (o.kind == Operand::Temp64 && o.index >= temps64_) ||
                                 (o.kind == Operand::Literal && o.index >= static_cast<int>(literals_.size())) ||
                                 (o.kind == Operand::Constant && o.index >= constants_) ||
                                 (o.kind == Operand::Output && o.index >= static_cast<int>(outputs_.size())) ||
                                 (o.kind == Operand::Resource && o.index >= static_cast<int>(resources_.size())) ||
                                 (o.kind == Operand::Position && !position) ||
                                 (o.kind == Operand::Index && !index);
                if (bad) fail(line, "operand not declared");
            }
            // Appended only after its operands have passed, at the index already noted as here.
            code_.push_back(std::move(ins));
        }
    }
    if (!ended) fail(line, "no end");
}

namespace {

// Registers hold bits and the instruction chooses the type, so these helpers change the type and
// keep the pattern. From unsigned to signed the value wraps modulo 2^32: 0xFFFFFFFF reads as -1.
std::int32_t as_int(std::uint32_t v) { return static_cast<std::int32_t>(v); }
float as_float(std::uint32_t v) { return std::bit_cast<float>(v); }
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint32_t bits(std::int32_t i) { return static_cast<std::uint32_t>(i); }
// Comparisons write 1 or 0, not a mask of ones.
std::uint32_t truth(bool b) { return b ? 1u : 0u; }
double as_double(std::uint64_t v) { return std::bit_cast<double>(v); }
std::uint64_t bits64(double d) { return std::bit_cast<std::uint64_t>(d); }

// Division by zero and INT32_MIN / -1 are undefined in C++ and can trap on the host, so both get a
// fixed result before the division. Otherwise the quotient is cut towards zero: -7 / 2 is -3.
std::int32_t divide(std::int32_t a, std::int32_t b) {
    if (b == 0) return 0;
    if (a == INT32_MIN && b == -1) return INT32_MIN;
    return a / b;
}
std::int32_t remainder(std::int32_t a, std::int32_t b) {
    // Any remainder by -1 is 0, and answering early avoids INT32_MIN % -1, which is undefined. The
    // sign follows the dividend: -7 % 2 is -1.
    if (b == 0 || b == -1) return 0;
    return a % b;
}
std::int64_t divide64(std::int64_t a, std::int64_t b) {
    // The same two exceptions as in the 32-bit division, with the 64-bit limits.
    if (b == 0) return 0;
    if (a == INT64_MIN && b == -1) return INT64_MIN;
    return a / b;
}
std::int64_t remainder64(std::int64_t a, std::int64_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}
std::uint32_t float_to_int(float f) {
    // The condition is written as a negated range so that NaN, which fails both comparisons, also
    // gives INT32_MIN. The upper bound is exclusive because 2^31 is a float but 2^31 - 1 is not.
    // The check must precede the cast, which is undefined outside the range.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return bits(INT32_MIN);
    return bits(static_cast<std::int32_t>(f));
}
std::uint64_t double_to_int64(double d) {
    // Here too the upper bound is an exact power of two, 2^63, as INT64_MAX has no exact double.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return static_cast<std::uint64_t>(INT64_MIN);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
}
// Computes in double and rounds to float once at the end. The parameter type also picks the double
// overload of functions such as std::acos.
float through_double(double (*f)(double), float x) { return static_cast<float>(f(static_cast<double>(x))); }

// The registers of one element.
struct Machine {
    // Both references point to data owned elsewhere, so a Machine must not outlive the launch or
    // the program; run() keeps it for a single element.
    const ImageLaunch& launch;
    const std::vector<std::array<std::uint32_t, 4>>& literals;
    // t holds the 32-bit temporaries, q the 64-bit ones, and o four words for each output. A
    // uchar4 output keeps one channel in each word; the other types use the first word only.
    std::vector<std::uint32_t> t;
    std::vector<std::uint64_t> q;
    std::vector<std::array<std::uint32_t, 4>> o;
    float position[2];
    std::uint32_t index[2];

    // Returns the raw bits of any 32-bit source. A resource or a 64-bit register in such a place
    // passes the constructor and is refused here, once the instruction is executed.
    std::uint32_t read(const ImageProgram::Operand& a) const {
        using O = ImageProgram::Operand;
        switch (a.kind) {
            case O::Temp: return t[a.index];
            case O::Literal: return literals[a.index][a.lane];
            case O::Constant: return launch.constants.at(a.index)[a.lane];
            case O::Position:
                if (a.lane > 1) throw std::runtime_error("vPos has lanes x and y");
                // The position is stored as a float, so its bits are returned; an instruction that
                // reads it as an integer sees the float's pattern.
                return bits(position[a.lane]);
            case O::Index:
                if (a.lane > 1) throw std::runtime_error("vIndex has lanes x and y");
                return index[a.lane];
            case O::Output: return o[a.index][a.lane];
            default: throw std::runtime_error("operand is not a 32-bit source");
        }
    }
    std::uint64_t read64(const ImageProgram::Operand& a) const {
        if (a.kind != ImageProgram::Operand::Temp64) throw std::runtime_error("operand is not a 64-bit register");
        return q[a.index];
    }
    void write(const ImageProgram::Operand& d, std::uint32_t v) {
        using O = ImageProgram::Operand;
        if (d.kind == O::Temp) {
            t[d.index] = v;
        } else if (d.kind == O::Output) {
            // The full word is stored and narrowed only when the element is finished: after
            // writing 300 to a uchar4 channel, the same element reads back 300, not 44.
            o[d.index][d.lane] = v;
        } else {
            throw std::runtime_error("destination is not a register");
        }
    }
    void write64(const ImageProgram::Operand& d, std::uint64_t v) {
        if (d.kind != ImageProgram::Operand::Temp64) throw std::runtime_error("destination is not a 64-bit register");
        q[d.index] = v;
    }
};

// The element value's destinations: four channels of a uchar4, else the bits.
void fill(Machine& m, const std::vector<ImageProgram::Operand>& ops, std::size_t destinations, ElementType type,
          const StreamData* stream, std::size_t index, bool present) {
    const bool four = type == ElementType::Uchar4;
    // Checked before ops is indexed, so an instruction with too few destinations cannot run on
    // into its resource operand.
    if (destinations != (four ? 4u : 1u)) throw std::runtime_error("wrong number of destinations for the element");
    // With present false the stream is not touched, so index need not be valid. Channel 0 is the
    // lowest byte: 0xAABBCCDD fills DD, CC, BB, AA in that order.
    const std::uint32_t v = present ? stream->elements[index] : 0u;
    for (std::size_t k = 0; k < destinations; ++k) m.write(ops[k], four ? (v >> (8 * k)) & 255u : v);
}

// The extent must be at least 1, since extent - 1 would wrap for 0; callers test for an empty
// stream first. Negative values are caught before the cast, which would make them huge and select
// the last element instead of the first.
std::size_t clamped(std::int64_t c, std::size_t extent) {
    if (c < 0) return 0;
    return std::min(static_cast<std::size_t>(c), extent - 1);
}
std::size_t clamped_float(float c, std::size_t extent) {
    // The quarter moves the rounding point: from a fraction of .75 on, the coordinate belongs to
    // the next element.
    const float v = std::floor(c + 0.25f);
    // NaN and values outside the extent are settled while still floats, because converting them to
    // an integer is undefined; 1e30 thus ends at the last element.
    if (std::isnan(v) || v < 0.0f) return 0;
    if (v >= static_cast<float>(extent - 1)) return extent - 1;
    return static_cast<std::size_t>(v);
}

}  // namespace

// Elements run one after another in index order, and each stores its outputs before the next
// begins. If a launch uses one stream as both resource and output, later elements therefore see
// what earlier ones wrote. The step limit holds for each element separately.
void ImageProgram::run(const ImageLaunch& launch, std::size_t stepLimit) const {
    // Resources and outputs must match in number, because instructions index the launch's lists by
    // declared number. Constants may be more than declared, but not fewer.
    if (launch.resources.size() != resources_.size() || launch.outputs.size() != outputs_.size())
        throw std::runtime_error("the launch does not match the image's declarations");
    if (static_cast<int>(launch.constants.size()) < constants_)
        throw std::runtime_error("the launch has fewer constants than the image declares");
    const std::size_t count = launch.domainX * launch.domainY;
    for (std::size_t element = 0; element < count; ++element) {
        // Elements are numbered row by row: in a domain 4 wide, element 6 is x = 2, y = 1. With a
        // width of 0 the count is 0 and the division is not reached.
        const std::size_t x = element % launch.domainX, y = element / launch.domainX;
        // The vectors start at zero, so an image may read a temporary it has not written and
        // nothing carries over from the previous element.
        Machine m{launch, literals_, std::vector<std::uint32_t>(static_cast<std::size_t>(temps_)),
                  std::vector<std::uint64_t>(static_cast<std::size_t>(temps64_)),
                  std::vector<std::array<std::uint32_t, 4>>(outputs_.size()), {}, {}};
        // Technique 0 gives the two-dimensional place, with vPos at the centre of the element; any
        // other value gives the running number along a single row. Element 6 of a domain 4 wide
        // has vPos (2.5, 1.5) in the first case and (6.5, 0.5) in the second.
        if (launch.technique == 0) {
            m.position[0] = static_cast<float>(x) + 0.5f;
            m.position[1] = static_cast<float>(y) + 0.5f;
            m.index[0] = static_cast<std::uint32_t>(x);
            m.index[1] = static_cast<std::uint32_t>(y);
        } else {
            m.position[0] = static_cast<float>(element) + 0.5f;
            m.position[1] = 0.5f;
            m.index[0] = static_cast<std::uint32_t>(element);
            m.index[1] = 0;
        }
        for (std::size_t n = 0; n < outputs_.size(); ++n) {
            const StreamData& out = *launch.outputs[n];
            // Outputs begin with the stream's old value, so a channel the image does not write
            // keeps its content. In a reduction, or past the end of the stream, they begin at 0.
            const std::uint32_t v = !launch.reduction && element < out.count() ? out.elements[element] : 0u;
            if (outputs_[n] == ElementType::Uchar4) {
                // Split into one word per channel, the reverse of the packing after the last
                // instruction.
                for (int k = 0; k < 4; ++k) m.o[n][k] = (v >> (8 * k)) & 255u;
            } else {
                m.o[n][0] = v;
            }
        }

        std::size_t steps = 0;
        // The increment also follows a jump: setting pc to a target continues with the instruction
        // after it.
        for (std::size_t pc = 0; pc < code_.size(); ++pc) {
            // Counts executed instructions, repeats included, so a loop whose break is never taken
            // ends in an exception instead of hanging.
            if (++steps > stepLimit) throw std::runtime_error("an element ran past the step limit");
            const Instruction& in = code_[pc];
            const auto& a = in.operands;
            // Short forms that read operand k as raw bits, signed, float or their 64-bit kin.
            // Operand 0 is usually the destination and sources start at 1; at() throws when an
            // operand is missing.
            const auto r = [&](std::size_t k) { return m.read(a.at(k)); };
            const auto ri = [&](std::size_t k) { return as_int(m.read(a.at(k))); };
            const auto rf = [&](std::size_t k) { return as_float(m.read(a.at(k))); };
            const auto rq = [&](std::size_t k) { return m.read64(a.at(k)); };
            const auto rqi = [&](std::size_t k) { return static_cast<std::int64_t>(m.read64(a.at(k))); };
            const auto rd = [&](std::size_t k) { return as_double(m.read64(a.at(k))); };
            const auto w = [&](std::uint32_t v) { m.write(a.at(0), v); };
            // Keeps the low 32 bits of a 64-bit value, which is all a 32-bit register can hold.
            const auto wi = [&](std::int64_t v) { m.write(a.at(0), static_cast<std::uint32_t>(v)); };
            const auto wq = [&](std::uint64_t v) { m.write64(a.at(0), v); };
            const auto wqi = [&](std::int64_t v) { m.write64(a.at(0), static_cast<std::uint64_t>(v)); };
            switch (in.op) {
                case Mov: w(r(1)); break;
                // Addition, subtraction, multiplication and negation work on unsigned words, where
                // overflow wraps: INT32_MAX + 1 gives INT32_MIN. As signed arithmetic it would be
                // undefined.
                case Iadd: w(r(1) + r(2)); break;
                case Isub: w(r(1) - r(2)); break;
                case Imul: w(r(1) * r(2)); break;
                case Ineg: w(0u - r(1)); break;
                case Idiv: w(bits(divide(ri(1), ri(2)))); break;
                case Imod: w(bits(remainder(ri(1), ri(2)))); break;
                // The mask keeps the count below 32, beyond which a C++ shift is undefined; a
                // count of 33 shifts by 1.
                case Ishl: w(r(1) << (r(2) & 31)); break;
                // Shifting the signed value copies the sign bit, so -8 >> 1 is -4; the unsigned
                // shift below fills with zeros.
                case Ishr: w(bits(ri(1) >> (r(2) & 31))); break;
                case Ushr: w(r(1) >> (r(2) & 31)); break;
                case Iand: w(r(1) & r(2)); break;
                case Ior: w(r(1) | r(2)); break;
                case Ixor: w(r(1) ^ r(2)); break;
                case Inot: w(~r(1)); break;
                case Imin: w(bits(std::min(ri(1), ri(2)))); break;
                case Imax: w(bits(std::max(ri(1), ri(2)))); break;
                case Ieq: w(truth(r(1) == r(2))); break;
                case Ine: w(truth(r(1) != r(2))); break;
                case Ilt: w(truth(ri(1) < ri(2))); break;
                case Ile: w(truth(ri(1) <= ri(2))); break;
                case Ult: w(truth(r(1) < r(2))); break;
                // Any set bit counts as true, so the float -0.0 selects the first value. Only the
                // chosen source is read.
                case Select: w(r(1) != 0 ? r(2) : r(3)); break;
                case Fadd: w(bits(rf(1) + rf(2))); break;
                case Fsub: w(bits(rf(1) - rf(2))); break;
                case Fmul: w(bits(rf(1) * rf(2))); break;
                case Fdiv: w(bits(rf(1) / rf(2))); break;
                // Flipping the sign bit needs no arithmetic: 0.0 becomes -0.0 and a NaN keeps its
                // payload.
                case Fneg: w(r(1) ^ 0x80000000u); break;
                case Fabs: w(r(1) & 0x7FFFFFFFu); break;
                case Fsqrt: w(bits(std::sqrt(rf(1)))); break;
                case Ffloor: w(bits(std::floor(rf(1)))); break;
                case Feq: w(truth(rf(1) == rf(2))); break;
                case Fne: w(truth(rf(1) != rf(2))); break;
                case Flt: w(truth(rf(1) < rf(2))); break;
                case Fle: w(truth(rf(1) <= rf(2))); break;
                case Itof: w(bits(static_cast<float>(ri(1)))); break;
                case Utof: w(bits(static_cast<float>(r(1)))); break;
                case Ftoi: w(float_to_int(rf(1))); break;
                // Sine and cosine are computed by corvel's own float functions, whereas the
                // functions that follow take the library's double version and round to float.
                case Fsin: w(bits(corvel::sin_f(rf(1)))); break;
                case Fcos: w(bits(corvel::cos_f(rf(1)))); break;
                case Facos: w(bits(through_double(std::acos, rf(1)))); break;
                case Fexp: w(bits(through_double(std::exp, rf(1)))); break;
                case Flog: w(bits(through_double(std::log, rf(1)))); break;
                case Fatan2:
                    w(bits(static_cast<float>(std::atan2(static_cast<double>(rf(1)), static_cast<double>(rf(2))))));
                    break;
                // Signed widening copies the sign and unsigned widening fills with zeros: the word
                // 0xFFFFFFFF becomes -1 here and 4294967295 in the next case.
                case I64FromI32: wqi(ri(1)); break;
                case I64FromU32: wq(r(1)); break;
                case I32FromI64: wi(static_cast<std::int64_t>(rq(1) & 0xFFFFFFFFu)); break;
                case I64Hi: wi(static_cast<std::int64_t>(rq(1) >> 32)); break;
                case I64Add: wq(rq(1) + rq(2)); break;
                case I64Sub: wq(rq(1) - rq(2)); break;
                case I64Mul: wq(rq(1) * rq(2)); break;
                case I64Div: wqi(divide64(rqi(1), rqi(2))); break;
                case I64Mod: wqi(remainder64(rqi(1), rqi(2))); break;
                // The value is 64 bits wide, but the count comes from a 32-bit source and is
                // masked to 0 to 63.
                case I64Shl: wq(rq(1) << (r(2) & 63)); break;
                case I64Shr: wqi(rqi(1) >> (r(2) & 63)); break;
                case U64Shr: wq(rq(1) >> (r(2) & 63)); break;
                case I64And: wq(rq(1) & rq(2)); break;
                case I64Or: wq(rq(1) | rq(2)); break;
                case I64Xor: wq(rq(1) ^ rq(2)); break;
                case I64Min: wqi(std::min(rqi(1), rqi(2))); break;
                case I64Max: wqi(std::max(rqi(1), rqi(2))); break;
                // 64-bit comparisons write their 1 or 0 to a 32-bit destination, so the result can
                // feed if_nz or select directly.
                case I64Eq: w(truth(rq(1) == rq(2))); break;
                case I64Ne: w(truth(rq(1) != rq(2))); break;
                case I64Lt: w(truth(rqi(1) < rqi(2))); break;
                case I64Le: w(truth(rqi(1) <= rqi(2))); break;
                case U64Lt: w(truth(rq(1) < rq(2))); break;
                case F64Add: wq(bits64(rd(1) + rd(2))); break;
                case F64Sub: wq(bits64(rd(1) - rd(2))); break;
                case F64Mul: wq(bits64(rd(1) * rd(2))); break;
                case F64Div: wq(bits64(rd(1) / rd(2))); break;
                case F64Sqrt: wq(bits64(std::sqrt(rd(1)))); break;
                case F64Neg: wq(rq(1) ^ 0x8000000000000000u); break;
                case F64Abs: wq(rq(1) & 0x7FFFFFFFFFFFFFFFu); break;
                case F64Floor: wq(bits64(std::floor(rd(1)))); break;
                case F64Eq: w(truth(rd(1) == rd(2))); break;
                case F64Ne: w(truth(rd(1) != rd(2))); break;
                case F64Lt: w(truth(rd(1) < rd(2))); break;
                case F64Le: w(truth(rd(1) <= rd(2))); break;
                case F64FromF32: wq(bits64(static_cast<double>(rf(1)))); break;
                case F32FromF64: w(bits(static_cast<float>(rd(1)))); break;
                case F64FromI64: wq(bits64(static_cast<double>(rqi(1)))); break;
                case I64FromF64: wq(double_to_int64(rd(1))); break;
                case F64FromI32: wq(bits64(static_cast<double>(ri(1)))); break;
                case Mov64: wq(rq(1)); break;
                case Select64: wq(r(1) != 0 ? rq(2) : rq(3)); break;
                // Operand 1 is the low half and operand 2 the high half, the reverse of
                // i32_from_i64 and i64_hi. Both are widened first, as shifting a 32-bit value by
                // 32 is undefined.
                case I64Pack: wq(std::uint64_t{r(1)} | std::uint64_t{r(2)} << 32); break;
                case IfNz:
                    if (r(0) == 0) pc = in.jump;  // to the else (then past it) or the endif
                    break;
                // Reached only by running off the end of a taken if_nz body, so the other side is
                // skipped. A failed condition lands on the else and the increment passes it.
                case Else: pc = in.jump; break;
                case Endif: break;
                case Loop: break;
                case Endloop: pc = in.jump; break;
                case BreakNz:
                case BreakZ:
                    // One test serves both: break_nz leaves on a nonzero value, break_z on zero.
                    // The break holds the index of its loop and the loop that of its endloop;
                    // landing there and stepping on leaves the loop without executing the jump
                    // back.
                    if ((r(0) != 0) == (in.op == BreakNz)) pc = code_[in.jump].jump;
                    break;
                case Load: {
                    // The resource is the last operand and everything before it is a destination.
                    // The element is taken by its running number, not by x and y, and reads 0 past
                    // the end of the stream.
                    const std::size_t d = a.size() - 1;
                    const int n = a[d].index;
                    const StreamData* s = launch.resources[n];
                    fill(m, a, d, resources_[n].type, s, element, element < s->count());
                    break;
                }
                case Gather:
                case Gatherf: {
                    // The resource is the first operand after the destinations.
                    std::size_t rk = 0;
                    while (a[rk].kind != Operand::Resource) ++rk;
                    const int n = a[rk].index;
                    const StreamData* s = launch.resources[n];
                    // What follows the resource are the coordinates, and their number must fit the
                    // declared dimensions.
                    const std::size_t given = a.size() - rk - 1;
                    if (given != static_cast<std::size_t>(resources_[n].dimensions))
                        throw std::runtime_error("a gather gives one coordinate per dimension of its resource");
                    // Must be known before any clamping, which needs an extent of at least 1.
                    const bool empty = s->count() == 0;
                    std::size_t index = 0;
                    if (!empty) {
                        const auto along = [&](std::size_t k, std::size_t extent) {
                            return in.op == Gather ? clamped(ri(rk + 1 + k), extent) : clamped_float(rf(rk + 1 + k), extent);
                        };
                        index = along(0, s->xExtent);
                        // The rows lie one after another, so y counts whole rows: x = 2, y = 1 in
                        // a stream 5 wide is element 7.
                        if (given == 2) index += along(1, s->yExtent) * s->xExtent;
                    }
                    fill(m, a, rk, resources_[n].type, s, index, !empty);
                    break;
                }
                case Fetch: {
                    // Exactly one index follows the resource. It counts through the whole stream
                    // whatever its dimensions, clamped at both ends: -1 reads the first element.
                    const std::size_t rk = a.size() - 2;
                    const int n = a[rk].index;
                    const StreamData* s = launch.resources[n];
                    const bool empty = s->count() == 0;
                    fill(m, a, rk, resources_[n].type, s, empty ? 0 : clamped(ri(rk + 1), s->count()), !empty);
                    break;
                }
                case Resinfo: {
                    const StreamData* s = launch.resources[a.at(2).index];
                    m.write(a.at(0), static_cast<std::uint32_t>(s->xExtent));
                    // The height of a 1d stream is reported as 1 whatever its yExtent holds.
                    m.write(a.at(1), static_cast<std::uint32_t>(s->dimensions == 1 ? 1 : s->yExtent));
                    break;
                }
                default: throw std::runtime_error("instruction not run");
            }
        }

        for (std::size_t n = 0; n < outputs_.size(); ++n) {
            StreamData& out = *launch.outputs[n];
            // A domain may be larger than an output; results beyond its end are dropped.
            if (element >= out.count()) continue;
            if (outputs_[n] == ElementType::Uchar4) {
                std::uint32_t v = 0;
                // Only the low byte of each channel survives, so 300 is stored as 44 and -1 as
                // 255, and the mask keeps one channel from spilling into the next.
                for (int k = 0; k < 4; ++k) v |= (m.o[n][k] & 255u) << (8 * k);
                out.elements[element] = v;
            } else {
                out.elements[element] = m.o[n][0];
            }
        }
    }
}

}  // namespace corvel::images_test
