// Random launches of a kernel for the tests of its pass images: random
// streams of random extents (empty and one-row streams among them, gathers
// reaching past every edge) and constants drawn by parameter code, edges of
// the arithmetic rules included; and the CPU rule's outputs on them.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "images/kernel_bindings.h"
#include "kernels/kernel_registry.h"
#include "tests/body_harness.h"
#include "tests/images/image_interpreter.h"

namespace corvel::images_test {

namespace k = corvel::kernels;

inline std::string parameter_codes(k::KernelId id) {
    std::string codes;
    for (char c : k::kernel_info(id).codes)
        if (c != ' ') codes += c;
    return codes;
}

// The loop bounds of a rule: parameters that set how many elements an
// element reads are drawn from a small range or from the values that take no
// samples at all, so that no launch reads billions.
struct Bound {
    int parameter;
    std::int32_t low, high;
    std::vector<std::int32_t> alsoAllowed;
};
inline std::vector<Bound> loop_bounds(k::KernelId id) {
    const std::string_view name = k::kernel_info(id).name;
    const std::string codes = parameter_codes(id);
    const bool boxBlur = codes.rfind("GOiii", 0) == 0 && (name.find("Blur_X") != std::string_view::npos ||
                                                          name.find("Blur_Y") != std::string_view::npos ||
                                                          name.find("Blur_Gray_") != std::string_view::npos);
    const std::vector<std::int32_t> noTaps = {0, -1, INT32_MIN, INT32_MAX, 65537};
    // A window never reaches past the frame size the constants give.
    if (boxBlur) return {{2, -2, 12, {INT32_MIN, 0}}, {3, -2, 12, {INT32_MIN, 0}}};
    switch (id) {
        case k::KernelId::LightRay_Kernel: return {{4, -2, 40, noTaps}};
        case k::KernelId::RadialBlur_Kernel: return {{6, -2, 40, {0, -1, INT32_MIN}}};
        // A negative tap count, or an extent near INT_MIN, lets a border
        // pixel's tap range wrap to some 2^31 taps.
        case k::KernelId::PenInk_Kernel_UnsharpMask_1: return {{0, -2, 40, {0}}, {4, 0, 30, {}}};
        case k::KernelId::PenInk_Kernel_UnsharpMask_2: return {{1, -2, 40, {0}}, {5, 0, 30, {}}};
        case k::KernelId::Bloom_Kernel_BloomAndMerge: return {{6, -2, 12, {0, INT32_MIN}}, {7, -2, 12, {0, INT32_MIN}}};
        default: return {};
    }
}

class Draw {
public:
    explicit Draw(std::uint32_t seed) : rng_(seed) {}

    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    bool one_in(unsigned n) { return rng_() % n == 0; }

    std::int32_t integer() {
        static constexpr std::int32_t kEdges[] = {0, 1, -1, 2, 255, 256, 65535, 65536, -65536, INT32_MIN,
                                                  INT32_MAX, INT32_MIN + 1, 1 << 24, 32768};
        const unsigned kind = rng_() % 10;
        if (kind < 6) return static_cast<std::int32_t>(rng_() % 44) - 3;
        if (kind < 8) return kEdges[below(std::size(kEdges))];
        return static_cast<std::int32_t>(rng_());
    }
    float real() {
        static const float kEdges[] = {0.0f, -0.0f, 0.5f, 1.0f, -1.0f, 0.25f, 2.75f,
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 3e38f, 1e-40f,
                                       std::numeric_limits<float>::min(), 16777217.0f, 2147483648.0f};
        const unsigned kind = rng_() % 8;
        if (kind < 4) return static_cast<float>(static_cast<int>(rng_() % 8001) - 4000) / 100.0f;
        if (kind < 6) return kEdges[below(std::size(kEdges))];
        return std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
    }
    std::uint32_t element(ElementType type) {
        if (type == ElementType::Uchar4 || one_in(3)) return static_cast<std::uint32_t>(rng_());
        return type == ElementType::Int ? static_cast<std::uint32_t>(integer()) : std::bit_cast<std::uint32_t>(real());
    }
    StreamData stream(int dimensions, std::size_t x, std::size_t y, ElementType type) {
        StreamData s{dimensions, x, dimensions == 1 ? 1 : y, {}};
        s.elements.resize(s.xExtent * s.yExtent);
        for (auto& e : s.elements) e = element(type);
        if (s.elements.empty()) s.xExtent = s.yExtent = 0;
        return s;
    }

private:
    std::mt19937 rng_;
};

// One random launch of a kernel: its streams and constants by parameter.
struct Launch {
    std::string codes;
    std::size_t domainX = 1, domainY = 1;
    std::vector<StreamData> streams;      // by parameter; constants have none
    std::vector<std::uint32_t> constants;  // by parameter
};

inline Launch random_launch(k::KernelId id, const ImageProgram& image, Draw& draw) {
    Launch l;
    l.codes = parameter_codes(id);
    l.domainX = 1 + draw.below(9);
    l.domainY = draw.one_in(4) ? 1 : 1 + draw.below(7);
    const std::vector<Bound> bounds = loop_bounds(id);
    l.streams.resize(l.codes.size());
    l.constants.resize(l.codes.size());
    int resource = 0, output = 0;
    for (std::size_t n = 0; n < l.codes.size(); ++n) {
        const char code = l.codes[n];
        if (code == 'S') {
            l.streams[n] = draw.stream(2, l.domainX, l.domainY, image.resources().at(resource++).type);
        } else if (code == 'G') {
            const ImageProgram::Resource r = image.resources().at(resource++);
            const bool empty = draw.one_in(12);
            l.streams[n] = draw.stream(r.dimensions, empty ? 0 : 1 + draw.below(r.dimensions == 1 ? 14 : 9),
                                       draw.one_in(4) ? 1 : 1 + draw.below(7), r.type);
        } else if (code == 'O') {
            l.streams[n] = draw.stream(2, l.domainX, l.domainY, image.outputs().at(output++));
        } else if (code == 'R') {
            l.streams[n] = draw.stream(2, 1, 1, image.outputs().at(output++));
        } else if (code == 'i') {
            l.constants[n] = static_cast<std::uint32_t>(draw.integer());
            for (const Bound& b : bounds) {
                if (b.parameter != static_cast<int>(n)) continue;
                const std::size_t range = static_cast<std::size_t>(b.high - b.low + 1);
                const std::size_t pick = draw.below(range + b.alsoAllowed.size());
                l.constants[n] = static_cast<std::uint32_t>(
                    pick < range ? b.low + static_cast<std::int32_t>(pick) : b.alsoAllowed[pick - range]);
            }
        } else {
            l.constants[n] = std::bit_cast<std::uint32_t>(draw.real());
        }
    }
    return l;
}

// The outputs of the CPU rule on the launch, by parameter.
inline std::vector<StreamData> run_rule(brook::CpuBody rule, const Launch& l) {
    std::vector<StreamData> streams = l.streams;
    std::vector<brt::Argument> arguments(l.codes.size());
    for (std::size_t n = 0; n < l.codes.size(); ++n) {
        StreamData& s = streams[n];
        switch (l.codes[n]) {
            case 'S': arguments[n] = corvel::harness::stream_argument(s.elements); break;
            case 'O': arguments[n] = corvel::harness::output_argument(s.elements); break;
            case 'R': arguments[n].kind = brt::ArgumentKind::Reduce; break;
            case 'G':
                arguments[n] = corvel::harness::gather_argument(
                    s.dimensions == 1 ? corvel::harness::gather_1d(s.elements)
                                      : corvel::harness::gather_2d(s.elements, s.xExtent, s.yExtent));
                break;
            default: arguments[n] = corvel::harness::constant_argument(l.constants[n]); break;
        }
    }
    const std::size_t size = l.domainX * l.domainY;
    // A reduction's accumulator starts at 0 and ends as its output element.
    std::uint32_t sum = 0;
    // The runtime gives an empty domain rows of one element.
    const std::size_t rowLength = std::max<std::size_t>(l.domainX, 1);
    const brt::KernelContext context(arguments.data(), arguments.size(), size, rowLength, &sum);
    rule(context, 0, size);
    for (std::size_t n = 0; n < l.codes.size(); ++n)
        if (l.codes[n] == 'R') streams[n].elements.assign(1, sum);
    return streams;
}

inline std::string describe(const Launch& l) {
    std::string text = "domain ";
    text += std::to_string(l.domainX);
    text += 'x';
    text += std::to_string(l.domainY);
    text += ", parameters:";
    for (std::size_t n = 0; n < l.codes.size(); ++n) {
        const char c = l.codes[n];
        text += ' ';
        if (c == 'i') {
            text += std::to_string(static_cast<std::int32_t>(l.constants[n]));
        } else if (c == 'f') {
            text += std::to_string(std::bit_cast<float>(l.constants[n]));
        } else {
            text += c;
            text += '(';
            text += std::to_string(l.streams[n].xExtent);
            text += 'x';
            text += std::to_string(l.streams[n].yExtent);
            text += ')';
        }
    }
    return text;
}

// Elements agree bit for bit; which NaN an operation gives is not defined,
// so any two NaNs agree.
inline bool same_element(ElementType type, std::uint32_t a, std::uint32_t b) {
    if (type == ElementType::Float && std::isnan(std::bit_cast<float>(a)) && std::isnan(std::bit_cast<float>(b)))
        return true;
    return a == b;
}

template <class B>
constexpr bool has_images() {
    if constexpr (std::is_same_v<B, k::Unbound>) {
        return false;
    } else {
        return k::kIsRuleFamily<B::kRule>;
    }
}

}  // namespace corvel::images_test
