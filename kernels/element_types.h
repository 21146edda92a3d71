// The values a kernel's element rule works on: stream elements, gather
// inputs and its own position, in the value domain the rule is instantiated
// with.
//
// An element rule is written once, as a template over a domain D, and
// reaches every value through the domain's types: DInt<D>, DFloat<D>,
// DBool<D>, DByte<D> (a channel), DPixel<D>, DGather<D, T>, DPosition<D>,
// DInt64<D> and DDouble<D>. The domain Compute is the CPU's: its types are
// the library's own (Int, float, bool, Pixel, Gather<T>), so rule<Compute> is
// the plain CPU rule. The image generator's domain records every operation
// instead (images/recorder.h). A value of the domain may decide nothing in
// C++ control flow: a branch or loop on such a value is written with
// when / select / for_range / while_loop below, which are plain statements
// here and recorded branches and loops there. Loops over C++ values (the
// channels of a pixel) are ordinary C++ loops and unroll when recorded.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/arithmetic.h"
#include "runtime/kernel_context.h"

namespace corvel::kernels {

// An element of an image stream: four unsigned 8-bit channels (x, y, z, w).
struct Pixel {
    std::uint8_t c[4];
    constexpr std::uint8_t& operator[](int k) { return c[k]; }
    constexpr std::uint8_t operator[](int k) const { return c[k]; }
    friend constexpr bool operator==(const Pixel&, const Pixel&) = default;
};

// Every stream element is 4 bytes: a Pixel, an Int (a packed pixel or a plain
// value) or a float.
template <class T>
concept StreamElement = (std::is_same_v<T, Pixel> || std::is_same_v<T, Int> || std::is_same_v<T, float>);

struct Compute;

template <class D>
using DInt = typename D::Int;
template <class D>
using DFloat = typename D::Float;
template <class D>
using DBool = typename D::Bool;
template <class D>
using DByte = typename D::Byte;
template <class D>
using DPixel = typename D::Pixel;
template <class D>
using DInt64 = typename D::Int64;
template <class D>
using DDouble = typename D::Double;
template <class D, class T>
using DGather = typename D::template Gather<T>;

// The integer position of the element being computed: column and row.
template <class D>
struct PositionOf {
    DInt<D> x, y;
};
template <class D>
using DPosition = PositionOf<D>;
using Position = PositionOf<Compute>;

// A column, row or extent of a stream as the rules' Int holds it.
inline Int coordinate(std::size_t v) { return static_cast<std::int32_t>(v); }

// The last index a gather reads along an extent of at least one element, as
// an Int (a coordinate is never beyond the int range).
inline Int last_index(std::size_t extent) {
    return static_cast<std::int32_t>(std::min<std::size_t>(extent, INT32_MAX + std::size_t{1}) - 1);
}

// Gather addressing: each coordinate is rounded down at a quarter
// (floor(c + 0.25)) and clamped to [0, extent - 1]. A NaN coordinate reads
// index 0.
inline std::size_t gather_index(Int c, std::size_t extent) {
    if (c.value() < 0) return 0;
    auto v = static_cast<std::size_t>(c.value());
    return v >= extent ? extent - 1 : v;
}
inline std::size_t gather_index(int c, std::size_t extent) { return gather_index(Int(c), extent); }
inline std::size_t gather_index(float c, std::size_t extent) {
    float v = std::floor(c + 0.25f);
    if (!(v >= 0.0f)) return 0;
    if (v >= 4294967296.0f) return extent - 1;
    auto i = static_cast<std::size_t>(static_cast<std::uint64_t>(v));
    return i >= extent ? extent - 1 : i;
}

// A gather input: read at any coordinates the rule computes. A gather from a
// stream without elements reads zero.
template <StreamElement T>
class Gather {
public:
    // The record lists extents slowest first: (rows, columns), or (length).
    explicit Gather(const brt::GatherRecord& record)
        : data_(record.data),
          rows_(record.dimensions == 2 ? record.extent[0] : 1),
          columns_(record.dimensions == 2 ? record.extent[1] : record.extent[0]) {}

    template <class X>
    T operator()(X x) const {
        if (columns_ == 0 || rows_ == 0) return T{};
        return load(gather_index(x, columns_));
    }

    template <class X, class Y>
    T operator()(X x, Y y) const {
        if (columns_ == 0 || rows_ == 0) return T{};
        return load(gather_index(y, rows_) * columns_ + gather_index(x, columns_));
    }

    // The element at (column, row), both inside the stream: for bodies that
    // clamp coordinates themselves, once per row rather than per read.
    T element(std::size_t column, std::size_t row) const { return load(row * columns_ + column); }
    // The elements of `row`, inside the stream, for bodies that walk whole rows.
    const std::byte* row_data(std::size_t row) const { return data_ + row * columns_ * sizeof(T); }

    std::size_t columns() const { return columns_; }
    std::size_t rows() const { return rows_; }

private:
    T load(std::size_t index) const {
        T value;
        std::memcpy(&value, data_ + index * sizeof(T), sizeof(T));
        return value;
    }

    const std::byte* data_;
    std::size_t rows_;
    std::size_t columns_;
};

// The domain a value type belongs to, for helpers that take values rather
// than a domain: DomainOf<Int> is Compute.
template <class T>
struct DomainOfValue;
template <class T>
using DomainOf = typename DomainOfValue<std::remove_cvref_t<T>>::type;
template <>
struct DomainOfValue<Int> {
    using type = Compute;
};
template <>
struct DomainOfValue<float> {
    using type = Compute;
};
template <>
struct DomainOfValue<bool> {
    using type = Compute;
};
template <>
struct DomainOfValue<Pixel> {
    using type = Compute;
};

// The domain's value of a stream element type (Pixel, Int or float).
template <class D, class T>
struct DomainValue;
template <class D>
struct DomainValue<D, Pixel> {
    using type = DPixel<D>;
};
template <class D>
struct DomainValue<D, Int> {
    using type = DInt<D>;
};
template <class D>
struct DomainValue<D, float> {
    using type = DFloat<D>;
};
template <class D, class T>
using DValue = typename DomainValue<D, T>::type;

// A pixel fixed in C++ as a value of the domain.
template <class D>
inline DPixel<D> pixel_constant(const Pixel& p) {
    return {{DByte<D>(p[0]), DByte<D>(p[1]), DByte<D>(p[2]), DByte<D>(p[3])}};
}

// The CPU's value domain.
struct Compute {
    using Int = corvel::Int;
    using Float = float;
    using Bool = bool;
    using Byte = std::uint8_t;
    using Pixel = kernels::Pixel;
    using Int64 = std::int64_t;
    using Double = double;
    template <class T>
    using Gather = kernels::Gather<T>;

    template <class Test, class Body>
    static void while_loop(Test& test, Body& body) {
        while (test()) body();
    }
};

}  // namespace corvel::kernels

namespace corvel {

// Control flow on values of a domain. On the CPU: plain statements.
//   when(c, then[, otherwise])  runs one of the two blocks;
//   select(c, a, b)             a when c, else b (both are evaluated);
//   for_range(from, to, body)   body(i) for i = from, from + 1, ... while i < to;
//   while_loop(test, body)      body() while test() holds, tested first.
// A loop is left early by a flag that its test reads.
template <class Then, class Otherwise>
inline void when(bool c, Then&& then, Otherwise&& otherwise) {
    if (c) {
        then();
    } else {
        otherwise();
    }
}
template <class Then>
inline void when(bool c, Then&& then) {
    if (c) then();
}
template <class T>
inline T select(bool c, T a, std::type_identity_t<T> b) {  // by value: loops of selects vectorise
    return c ? a : b;
}
template <class Body>
inline void for_range(Int from, Int to, Body&& body) {
    for (Int i = from; i < to; ++i) body(i);
}
// The loop of the domain that the test's value belongs to.
template <class Test, class Body>
inline void while_loop(Test&& test, Body&& body) {
    kernels::DomainOf<decltype(test())>::while_loop(test, body);
}

}  // namespace corvel
