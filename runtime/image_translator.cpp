/*
 * Turns the text of a pass image into the source of one OpenCL C kernel, plus the lists of
 * outputs, resources and constants that go with it. The text is first split into statements.
 * Declarations then fill the register tables, and each later statement is checked against those
 * tables and appended to a body as C code. Once `end` is reached with no block open, the prelude,
 * parameters, register setup, body and write-back are joined into the source. Input the translator
 * does not accept raises ImageError, mostly with the line it came from.
 */
#include "runtime/image_translator.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

namespace brt {

// kernels/trigonometry_core.h and kernels/transcendental_core.h as text,
// embedded at build time: the device builds the library's own functions.
extern const char kTrigonometryCoreText[];
extern const char kTranscendentalCoreText[];

namespace {

// Helpers of the translated code. Registers hold bits as uint (32) and ulong
// (64); every rule of the dialect that OpenCL C leaves undefined (signed
// overflow, division by 0, INT_MIN / -1, shift counts, out-of-range float to
// integer) is spelled out here.
constexpr const char* kPrelude = R"(#pragma OPENCL FP_CONTRACT OFF
#pragma OPENCL EXTENSION cl_khr_fp64 : enable

static inline uint cv_idiv(uint a, uint b) {
    const int x = as_int(a), y = as_int(b);
    if (y == 0) return 0u;
    if (y == -1) return 0u - a;
    return as_uint(x / y);
}
static inline uint cv_imod(uint a, uint b) {
    const int x = as_int(a), y = as_int(b);
    if (y == 0 || y == -1) return 0u;
    return as_uint(x % y);
}
static inline uint cv_ishr(uint a, uint b) {
    const uint n = b & 31u;
    return as_int(a) < 0 ? ~(~a >> n) : a >> n;
}
static inline uint cv_ftoi(uint a) {
    const float f = as_float(a);
    return (f >= -2147483648.0f && f < 2147483648.0f) ? as_uint(convert_int_rtz(f)) : 0x80000000u;
}
static inline ulong cv_i64div(ulong a, ulong b) {
    const long x = as_long(a), y = as_long(b);
    if (y == 0) return 0ul;
    if (y == -1) return 0ul - a;
    return as_ulong(x / y);
}
static inline ulong cv_i64mod(ulong a, ulong b) {
    const long x = as_long(a), y = as_long(b);
    if (y == 0 || y == -1) return 0ul;
    return as_ulong(x % y);
}
static inline ulong cv_i64shr(ulong a, uint b) {
    const uint n = b & 63u;
    return as_long(a) < 0 ? ~(~a >> n) : a >> n;
}
static inline ulong cv_i64_from_f64(ulong a) {
    const double d = as_double(a);
    return (d >= -0x1p63 && d < 0x1p63) ? as_ulong(convert_long_rtz(d)) : 0x8000000000000000ul;
}
static inline uint cv_index(uint c, uint extent) {
    return as_int(c) < 0 ? 0u : (c >= extent ? extent - 1u : c);
}
static inline uint cv_index_f(uint c, uint extent) {
    const float v = floor(as_float(c) + 0.25f);
    if (!(v >= 0.0f)) return 0u;
    if (v >= 4294967296.0f) return extent - 1u;
    const ulong i = convert_ulong_rtz(v);
    return i >= extent ? extent - 1u : (uint)i;
}
static inline uint cv_element(__global const uint* data, uint count, uint i) { return count == 0u ? 0u : data[i]; }
static inline uint cv_streamed(__global const uint* data, uint count, uint i) { return i < count ? data[i] : 0u; }
)";

// Operand classes of an instruction's signature: a 32-bit destination (w) or
// source (a), a 64-bit destination (W) or source (A).
struct Operation {
    // The destination's class comes first, then the sources in operand order, so the length is
    // also the operand count: "WAa" takes three operands, a 64-bit destination, a 64-bit source
    // and a 32-bit source.
    const char* signature;
    // The right-hand side of an assignment. Its type has to match the destination: uint for w,
    // ulong for W. Float and double results therefore go back through as_uint or as_ulong, which
    // keep the bits.
    const char* expression;  // {0}, {1}, {2}: the sources
};

// Maps the plain instructions, those without control flow or memory access, to an expression.
// Registers are unsigned, so iadd, isub and imul wrap around instead of overflowing. Signed
// comparisons and min/max reinterpret their operands with as_int or as_long first. Comparisons
// yield 1u or 0u, also when their operands are 64-bit, which is why their destination class is w.
const std::map<std::string_view, Operation>& operations() {
    static const std::map<std::string_view, Operation> table = {
        {"mov", {"wa", "{0}"}},
        {"iadd", {"waa", "{0} + {1}"}},
        {"isub", {"waa", "{0} - {1}"}},
        {"imul", {"waa", "{0} * {1}"}},
        {"ineg", {"wa", "0u - {0}"}},
        {"idiv", {"waa", "cv_idiv({0}, {1})"}},
        {"imod", {"waa", "cv_imod({0}, {1})"}},
        {"ishl", {"waa", "{0} << ({1} & 31u)"}},
        {"ishr", {"waa", "cv_ishr({0}, {1})"}},
        {"ushr", {"waa", "{0} >> ({1} & 31u)"}},
        {"iand", {"waa", "{0} & {1}"}},
        {"ior", {"waa", "{0} | {1}"}},
        {"ixor", {"waa", "{0} ^ {1}"}},
        {"inot", {"wa", "~{0}"}},
        {"imin", {"waa", "as_uint(min(as_int({0}), as_int({1})))"}},
        {"imax", {"waa", "as_uint(max(as_int({0}), as_int({1})))"}},
        {"ieq", {"waa", "{0} == {1} ? 1u : 0u"}},
        {"ine", {"waa", "{0} != {1} ? 1u : 0u"}},
        {"ilt", {"waa", "as_int({0}) < as_int({1}) ? 1u : 0u"}},
        {"ile", {"waa", "as_int({0}) <= as_int({1}) ? 1u : 0u"}},
        {"ult", {"waa", "{0} < {1} ? 1u : 0u"}},
        {"fadd", {"waa", "as_uint(as_float({0}) + as_float({1}))"}},
        {"fsub", {"waa", "as_uint(as_float({0}) - as_float({1}))"}},
        {"fmul", {"waa", "as_uint(as_float({0}) * as_float({1}))"}},
        {"fdiv", {"waa", "as_uint(as_float({0}) / as_float({1}))"}},
        {"fneg", {"wa", "{0} ^ 0x80000000u"}},
        {"fabs", {"wa", "{0} & 0x7FFFFFFFu"}},
        {"fsqrt", {"wa", "as_uint(sqrt(as_float({0})))"}},
        {"ffloor", {"wa", "as_uint(floor(as_float({0})))"}},
        {"feq", {"waa", "as_float({0}) == as_float({1}) ? 1u : 0u"}},
        {"fne", {"waa", "as_float({0}) != as_float({1}) ? 1u : 0u"}},
        {"flt", {"waa", "as_float({0}) < as_float({1}) ? 1u : 0u"}},
        {"fle", {"waa", "as_float({0}) <= as_float({1}) ? 1u : 0u"}},
        {"itof", {"wa", "as_uint(convert_float_rte(as_int({0})))"}},
        {"utof", {"wa", "as_uint(convert_float_rte({0}))"}},
        {"ftoi", {"wa", "cv_ftoi({0})"}},
        {"fsin", {"wa", "as_uint(trig_sin(as_float({0})))"}},
        {"fcos", {"wa", "as_uint(trig_cos(as_float({0})))"}},
        {"facos", {"wa", "as_uint(tm_acos(as_float({0})))"}},
        {"fexp", {"wa", "as_uint(tm_exp(as_float({0})))"}},
        {"flog", {"wa", "as_uint(tm_log(as_float({0})))"}},
        {"fatan2", {"waa", "as_uint(tm_atan2(as_float({0}), as_float({1})))"}},
        {"mov64", {"WA", "{0}"}},
        {"i64_pack", {"Waa", "convert_ulong({0}) | convert_ulong({1}) << 32"}},
        {"i64_from_i32", {"Wa", "as_ulong(convert_long(as_int({0})))"}},
        {"i64_from_u32", {"Wa", "convert_ulong({0})"}},
        {"i32_from_i64", {"wA", "(uint)({0} & 0xFFFFFFFFul)"}},
        {"i64_hi", {"wA", "(uint)({0} >> 32)"}},
        {"i64add", {"WAA", "{0} + {1}"}},
        {"i64sub", {"WAA", "{0} - {1}"}},
        {"i64mul", {"WAA", "{0} * {1}"}},
        {"i64div", {"WAA", "cv_i64div({0}, {1})"}},
        {"i64mod", {"WAA", "cv_i64mod({0}, {1})"}},
        {"i64shl", {"WAa", "{0} << ({1} & 63u)"}},
        {"i64shr", {"WAa", "cv_i64shr({0}, {1})"}},
        {"u64shr", {"WAa", "{0} >> ({1} & 63u)"}},
        {"i64and", {"WAA", "{0} & {1}"}},
        {"i64or", {"WAA", "{0} | {1}"}},
        {"i64xor", {"WAA", "{0} ^ {1}"}},
        {"i64min", {"WAA", "as_ulong(min(as_long({0}), as_long({1})))"}},
        {"i64max", {"WAA", "as_ulong(max(as_long({0}), as_long({1})))"}},
        {"i64eq", {"wAA", "{0} == {1} ? 1u : 0u"}},
        {"i64ne", {"wAA", "{0} != {1} ? 1u : 0u"}},
        {"i64lt", {"wAA", "as_long({0}) < as_long({1}) ? 1u : 0u"}},
        {"i64le", {"wAA", "as_long({0}) <= as_long({1}) ? 1u : 0u"}},
        {"u64lt", {"wAA", "{0} < {1} ? 1u : 0u"}},
        {"f64add", {"WAA", "as_ulong(as_double({0}) + as_double({1}))"}},
        {"f64sub", {"WAA", "as_ulong(as_double({0}) - as_double({1}))"}},
        {"f64mul", {"WAA", "as_ulong(as_double({0}) * as_double({1}))"}},
        {"f64div", {"WAA", "as_ulong(as_double({0}) / as_double({1}))"}},
        {"f64sqrt", {"WA", "as_ulong(sqrt(as_double({0})))"}},
        {"f64neg", {"WA", "{0} ^ 0x8000000000000000ul"}},
        {"f64abs", {"WA", "{0} & 0x7FFFFFFFFFFFFFFFul"}},
        {"f64floor", {"WA", "as_ulong(floor(as_double({0})))"}},
        {"f64eq", {"wAA", "as_double({0}) == as_double({1}) ? 1u : 0u"}},
        {"f64ne", {"wAA", "as_double({0}) != as_double({1}) ? 1u : 0u"}},
        {"f64lt", {"wAA", "as_double({0}) < as_double({1}) ? 1u : 0u"}},
        {"f64le", {"wAA", "as_double({0}) <= as_double({1}) ? 1u : 0u"}},
        {"f64_from_f32", {"Wa", "as_ulong(convert_double(as_float({0})))"}},
        {"f32_from_f64", {"wA", "as_uint(convert_float_rte(as_double({0})))"}},
        {"f64_from_i64", {"WA", "as_ulong(convert_double_rte(as_long({0})))"}},
        {"i64_from_f64", {"WA", "cv_i64_from_f64({0})"}},
        {"f64_from_i32", {"Wa", "as_ulong(convert_double(as_int({0})))"}},
    };
    return table;
}

// Replaces {0}, {1}, {2} by the source texts: "cv_idiv({0}, {1})" with t1 and t2 becomes
// "cv_idiv(t1, t2)". Sources are pasted without parentheses, which holds up because source32 and
// register64 return names, hex constants or cb0[n].x, not compound expressions. A source of
// another form would need its own parentheses, or operator precedence could regroup it.
std::string substitute(std::string_view pattern, const std::vector<std::string>& sources) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
            // at() throws if an expression names a source its signature does not supply, so a
            // mismatch in the table surfaces here instead of as broken kernel text.
            out += sources.at(static_cast<std::size_t>(pattern[i + 1] - '0'));
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// "t3" for ('t', 3).
std::string register_name(char prefix, std::size_t n) {
    std::string name(1, prefix);
    name += std::to_string(n);
    return name;
}

// Registers one element spans: a uchar4 element is one packed 32-bit word spread over four
// registers, an int or float element is one register.
int channels_of(ElementType type) { return type == ElementType::Uchar4 ? 4 : 1; }

const char* kComponents = "xyzw";

// One statement: its tokens and its line number.
struct Statement {
    // Views into the caller's text, which therefore has to outlive the translation. What the
    // translator keeps beyond a statement is copied.
    std::vector<std::string_view> tokens;
    int line;
};

// Splits the text into lines, drops what follows a `;`, and cuts the rest into tokens. Blank and
// comment lines give no statement but still count, so the line numbers in error messages match the
// text.
std::vector<Statement> statements_of(std::string_view text) {
    std::vector<Statement> statements;
    int line = 0;
    while (!text.empty()) {
        ++line;
        const std::size_t newline = text.find('\n');
        std::string_view content = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        // Without a `;`, find gives npos and substr keeps the whole line.
        content = content.substr(0, content.find(';'));
        Statement s{{}, line};
        std::size_t i = 0;
        while (i < content.size()) {
            // Commas separate just as blanks do, so "mov t0, t1" and "mov t0 t1" give the same
            // tokens. Counting '\r' as a separator keeps it out of the last token when lines end
            // in CR LF.
            const auto separator = [&](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
            while (i < content.size() && separator(content[i])) ++i;
            const std::size_t start = i;
            while (i < content.size() && !separator(content[i])) ++i;
            if (i > start) s.tokens.push_back(content.substr(start, i - start));
        }
        if (!s.tokens.empty()) statements.push_back(s);
    }
    return statements;
}

// Holds the state of one translation: tables filled by declarations, the stack of open blocks and
// the body text so far. Nothing resets these, so an object serves a single run.
class Translator {
public:
    // Checks the frame of the image, meaning the header first, `end` last and no block left open,
    // and passes the statements between to statement() in order.
    TranslatedImage run(std::string_view text) {
        // The text ends at its first null character.
        text = text.substr(0, text.find('\0'));
        const std::vector<Statement> statements = statements_of(text);
        if (statements.empty() || statements[0].tokens.size() != 1 || statements[0].tokens[0] != "il_ps_2_0")
            throw ImageError("image: the first line is not il_ps_2_0");
        bool ended = false;
        for (std::size_t n = 1; n < statements.size(); ++n) {
            // Set before the statement is handled, because fail() takes the line number from here.
            line_ = statements[n].line;
            if (ended) fail("statement after end");
            ended = statement(statements[n].tokens);
        }
        if (!ended) throw ImageError("image: no end");
        // `end` inside an open block is accepted by statement() and caught here; the message names
        // the innermost open block.
        if (!blocks_.empty()) throw ImageError("image: " + std::string(blocks_.back()) + " not closed");
        return assemble();
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw ImageError("image line " + std::to_string(line_) + ": " + what);
    }

    // Reads a decimal number of digits alone, with no sign. The limit of nine digits keeps the
    // value at 999999999 or below, so the multiplication cannot overflow a 32-bit unsigned.
    static std::optional<unsigned> number(std::string_view s) {
        if (s.empty() || s.size() > 9) return std::nullopt;
        unsigned v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        return v;
    }

    // The index after a register prefix ("t12" -> 12), checked against a count.
    unsigned index_of(std::string_view token, std::string_view prefix, unsigned count, const char* what) const {
        // substr throws if the token is shorter than the prefix. That does not happen here, since
        // tokens are not empty and the prefixes passed in are one character long.
        const auto n = number(token.substr(prefix.size()));
        if (!token.starts_with(prefix) || !n) fail("expected " + std::string(what) + ", got '" + std::string(token) + "'");
        if (*n >= count) fail(std::string(what) + " '" + std::string(token) + "' is not declared");
        return *n;
    }

    // A component suffix: ".x" to ".w", below `count` components.
    unsigned component_of(std::string_view token, std::size_t dot, unsigned count) const {
        // Exactly one character may follow the dot: "o0.x" passes, while "o0", "o0." and "o0.xy"
        // fail.
        if (dot == std::string_view::npos || dot + 2 != token.size()) fail("'" + std::string(token) + "' needs a component");
        const std::string_view all(kComponents);
        const std::size_t c = all.find(token[dot + 1]);
        // The position in "xyzw" is the component number, so with a count of 2 the suffixes .x and
        // .y pass and .z, number 2, fails.
        if (c == std::string_view::npos || c >= count) fail("bad component in '" + std::string(token) + "'");
        return static_cast<unsigned>(c);
    }

    bool is_64(std::string_view token) const { return token.starts_with("q"); }

    // Turns "o1.z" into the kernel variable o1_z. The component is checked against the output's
    // type, so an int or float output has .x alone, and the suffix is required there too. These
    // variables are the ones assemble() declares before the body and writes back after it.
    std::string output_register(std::string_view token) const {
        const std::size_t dot = token.find('.');
        const unsigned n = index_of(token.substr(0, dot), "o", static_cast<unsigned>(outputs_.size()), "an output");
        const unsigned c = component_of(token, dot, static_cast<unsigned>(channels_of(outputs_[n])));
        return register_name('o', n) + "_" + kComponents[c];
    }

    // Gives the C name of a 32-bit register that can be written. Temporaries carry no component
    // suffix: "t3" is valid, and "t3.x" fails as a bad number.
    std::string destination32(std::string_view token) const {
        if (token.starts_with("t")) return register_name('t', index_of(token, "t", temps_, "a temporary"));
        if (token.starts_with("o")) return output_register(token);
        fail("'" + std::string(token) + "' is no 32-bit destination");
    }

    // Gives the C text for reading a 32-bit operand: a temporary, output, literal, constant,
    // position or index. Temporaries and outputs read under the same name they are written to, so
    // the destination rules serve for both.
    std::string source32(std::string_view token) const {
        if (token.starts_with("t") || token.starts_with("o")) return destination32(token);
        const std::size_t dot = token.find('.');
        if (token.starts_with("l")) {
            const unsigned n = index_of(token.substr(0, dot), "l", static_cast<unsigned>(literals_.size()), "a literal");
            char hex[16];
            // Literals are pasted into the code as raw bits, such as 0x3F800000u for the float
            // 1.0, so no float has to survive a trip through decimal text.
            std::snprintf(hex, sizeof hex, "0x%08Xu", static_cast<unsigned>(literals_[n][component_of(token, dot, 4)]));
            return hex;
        }
        if (token.starts_with("cb0[")) {
            const std::size_t close = token.find(']');
            // For "cb0[12].y" the bracket closes at 6 and the number is the two characters from 4.
            // With no closing bracket the length is 0, number() gives nothing, and the test below
            // fails before it uses `close`.
            const auto n = number(token.substr(4, close == std::string_view::npos ? 0 : close - 4));
            // The dot has to follow the bracket directly, which rejects text in between, as in
            // "cb0[1]a.x".
            if (!n || close + 1 != dot) fail("bad constant '" + std::string(token) + "'");
            if (*n >= constants_) fail("constant '" + std::string(token) + "' is not declared");
            return "cb0[" + std::to_string(*n) + "]." + kComponents[component_of(token, dot, 4)];
        }
        if (token.starts_with("vPos")) {
            if (!position_) fail("vPos is not declared");
            // The prefix test above also lets through names such as "vPosition.x"; comparing the
            // part before the dot turns them away.
            if (token.substr(0, dot) != "vPos") fail("bad operand '" + std::string(token) + "'");
            return std::string("vpos_") + kComponents[component_of(token, dot, 2)];
        }
        if (token.starts_with("vIndex")) {
            if (!index_) fail("vIndex is not declared");
            if (token.substr(0, dot) != "vIndex") fail("bad operand '" + std::string(token) + "'");
            // The index is the integer work-item position, so gx and gy are used as they are,
            // while vPos reads the float bits prepared in vpos_x and vpos_y.
            return component_of(token, dot, 2) == 0 ? "gx" : "gy";
        }
        fail("'" + std::string(token) + "' is no 32-bit source");
    }

    // The 64-bit counterpart of destination32 and source32 in one: a q register may be read or
    // written, and no other operand is 64-bit. A 64-bit constant therefore has to be built from
    // two halves with i64_pack.
    std::string register64(std::string_view token) const {
        if (!is_64(token)) fail("'" + std::string(token) + "' is no 64-bit register");
        return register_name('q', index_of(token, "q", temps64_, "a 64-bit temporary"));
    }

    // Appends one line to the body, indented by the number of open blocks. Code that opens a block
    // emits its line before pushing, and code that closes one pops before emitting, so the braces
    // line up with the code around them.
    void emit(const std::string& code) { body_ += std::string(4 * (blocks_.size() + 1), ' ') + code + "\n"; }

    // The first token is the instruction itself, hence the one extra. Callers run this before they
    // index into the tokens; without it a short statement would read past the end of the vector.
    void arity(const std::vector<std::string_view>& t, std::size_t operands) const {
        if (t.size() != operands + 1) fail(std::string(t[0]) + " takes " + std::to_string(operands) + " operands");
    }

    // Declarations; false when the statement is no declaration.
    bool declaration(const std::vector<std::string_view>& t) {
        const std::string_view op = t[0];
        if (op == "dcl_literal") {
            arity(t, 5);
            // The number has to equal the count so far, so l0 comes first and l1 next, and the
            // number can index the vector directly. The bound ~0u lets any parsed number through
            // to this test.
            if (index_of(t[1], "l", ~0u, "a literal") != literals_.size()) fail("literals are numbered without gaps");
            std::array<std::uint32_t, 4> lanes{};
            for (int k = 0; k < 4; ++k) lanes[k] = hex_of(t[2 + k]);
            literals_.push_back(lanes);
        } else if (op == "dcl_output") {
            arity(t, 2);
            if (index_of(t[1], "o", ~0u, "an output") != outputs_.size()) fail("outputs are numbered in order");
            outputs_.push_back(type_of(t[2]));
        } else if (op == "dcl_resource") {
            arity(t, 3);
            if (index_of(t[1], "r", ~0u, "a resource") != resources_.size()) fail("resources are numbered in order");
            if (t[2] != "1d" && t[2] != "2d") fail("a resource is 1d or 2d");
            resources_.push_back({t[2] == "1d" ? 1u : 2u, type_of(t[3])});
        } else if (op == "dcl_position") {
            arity(t, 1);
            if (t[1] != "vPos") fail("the position register is vPos");
            position_ = true;
        } else if (op == "dcl_index") {
            arity(t, 1);
            if (t[1] != "vIndex") fail("the index register is vIndex");
            index_ = true;
        } else if (op == "dcl_cb") {
            arity(t, 1);
            const std::string_view cb = t[1];
            // For "cb0[8]", six characters long, substr takes one character from position 4 and
            // gives 8, which makes cb0[0] to cb0[7] usable.
            const auto n = cb.starts_with("cb0[") && cb.ends_with("]") ? number(cb.substr(4, cb.size() - 5)) : std::nullopt;
            if (!n) fail("bad constant buffer '" + std::string(cb) + "'");
            // A count, not a highest index. If the declaration is repeated, the last one replaces
            // the earlier count.
            constants_ = *n;
        } else if (op == "dcl_temps" || op == "dcl_temps64") {
            arity(t, 1);
            const auto n = number(t[1]);
            if (!n) fail("bad register count");
            (op == "dcl_temps" ? temps_ : temps64_) = *n;
        } else {
            return false;
        }
        // Operands are checked against the declared counts as they are translated, so the tables
        // must be final before the first instruction.
        if (instructions_) fail("declaration after the first instruction");
        return true;
    }

    std::uint32_t hex_of(std::string_view token) const {
        // One to eight digits after 0x, so the value fits 32 bits. Shorter literals are filled
        // with zeros on the left: 0xFF is 255.
        if (!token.starts_with("0x") || token.size() < 3 || token.size() > 10) fail("bad literal '" + std::string(token) + "'");
        std::uint32_t v = 0;
        for (char c : token.substr(2)) {
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) fail("bad literal '" + std::string(token) + "'");
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    }

    ElementType type_of(std::string_view token) const {
        if (token == "uchar4") return ElementType::Uchar4;
        if (token == "int") return ElementType::Int;
        if (token == "float") return ElementType::Float;
        fail("unknown element type '" + std::string(token) + "'");
    }

    // Control flow; false when the statement is none.
    bool control(const std::vector<std::string_view>& t) {
        const std::string_view op = t[0];
        if (op == "if_nz") {
            arity(t, 1);
            // Emitted before the push, so the `if` sits at the level of the code around it and its
            // contents one level deeper.
            emit("if (" + source32(t[1]) + " != 0u) {");
            blocks_.push_back("if_nz");
        } else if (op == "else") {
            arity(t, 0);
            // After an `else` the top of the stack is "else" rather than "if_nz", so a second
            // `else` for the same condition fails here.
            if (blocks_.empty() || blocks_.back() != "if_nz") fail("else outside if_nz");
            blocks_.pop_back();
            emit("} else {");
            blocks_.push_back("else");
        } else if (op == "endif") {
            arity(t, 0);
            if (blocks_.empty() || (blocks_.back() != "if_nz" && blocks_.back() != "else")) fail("endif outside if_nz");
            blocks_.pop_back();
            emit("}");
        } else if (op == "loop") {
            arity(t, 0);
            // The loop has no condition of its own; it ends through a break_nz or break_z inside
            // it.
            emit("for (;;) {");
            blocks_.push_back("loop");
        } else if (op == "endloop") {
            arity(t, 0);
            if (blocks_.empty() || blocks_.back() != "loop") fail("endloop outside loop");
            blocks_.pop_back();
            emit("}");
        } else if (op == "break_nz" || op == "break_z") {
            arity(t, 1);
            bool inLoop = false;
            // Searches the whole stack, not just its top, because a break usually sits in an if_nz
            // within the loop. The C `break` it becomes leaves the innermost loop.
            for (std::string_view b : blocks_) inLoop = inLoop || b == "loop";
            if (!inLoop) fail(std::string(op) + " outside loop");
            emit("if (" + source32(t[1]) + (op == "break_nz" ? " != 0u" : " == 0u") + ") break;");
        } else {
            return false;
        }
        return true;
    }

    // Reads of a resource; false when the statement is none.
    bool memory(const std::vector<std::string_view>& t) {
        const std::string_view op = t[0];
        if (op != "load" && op != "gather" && op != "gatherf" && op != "fetch" && op != "resinfo") return false;
        // The resource operand divides the statement. In "gather t0, r0, t1, t2" the tokens before
        // r0 are destinations and those after it are coordinates. This works because no other
        // valid operand starts with "r".
        std::size_t at = 1;
        while (at < t.size() && !t[at].starts_with("r")) ++at;
        if (at == t.size()) fail(std::string(op) + " names no resource");
        const unsigned n = index_of(t[at], "r", static_cast<unsigned>(resources_.size()), "a resource");
        const std::string r = register_name('r', n);
        const std::vector<std::string_view> destinations(t.begin() + 1, t.begin() + static_cast<long>(at));
        const std::vector<std::string_view> coordinates(t.begin() + static_cast<long>(at) + 1, t.end());

        if (op == "resinfo") {
            if (destinations.size() != 2 || !coordinates.empty()) fail("resinfo takes dx, dy, rN");
            // The extents are kernel parameters, so resinfo reads no buffer and works for a
            // resource with no elements.
            emit(destination32(destinations[0]) + " = " + r + "_x;");
            emit(destination32(destinations[1]) + " = " + r + "_y;");
            return true;
        }
        std::string element;
        if (op == "load") {
            if (!coordinates.empty()) fail("load takes no coordinates");
            // Takes the element with the same index as the work-item, and 0 once that index is
            // past the end. The reads below clamp to an edge element instead.
            element = "cv_streamed(" + r + "_data, " + r + "_count, index)";
        } else {
            std::string offset;
            if (op == "fetch") {
                if (coordinates.size() != 1) fail("fetch takes one index");
                // With 10 elements, index 12 reads element 9 and a negative index reads element 0.
                // With no elements the clamp yields extent - 1, which wraps to 0xFFFFFFFF, but
                // cv_element tests the count first and returns 0 without reading.
                offset = "cv_index(" + source32(coordinates[0]) + ", " + r + "_count)";
            } else {
                if (coordinates.empty() || coordinates.size() > 2) fail(std::string(op) + " takes x or x, y");
                // gather takes integer coordinates. gatherf takes float bits, adds 0.25 and rounds
                // down, so 2.5 reads column 2 and 2.8 reads column 3; a NaN goes to 0.
                const char* clamp = op == "gather" ? "cv_index" : "cv_index_f";
                // Each coordinate is clamped to its own extent before the two are combined, so an
                // x past the edge stays in its row. With extents 4 by 3, x = 5 and y = 1 give 1 *
                // 4 + 3 = 7, the last element of row 1.
                offset = std::string(clamp) + "(" + source32(coordinates[0]) + ", " + r + "_x)";
                if (coordinates.size() == 2)
                    offset = std::string(clamp) + "(" + source32(coordinates[1]) + ", " + r + "_y) * " + r + "_x + " + offset;
            }
            element = "cv_element(" + r + "_data, " + r + "_count, " + offset + ")";
        }
        const int channels = channels_of(resources_[n].type);
        // Checked before the destinations are indexed below. A uchar4 element needs four of them,
        // even if the image uses fewer.
        if (static_cast<int>(destinations.size()) != channels)
            fail(std::string(op) + " of " + r + " fills " + std::to_string(channels) + " destinations");
        if (channels == 1) {
            emit(destination32(destinations[0]) + " = " + element + ";");
        } else {
            // The braces keep `v` local, so several reads in the same block do not declare it
            // twice.
            emit("{");
            // The element is read into `v` before a destination is written. A destination may also
            // be a coordinate, as in "gather t0, t1, t2, t3, r0, t0", and still be used with its
            // old value.
            emit("    const uint v = " + element + ";");
            for (int c = 0; c < 4; ++c)
                emit("    " + destination32(destinations[c]) + " = (v >> " + std::to_string(8 * c) + ") & 255u;");
            emit("}");
        }
        return true;
    }

    // One statement; true at end.
    bool statement(const std::vector<std::string_view>& t) {
        const std::string_view op = t[0];
        if (op == "end") {
            arity(t, 0);
            return true;
        }
        if (declaration(t)) return false;
        // Reached by whatever is not a declaration, control flow included, and from then on
        // declaration() refuses further ones.
        instructions_ = true;
        if (control(t) || memory(t)) return false;
        if (op == "select" || op == "select64") {
            arity(t, 4);
            const bool wide = op == "select64";
            const std::string a = wide ? register64(t[3]) : source32(t[3]), b = wide ? register64(t[4]) : source32(t[4]);
            // The condition is a 32-bit register in both forms; select64 widens just the two
            // values and the destination.
            emit((wide ? register64(t[1]) : destination32(t[1])) + " = " + source32(t[2]) + " != 0u ? " + a + " : " + b + ";");
            return false;
        }
        const auto found = operations().find(op);
        if (found == operations().end()) fail("unknown instruction '" + std::string(op) + "'");
        const std::string_view signature = found->second.signature;
        // The signature counts the destination, so its length is the number of operands: three for
        // "waa".
        arity(t, signature.size());
        std::vector<std::string> sources;
        // Signature position k belongs to token k + 1, since token 0 is the instruction. The class
        // picks the reader, so a q register where 32 bits are expected, or the reverse, is an
        // error.
        for (std::size_t k = 1; k < signature.size(); ++k)
            sources.push_back(signature[k] == 'A' ? register64(t[k + 1]) : source32(t[k + 1]));
        const std::string destination = signature[0] == 'W' ? register64(t[1]) : destination32(t[1]);
        // These flags make assemble() add the text with the trig_ and tm_ functions. A new
        // operation whose expression calls one of them has to be listed here too, or the kernel
        // would call a function that is not defined.
        if (op == "fsin" || op == "fcos") trigonometry_ = true;
        if (op == "facos" || op == "fexp" || op == "flog" || op == "fatan2") transcendental_ = true;
        emit(destination + " = " + substitute(found->second.expression, sources) + ";");
        return false;
    }

    // Joins the kernel in the order OpenCL C needs: helpers, then the library functions in use,
    // then the kernel with its parameters, register declarations, body and write-back.
    TranslatedImage assemble() const {
        TranslatedImage image;
        image.outputs = outputs_;
        image.resources = resources_;
        image.constantCount = constants_;
        // Follows from the dcl_position declaration, whether or not an instruction reads vPos.
        image.readsPosition = position_;
        std::string& s = image.source;
        s = kPrelude;
        if (trigonometry_) s += std::string("\n") + kTrigonometryCoreText + "\n";
        if (transcendental_) s += std::string("\n") + kTranscendentalCoreText + "\n";
        s += "\n__kernel void corvel_pass(";
        std::string parameters;
        // Appends one parameter. The order of the calls below is the order of the kernel's
        // arguments, and whoever sets them by number has to follow it. One output, one resource
        // and constants give 2 + 4 + 1 + 2 = 9 arguments.
        auto parameter = [&](const std::string& p) { parameters += (parameters.empty() ? "" : ",\n        ") + p; };
        for (std::size_t n = 0; n < outputs_.size(); ++n) {
            const std::string o = register_name('o', n);
            parameter("__global uint* " + o + "_data");
            parameter("const uint " + o + "_count");
        }
        for (std::size_t n = 0; n < resources_.size(); ++n) {
            const std::string r = register_name('r', n);
            parameter("__global const uint* " + r + "_data");
            parameter("const uint " + r + "_x");
            parameter("const uint " + r + "_y");
            parameter("const uint " + r + "_count");
        }
        // With no constants declared the parameter is absent, and domain_x and domain_y move down
        // by one argument number.
        if (constants_ != 0) parameter("__constant uint4* cb0");
        parameter("const uint domain_x");
        parameter("const uint domain_y");
        s += parameters + ") {\n";
        s += "    const uint gx = (uint)get_global_id(0), gy = (uint)get_global_id(1);\n";
        // The global size may be larger than the domain, for example when rounded up to a multiple
        // of the work-group size; work-items outside the domain stop before they touch a buffer.
        s += "    if (gx >= domain_x || gy >= domain_y) return;\n";
        // Row by row: in a domain 8 wide, gx = 3 and gy = 2 give element 19.
        s += "    const uint index = gy * domain_x + gx;\n";
        // The position is the centre of the element, kept as float bits: gx = 3 gives 3.5. Passed
        // on to gatherf it selects column 3 again, as 3.75 rounds down to 3.
        s += "    const uint vpos_x = as_uint(convert_float_rte(gx) + 0.5f);\n";
        s += "    const uint vpos_y = as_uint(convert_float_rte(gy) + 0.5f);\n";
        // Temporaries start at 0, so an image that reads one before writing it gets a defined
        // value.
        for (unsigned n = 0; n < temps_; ++n) s += "    uint t" + std::to_string(n) + " = 0u;\n";
        for (unsigned n = 0; n < temps64_; ++n) s += "    ulong q" + std::to_string(n) + " = 0ul;\n";
        for (std::size_t n = 0; n < outputs_.size(); ++n) {
            const std::string o = register_name('o', n);
            // Output registers start with the element's current content, so a component the image
            // leaves unset, or sets on just some paths, keeps its old value. Past the end of the
            // buffer they start at 0.
            s += "    const uint " + o + "_start = cv_streamed(" + o + "_data, " + o + "_count, index);\n";
            for (int c = 0; c < channels_of(outputs_[n]); ++c) {
                s += "    uint " + o + "_" + kComponents[c] + " = " + o + "_start";
                // Shift binds tighter than & in C, so this takes byte c of the word; for
                // 0x04030201 the registers x, y, z, w start as 1, 2, 3 and 4.
                s += outputs_[n] == ElementType::Uchar4 ? " >> " + std::to_string(8 * c) + " & 255u;\n" : ";\n";
            }
        }
        s += body_;
        for (std::size_t n = 0; n < outputs_.size(); ++n) {
            const std::string o = register_name('o', n);
            // An output may hold fewer elements than the domain; work-items past its end still run
            // the body but do not store to that output.
            s += "    if (index < " + o + "_count) " + o + "_data[index] = ";
            if (outputs_[n] == ElementType::Uchar4) {
                // Each component is cut to its low eight bits, not clamped: 300 is stored as 44.
                // Without the mask its upper bits would spill into the next component.
                s += "(" + o + "_x & 255u) | (" + o + "_y & 255u) << 8 | (" + o + "_z & 255u) << 16 | (" + o + "_w & 255u) << 24;\n";
            } else {
                s += o + "_x;\n";
            }
        }
        s += "}\n";
        return image;
    }

    int line_ = 0;
    std::vector<std::array<std::uint32_t, 4>> literals_;
    std::vector<ElementType> outputs_;
    std::vector<ImageResource> resources_;
    bool position_ = false;
    bool index_ = false;
    unsigned constants_ = 0;
    unsigned temps_ = 0;
    unsigned temps64_ = 0;
    bool instructions_ = false;
    bool trigonometry_ = false;
    bool transcendental_ = false;
    // Open blocks, innermost last. The entries view string literals, so they do not depend on the
    // image text.
    std::vector<std::string_view> blocks_;
    std::string body_;
};

}  // namespace

// A fresh Translator for each call, so nothing carries over from one image to the next.
TranslatedImage translate_image(std::string_view image) { return Translator().run(image); }

}  // namespace brt
