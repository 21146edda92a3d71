// What the effect fuzzers draw from their input: frame sizes, integers and
// floats weighted towards the values that break arithmetic, and host buffers
// of exactly the size a method reads, so that AddressSanitizer sees any
// access past them.
#pragma once

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace corvel::fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next bytes of the input; zeros once it is used up.
    std::uint32_t bits(int bytes = 4) {
        std::uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v = v << 8 | (used_ < size_ ? data_[used_++] : 0u);
        return v;
    }
    bool flag() { return (bits(1) & 1) != 0; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(bits(1)); }

    // A frame extent: mostly 1 to `most`, sometimes 0 or negative (nothing to do).
    int extent(int most) {
        const std::uint32_t v = bits(1);
        if (v == 255) return 0;
        if (v == 254) return -static_cast<int>(bits(1)) - 1;
        return 1 + static_cast<int>(v % static_cast<std::uint32_t>(most));
    }
    // An integer in [low, high].
    int between(int low, int high) {
        const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
        return static_cast<int>(low + static_cast<std::int64_t>(bits() % span));
    }
    // Any int: small values, the ends of the range and their neighbours, or raw bits.
    int integer() {
        static constexpr int kEdges[] = {INT_MIN,   INT_MIN + 1, INT_MAX, INT_MAX - 1, 1 << 30,     -(1 << 30),
                                         (1 << 16), 65536 + 1,   -65536,  1 << 24,     INT_MAX / 2, INT_MAX / 2 + 1,
                                         46341,     -46341,      255,     256};
        switch (bits(1) % 4) {
            case 0:
            case 1:
                return static_cast<int>(bits(1)) - 64;
            case 2:
                return kEdges[bits(1) % (sizeof kEdges / sizeof kEdges[0])];
            default:
                return static_cast<int>(bits());
        }
    }
    // Any float: NaN, infinities, huge, tiny and ordinary values, or raw bits.
    float real() {
        static constexpr float kEdges[] = {0.0f,           -0.0f,       1.0f,     -1.0f,      0.5f,   1e-30f,
                                           FLT_MIN,        FLT_MAX,     -FLT_MAX, 1e30f,      -1e30f, 2147483648.0f,
                                           -2147483904.0f, 16777216.0f, 1e-45f,   3.14159274f};
        switch (bits(1) % 5) {
            case 0:
                return std::numeric_limits<float>::quiet_NaN();
            case 1:
                return flag() ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
            case 2:
                return kEdges[bits(1) % (sizeof kEdges / sizeof kEdges[0])];
            case 3:
                return static_cast<float>(static_cast<int>(bits(2)) - 32768) / 256.0f;
            default: {
                const std::uint32_t b = bits();
                float f;
                std::memcpy(&f, &b, sizeof f);
                return f;
            }
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

// A host buffer of exactly `count` 32-bit words, on its own heap block. A
// count of 0 still gives a valid pointer (to a block of no words).
class Buffer {
public:
    explicit Buffer(std::size_t count)
        : count_(count), words_(static_cast<std::uint32_t*>(std::malloc(count == 0 ? 1 : count * 4))) {
        if (words_ == nullptr) std::abort();
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(words_); }

    std::uint32_t* data() { return words_; }
    int* ints() { return reinterpret_cast<int*>(words_); }
    std::size_t size() const { return count_; }
    void fill(Input& in) {
        for (std::size_t i = 0; i < count_; ++i) words_[i] = in.bits();
    }
    void fill(std::uint32_t value) {
        for (std::size_t i = 0; i < count_; ++i) words_[i] = value;
    }
    std::vector<std::uint32_t> copy() const { return std::vector<std::uint32_t>(words_, words_ + count_); }
    bool holds(const std::vector<std::uint32_t>& words) const {
        return words.size() == count_ && std::equal(words.begin(), words.end(), words_);
    }

private:
    std::size_t count_;
    std::uint32_t* words_;
};

// Width x height words, or none when either is not positive.
inline std::size_t pixels(int width, int height) {
    return width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
}

}  // namespace corvel::fuzz
