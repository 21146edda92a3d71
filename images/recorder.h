// The image generator's value domain, Record: every operation a rule
// performs on its values appends an instruction to the image being recorded
// (images/image.h), in the order the rule performs it.
//
// Every value owns a register. A new value gets a new register; copying a
// value copies its register (mov); assigning to a value writes its own
// register, so a mutable local stays one register through branches and loops.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "images/image.h"
#include "kernels/element_types.h"

namespace corvel::record {

// A register that its first instruction writes.
struct Unset {};

// Holds nothing but a register's name. Wide selects the 64-bit temporaries, which have their own
// numbering and their own copy instruction. Constructors and assignments are protected, so values
// are built only through the classes derived from it.
template <bool Wide>
class Register {
public:
    const std::string& reg() const { return reg_; }

protected:
    // Reserves a name without emitting anything: the caller must emit an instruction that writes
    // it before the value is read.
    explicit Register(Unset) : reg_(fresh()) {}
    // Adopts a name as it stands, such as "cb0[2].x" or "o0.x", with no instruction. Reads and
    // writes of the value then go straight to that register.
    explicit Register(std::string reg) : reg_(std::move(reg)) {}
    // The copy needs a register of its own, because the rule may later change either value without
    // the other following. Image::text() removes the mov where neither changes.
    Register(const Register& o) : reg_(fresh()) { copy_from(o); }
    // A moved-from value gets a register of its own, so that writing it later
    // leaves the new owner alone.
    Register(Register&& o) : reg_(std::move(o.reg_)) { o.reg_ = fresh(); }
    // reg_ stays and is written into, so an assignment made in a branch or loop is seen by the
    // instructions after it. Self-assignment emits nothing.
    Register& operator=(const Register& o) {
        if (this != &o) copy_from(o);
        return *this;
    }
    // Copies instead of taking over the other name. If the name moved, an assignment in one branch
    // would rename the value for everything recorded afterwards, whichever branch runs, and a
    // value bound to "o0.x" would stop writing the output.
    Register& operator=(Register&& o) { return *this = static_cast<const Register&>(o); }
    ~Register() = default;

private:
    // Numbers are not given back when a value dies, so the recorded ones have gaps, which
    // Image::text() closes.
    static std::string fresh() { return Wide ? current_image().temp64() : current_image().temp(); }
    void copy_from(const Register& o) { current_image().emit(Wide ? "mov64" : "mov", {reg_, o.reg_}); }

    std::string reg_;
};

// Declared ahead because RInt's comparisons return it, while RBool's own operators need a complete
// RInt.
class RBool;

// 32-bit values: a value built from a C++ constant is a register loaded from
// a literal.
#define CORVEL_RECORD_VALUE_MEMBERS(Name, Wide)                  \
    explicit Name(Unset u) : Register<Wide>(u) {}               \
    static Name bound(std::string reg) { return Name(std::move(reg), 0); } \
    Name(const Name&) = default;                                 \
    Name(Name&&) = default;                                      \
    Name& operator=(const Name&) = default;                      \
    Name& operator=(Name&&) = default;                           \
                                                                 \
private:                                                         \
    Name(std::string reg, int) : Register<Wide>(std::move(reg)) {} \
                                                                 \
public:

void load_literal(const std::string& reg, std::uint32_t bits);
void load_literal64(const std::string& reg, std::uint64_t bits);

// Emits one instruction with the destination first and the operands after it: with a in t0 and b
// in t1, "iadd" gives "iadd t2, t0, t1". The operand types may differ, since only their register
// names are used. Returning r emits no mov, even if it is moved.
template <class R, class... A>
R apply(std::string_view op, const A&... a) {
    R r{Unset{}};
    current_image().emit(op, {r.reg(), a.reg()...});
    return r;
}

class RInt : public Register<false> {
public:
    CORVEL_RECORD_VALUE_MEMBERS(RInt, false)
    RInt() : RInt(std::int32_t{0}) {}
    // Implicit on purpose, so that rules can mix in plain integers; each such use emits a mov from
    // a literal, which Image::text() folds into the instruction that reads it.
    RInt(std::int32_t v) : Register(Unset{}) { load_literal(reg(), static_cast<std::uint32_t>(v)); }  // NOLINT
    RInt(corvel::Int v) : RInt(v.value()) {}                                                          // NOLINT

    // As friends, the operators convert a constant on either side: in 1 - x the 1 becomes an RInt
    // first.
    friend RInt operator+(const RInt& a, const RInt& b) { return apply<RInt>("iadd", a, b); }
    friend RInt operator-(const RInt& a, const RInt& b) { return apply<RInt>("isub", a, b); }
    friend RInt operator*(const RInt& a, const RInt& b) { return apply<RInt>("imul", a, b); }
    friend RInt operator/(const RInt& a, const RInt& b) { return apply<RInt>("idiv", a, b); }
    friend RInt operator%(const RInt& a, const RInt& b) { return apply<RInt>("imod", a, b); }
    friend RInt operator-(const RInt& a) { return apply<RInt>("ineg", a); }
    friend RInt operator>>(const RInt& a, const RInt& n) { return apply<RInt>("ishr", a, n); }
    friend RInt operator<<(const RInt& a, const RInt& n) { return apply<RInt>("ishl", a, n); }
    friend RInt operator&(const RInt& a, const RInt& b) { return apply<RInt>("iand", a, b); }
    friend RInt operator|(const RInt& a, const RInt& b) { return apply<RInt>("ior", a, b); }
    friend RInt operator^(const RInt& a, const RInt& b) { return apply<RInt>("ixor", a, b); }

    // The sum lands in a new temporary and is then copied into this value's own register, so
    // "total += x" on an output bound to "o0.x" emits an iadd and a mov to "o0.x".
    RInt& operator+=(const RInt& b) { return *this = *this + b; }
    RInt& operator-=(const RInt& b) { return *this = *this - b; }
    RInt& operator*=(const RInt& b) { return *this = *this * b; }
    RInt& operator/=(const RInt& b) { return *this = *this / b; }
    RInt& operator++() { return *this = *this + 1; }

    friend RBool operator==(const RInt& a, const RInt& b);
    friend RBool operator!=(const RInt& a, const RInt& b);
    friend RBool operator<(const RInt& a, const RInt& b);
    friend RBool operator<=(const RInt& a, const RInt& b);
    friend RBool operator>(const RInt& a, const RInt& b);
    friend RBool operator>=(const RInt& a, const RInt& b);
};

class RBool : public Register<false> {
public:
    // A 32-bit register like the others. It has no conversion to a C++ bool, because the truth is
    // not known while recording: a rule must branch through when() or select().
    CORVEL_RECORD_VALUE_MEMBERS(RBool, false)
    RBool(bool v) : Register(Unset{}) { load_literal(reg(), v ? 1u : 0u); }  // NOLINT

    // Comparing with 0 makes every non-zero value false, where inverting the bits of 1 would leave
    // a non-zero value.
    friend RBool operator!(const RBool& a) { return apply<RBool>("ieq", a, RInt(0)); }
    // Both sides are evaluated: rules' conditions have no effects.
    friend RBool operator&&(const RBool& a, const RBool& b) { return apply<RBool>("iand", a, b); }
    // These work on the bits of both operands, so neither side guards the other as it would in
    // C++.
    friend RBool operator||(const RBool& a, const RBool& b) { return apply<RBool>("ior", a, b); }
};

// Defined outside RInt because apply<RBool> needs RBool complete.
inline RBool operator==(const RInt& a, const RInt& b) { return apply<RBool>("ieq", a, b); }
inline RBool operator!=(const RInt& a, const RInt& b) { return apply<RBool>("ine", a, b); }
inline RBool operator<(const RInt& a, const RInt& b) { return apply<RBool>("ilt", a, b); }
inline RBool operator<=(const RInt& a, const RInt& b) { return apply<RBool>("ile", a, b); }
// Greater-than is less-than with the operands swapped: 5 > 3 is recorded as ilt of 3 and 5.
inline RBool operator>(const RInt& a, const RInt& b) { return apply<RBool>("ilt", b, a); }
inline RBool operator>=(const RInt& a, const RInt& b) { return apply<RBool>("ile", b, a); }

class RFloat : public Register<false> {
public:
    CORVEL_RECORD_VALUE_MEMBERS(RFloat, false)
    RFloat() : RFloat(0.0f) {}
    // The literal carries the exact bits, so -0.0f (0x80000000) gets a lane apart from 0.0f.
    RFloat(float v) : Register(Unset{}) { load_literal(reg(), std::bit_cast<std::uint32_t>(v)); }  // NOLINT

    friend RFloat operator+(const RFloat& a, const RFloat& b) { return apply<RFloat>("fadd", a, b); }
    friend RFloat operator-(const RFloat& a, const RFloat& b) { return apply<RFloat>("fsub", a, b); }
    friend RFloat operator*(const RFloat& a, const RFloat& b) { return apply<RFloat>("fmul", a, b); }
    friend RFloat operator/(const RFloat& a, const RFloat& b) { return apply<RFloat>("fdiv", a, b); }
    friend RFloat operator-(const RFloat& a) { return apply<RFloat>("fneg", a); }

    friend RBool operator==(const RFloat& a, const RFloat& b) { return apply<RBool>("feq", a, b); }
    friend RBool operator!=(const RFloat& a, const RFloat& b) { return apply<RBool>("fne", a, b); }
    friend RBool operator<(const RFloat& a, const RFloat& b) { return apply<RBool>("flt", a, b); }
    friend RBool operator<=(const RFloat& a, const RFloat& b) { return apply<RBool>("fle", a, b); }
    // Swapped rather than written as the negation of fle: a negation would turn a comparison with
    // NaN from false into true.
    friend RBool operator>(const RFloat& a, const RFloat& b) { return apply<RBool>("flt", b, a); }
    friend RBool operator>=(const RFloat& a, const RFloat& b) { return apply<RBool>("fle", b, a); }
};

class RInt64 : public Register<true> {
public:
    // No default constructor here, unlike RInt: a 64-bit local has to be given its first value.
    CORVEL_RECORD_VALUE_MEMBERS(RInt64, true)
    RInt64(std::int64_t v) : Register(Unset{}) { load_literal64(reg(), static_cast<std::uint64_t>(v)); }  // NOLINT

    friend RInt64 operator+(const RInt64& a, const RInt64& b) { return apply<RInt64>("i64add", a, b); }
    friend RInt64 operator-(const RInt64& a, const RInt64& b) { return apply<RInt64>("i64sub", a, b); }
    friend RInt64 operator*(const RInt64& a, const RInt64& b) { return apply<RInt64>("i64mul", a, b); }
    friend RInt64 operator/(const RInt64& a, const RInt64& b) { return apply<RInt64>("i64div", a, b); }
    friend RInt64 operator%(const RInt64& a, const RInt64& b) { return apply<RInt64>("i64mod", a, b); }
    // The shift count is a 32-bit register, although the value shifted is a 64-bit one.
    friend RInt64 operator<<(const RInt64& a, const RInt& n) { return apply<RInt64>("i64shl", a, n); }

    friend RBool operator<(const RInt64& a, const RInt64& b) { return apply<RBool>("i64lt", a, b); }
};

class RDouble : public Register<true> {
public:
    CORVEL_RECORD_VALUE_MEMBERS(RDouble, true)
    RDouble(double v) : Register(Unset{}) { load_literal64(reg(), std::bit_cast<std::uint64_t>(v)); }  // NOLINT

    friend RDouble operator*(const RDouble& a, const RDouble& b) { return apply<RDouble>("f64mul", a, b); }
};

#undef CORVEL_RECORD_VALUE_MEMBERS

// A pixel: four channel values, each an integer 0 to 255 once stored.
struct RPixel {
    // Four independent registers, so writing one channel leaves the others alone. Copying a pixel
    // emits four movs, and a default-built one loads four zeros.
    RInt c[4];
    RInt& operator[](int k) { return c[k]; }
    const RInt& operator[](int k) const { return c[k]; }
};

// ---- Conversions and functions, as kernels/arithmetic.h defines them ----

inline RInt to_int(const RFloat& f) { return apply<RInt>("ftoi", f); }
inline RFloat to_float(const RInt& v) { return apply<RFloat>("itof", v); }
inline RFloat to_float_unsigned(const RInt& v) { return apply<RFloat>("utof", v); }
// Keeps the low eight bits and so wraps instead of saturating: 256 becomes 0 and -1 becomes 255. A
// rule that wants saturation clamps first.
inline RInt to_u8(const RInt& v) { return v & 255; }
inline RInt to_u8(const RFloat& f) { return to_u8(to_int(f)); }
inline RInt min(const RInt& a, const RInt& b) { return apply<RInt>("imin", a, b); }
inline RInt max(const RInt& a, const RInt& b) { return apply<RInt>("imax", a, b); }
// The upper bound is applied last and wins when the bounds cross: clamp(5, 10, 3) gives 10, then
// 3.
inline RInt clamp(const RInt& v, const RInt& lo, const RInt& hi) { return min(max(v, lo), hi); }
inline RFloat sqrt_f(const RFloat& x) { return apply<RFloat>("fsqrt", x); }
inline RFloat floor_f(const RFloat& x) { return apply<RFloat>("ffloor", x); }
inline RFloat fabs_f(const RFloat& x) { return apply<RFloat>("fabs", x); }
inline RFloat sin_f(const RFloat& x) { return apply<RFloat>("fsin", x); }
inline RFloat cos_f(const RFloat& x) { return apply<RFloat>("fcos", x); }
inline RFloat acos_f(const RFloat& x) { return apply<RFloat>("facos", x); }
inline RFloat exp_f(const RFloat& x) { return apply<RFloat>("fexp", x); }
inline RFloat log_f(const RFloat& x) { return apply<RFloat>("flog", x); }
inline RFloat atan2_f(const RFloat& y, const RFloat& x) { return apply<RFloat>("fatan2", y, x); }
// Registers have no type: the bits pass unchanged.
inline RInt float_bits(const RFloat& f) { return apply<RInt>("mov", f); }
// The same i64shl as the operator, under the name that rules call.
inline RInt64 shift_left(const RInt64& a, const RInt& n) { return a << n; }
inline RInt64 to_int64(const RInt& v) { return apply<RInt64>("i64_from_i32", v); }
inline RInt64 truncate_to_int64(const RDouble& d) { return apply<RInt64>("i64_from_f64", d); }
inline RInt low_32(const RInt64& v) { return apply<RInt>("i32_from_i64", v); }
inline RDouble to_double(const RFloat& f) { return apply<RDouble>("f64_from_f32", f); }
inline RDouble to_double(const RInt64& v) { return apply<RDouble>("f64_from_i64", v); }
inline RFloat narrow_to_float(const RDouble& d) { return apply<RFloat>("f32_from_f64", d); }

// ---- Control flow ----

template <class Then, class Otherwise>
void when(const RBool& c, Then&& then, Otherwise&& otherwise) {
    // Both callbacks run here, once each and in this order, whatever the condition will be: they
    // record the two branches. Side effects on ordinary C++ variables therefore happen for both,
    // and only assignments to recorded values depend on the branch taken.
    Image& image = current_image();
    image.open("if_nz", {c.reg()});
    then();
    image.middle("else");
    otherwise();
    image.close("endif");
}
template <class Then>
void when(const RBool& c, Then&& then) {
    // Without a second callback no "else" is emitted; values assigned in the block keep their
    // earlier contents when the condition is zero.
    Image& image = current_image();
    image.open("if_nz", {c.reg()});
    then();
    image.close("endif");
}

// Both a and b are computed before the choice, so this suits values without a cost or a condition
// of their own; when() skips the branch not taken.
inline RInt select_value(const RBool& c, const RInt& a, const RInt& b) { return apply<RInt>("select", c, a, b); }
inline RFloat select_value(const RBool& c, const RFloat& a, const RFloat& b) {
    return apply<RFloat>("select", c, a, b);
}
inline RBool select_value(const RBool& c, const RBool& a, const RBool& b) { return apply<RBool>("select", c, a, b); }
inline RInt64 select_value(const RBool& c, const RInt64& a, const RInt64& b) {
    return apply<RInt64>("select64", c, a, b);
}
inline RDouble select_value(const RBool& c, const RDouble& a, const RDouble& b) {
    return apply<RDouble>("select64", c, a, b);
}
// One select per channel, all on the same condition register.
inline RPixel select_value(const RBool& c, const RPixel& a, const RPixel& b) {
    return {{select_value(c, a[0], b[0]), select_value(c, a[1], b[1]), select_value(c, a[2], b[2]),
             select_value(c, a[3], b[3])}};
}
// T is deduced from a alone, so b may be a plain constant: select(c, x, 0) converts the 0 to an
// RInt.
template <class T>
T select(const RBool& c, const T& a, const std::type_identity_t<T>& b) {
    return select_value(c, a, b);
}

// Records a loop over from, from + 1, ..., to - 1. The body callback runs once, whatever the
// number of turns: from 2 to 5 the recorded instructions execute for 2, 3 and 4. If from is not
// below to, the loop is left before the body.
template <class Body>
void for_range(const RInt& from, const RInt& to, Body&& body) {
    Image& image = current_image();
    RInt i = from;
    // Both bounds are copied ahead of the loop, so a body that assigns to the value passed as the
    // limit does not change the number of turns.
    const RInt end = to;
    image.open("loop");
    // Must come after the "loop" instruction, so that the comparison is repeated on each turn.
    const RBool more = i < end;
    image.emit("break_z", {more.reg()});
    // Passed as const: the body can read the counter but not assign to it.
    body(static_cast<const RInt&>(i));
    // Assigns into i's own register, which the comparison at the top reads on the next turn.
    i = i + 1;
    image.close("endloop");
}

// The test is recorded inside the loop and so is evaluated again before every turn, the first
// included. Both callbacks run once here; the loop can end only if the body assigns to recorded
// values that the test reads.
template <class Test, class Body>
void record_while_loop(Test& test, Body& body) {
    Image& image = current_image();
    image.open("loop");
    const RBool more = test();
    image.emit("break_z", {more.reg()});
    body();
    image.close("endloop");
}

// ---- Stream elements ----

// The recorded value of a stream element of type T, and its element type name.
template <class T>
struct ElementOf;
// Only the element types specialised here can be streams; for another type ElementOf is incomplete
// and the use does not compile.
template <>
struct ElementOf<kernels::Pixel> {
    using type = RPixel;
    // Printed as the element type in the resource and output declarations.
    static constexpr const char* kName = "uchar4";
    static constexpr int kChannels = 4;
};
template <>
struct ElementOf<corvel::Int> {
    using type = RInt;
    static constexpr const char* kName = "int";
    static constexpr int kChannels = 1;
};
template <>
struct ElementOf<float> {
    using type = RFloat;
    static constexpr const char* kName = "float";
    static constexpr int kChannels = 1;
};

// The registers of an element, for instructions that write them all.
inline std::string registers_of(const RPixel& p) {
    // The separator has to be exactly ", ", because Image::emit splits operands on it.
    return p[0].reg() + ", " + p[1].reg() + ", " + p[2].reg() + ", " + p[3].reg();
}
inline std::string registers_of(const RInt& v) { return v.reg(); }
inline std::string registers_of(const RFloat& v) { return v.reg(); }

// Registers for an instruction such as load or fetch to fill. Default construction would first
// load zeros into each of them.
template <class V>
V unset_element() {
    if constexpr (std::is_same_v<V, RPixel>) {
        return RPixel{{RInt(Unset{}), RInt(Unset{}), RInt(Unset{}), RInt(Unset{})}};
    } else {
        return V(Unset{});
    }
}

// A gather input. Technique 0 reads it by clamped coordinates (gather,
// gatherf); technique 1 clamps the coordinates itself against the extents of
// its translation constant and reads the linear index (fetch).
template <class T>
class RGather {
public:
    using Element = typename ElementOf<T>::type;

    // `extent` is the operand of its domain-maximum constant in technique 1
    // (lanes: x extent, y extent, element count).
    RGather(int resource, std::string extent) : resource_(resource), extent_(std::move(extent)) {}

    // Either overload turns its coordinates into recorded values and hands them to read(), where
    // their number decides between a 1-D and a 2-D read.
    template <class X>
    Element operator()(const X& x) const {
        return read(std::array{coordinate(x)});
    }
    template <class X, class Y>
    Element operator()(const X& x, const Y& y) const {
        // The array has one element type, so x and y must both be integers or both be floats; a
        // mixed pair does not compile.
        return read(std::array{coordinate(x), coordinate(y)});
    }

private:
    // Accepts recorded values and plain C++ numbers alike, and keeps the choice between float and
    // integer, which selects the clamping and the gather instruction.
    template <class C>
    static auto coordinate(const C& c) {
        if constexpr (std::is_same_v<C, RFloat> || std::is_floating_point_v<C>) {
            return RFloat(c);
        } else {
            return RInt(c);
        }
    }

    // The clamped index along an extent held in lane `lane` of the translation constant.
    RInt index(const RInt& c, char lane) const {
        // With an extent of 10 the last index is 9, so -3 reads 0 and 12 reads 9.
        const RInt last = RInt::bound(extent_ + "." + lane) - 1;
        return min(max(c, 0), last);
    }
    RInt index(const RFloat& c, char lane) const {
        const RInt last = RInt::bound(extent_ + "." + lane) - 1;
        // The quarter added before rounding down moves the step: 2.7 gives 2, 2.75 gives 3, and
        // -0.1 gives 0.
        const RFloat v = floor_f(c + 0.25f);
        // From 2^31 upwards the value does not fit an int, so the last index is taken instead. The
        // conversion is still recorded and executed, but its result is not selected.
        const RInt inside = select(v < 2147483648.0f, min(to_int(v), last), last);
        // NaN fails the test and reads index 0.
        return select(RFloat(0.0f) <= v, inside, RInt(0));
    }

    template <class C, std::size_t N>
    Element read(const std::array<C, N>& c) const {
        Image& image = current_image();
        // Checked while recording: reading one resource with one coordinate here and two there
        // throws, and the count ends up in its declaration.
        image.use_dimensions(resource_, static_cast<int>(N));
        const std::string r = numbered("r", std::size_t(resource_));
        // The registers are only reserved here; the gather, gatherf or fetch below writes all of
        // them.
        Element e = unset_element<Element>();
        if (image.technique() == Technique::Plain) {
            const char* op = std::is_same_v<C, RFloat> ? "gatherf" : "gather";
            if constexpr (N == 1) {
                image.emit(op, {registers_of(e), r, c[0].reg()});
            } else {
                image.emit(op, {registers_of(e), r, c[0].reg(), c[1].reg()});
            }
        } else {
            RInt linear = index(c[0], 'x');
            // Row times row length plus column: with an x extent of 10, column 3 of row 2 is
            // element 23. Both are clamped before this, so a column past the edge cannot slip into
            // the next row.
            if constexpr (N == 2) linear = index(c[1], 'y') * RInt::bound(extent_ + ".x") + linear;
            image.emit("fetch", {registers_of(e), r, linear.reg()});
        }
        return e;
    }

    int resource_;
    // Read only in technique 1; the clamping for technique 0 is left to the gather instruction.
    std::string extent_;
};

// Declared ahead because the specialisations below name it before its definition.
struct Record;

}  // namespace corvel::record

namespace corvel::kernels {
// Each of these maps a recorded value type back to the Record domain; the 64-bit types have no
// such mapping.
template <>
struct DomainOfValue<record::RInt> {
    using type = record::Record;
};
template <>
struct DomainOfValue<record::RFloat> {
    using type = record::Record;
};
template <>
struct DomainOfValue<record::RBool> {
    using type = record::Record;
};
template <>
struct DomainOfValue<record::RPixel> {
    using type = record::Record;
};
}  // namespace corvel::kernels

namespace corvel::record {

// The recording domain.
struct Record {
    using Int = RInt;
    using Float = RFloat;
    using Bool = RBool;
    using Byte = RInt;
    using Pixel = RPixel;
    using Int64 = RInt64;
    using Double = RDouble;
    // Makes a rule's gather parameter an RGather, so calling it with coordinates records a read.
    template <class T>
    using Gather = RGather<T>;

    // The domain supplies the loop itself, since a C++ while would need the condition's value
    // during recording, and an RBool holds only a register name.
    template <class Test, class Body>
    static void while_loop(Test& test, Body& body) {
        record_while_loop(test, body);
    }
};

}  // namespace corvel::record
