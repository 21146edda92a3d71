// The values a kernel's element rule works on: stream elements, gather
// inputs and its own position.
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

// The integer position of the element being computed: column and row.
struct Position {
    Int x, y;
};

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

}  // namespace corvel::kernels
