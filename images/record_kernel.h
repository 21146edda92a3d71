// Recording a kernel's element rule as one of its pass images: the rule over
// the Record domain is called once with values bound to the image's inputs,
// constants and outputs, as the CPU walker calls it for one element.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <vector>
#include <string>
#include <tuple>
#include <utility>

#include "images/recorder.h"
#include "kernels/kernel.h"
#include "kernels/pass_constants.h"

namespace corvel::record {

// The declarations of a parameter's stream and the values bound to it.
class Parameters {
public:
    Parameters(Image& image, std::string codes, Technique technique)
        : image_(image), codes_(std::move(codes)), constants_(kernels::constant_bindings(codes_, int(technique))) {
        image.declare_constants(static_cast<int>(constants_.size()));
    }

    const std::string& codes() const { return codes_; }

    // The operand of the constant bound to parameter n with this usage.
    std::string constant(int n, brook::ConstUsage usage) const {
        for (std::size_t k = 0; k < constants_.size(); ++k)
            if (constants_[k] == kernels::ConstantBinding{n, usage}) return numbered("cb0[", k) + "]";
        throw std::logic_error("no constant binding for parameter " + std::to_string(n));
    }

    // Inputs (S, G) and outputs (O, R) are numbered in parameter order.
    int resource(int n) const { return count_before(n, "SG"); }
    int output(int n) const { return count_before(n, "OR"); }
    int first_output() const { return static_cast<int>(codes_.find_first_of("OR")); }

    // The element position, column and row, from the exact integer position.
    kernels::PositionOf<Record> position() const {
        const RInt index = RInt::bound("vIndex.x");
        if (image_.technique() == Technique::Plain) return {index, RInt::bound("vIndex.y")};
        const RInt columns = RInt::bound(constant(first_output(), brook::CONST_DOMAIN_MAX) + ".x");
        return {index % columns, index / columns};
    }

    template <char Code, class P>
    auto argument(int n) {
        using V = kernels::detail::Bare<P>;
        if constexpr (Code == 'i') {
            static_assert(std::is_same_v<V, RInt>, "an integer constant is taken as DInt<D>");
            return RInt::bound(constant(n, brook::CONST_VALUE) + ".x");
        } else if constexpr (Code == 'f') {
            static_assert(std::is_same_v<V, RFloat>, "a float constant is taken as DFloat<D>");
            return RFloat::bound(constant(n, brook::CONST_VALUE) + ".x");
        } else if constexpr (Code == 'S') {
            using T = typename StreamType<V>::type;
            image_.declare_resource(resource(n), ElementOf<T>::kName);
            V value = unset_element<V>();
            image_.emit("load", {registers_of(value), numbered("r", std::size_t(resource(n)))});
            return value;
        } else if constexpr (Code == 'G') {
            using T = typename GatherType<V>::type;
            image_.declare_resource(resource(n), ElementOf<T>::kName);
            const std::string extent =
                image_.technique() == Technique::Translated ? constant(n, brook::CONST_DOMAIN_MAX) : "";
            return RGather<T>(resource(n), extent);
        } else {
            static_assert(Code == 'O', "unknown parameter code");
            using T = typename StreamType<V>::type;
            const int o = output(n);
            image_.declare_output(o, ElementOf<T>::kName);
            const std::string reg = numbered("o", std::size_t(o));
            if constexpr (std::is_same_v<V, RPixel>) {
                return RPixel{{RInt::bound(reg + ".x"), RInt::bound(reg + ".y"), RInt::bound(reg + ".z"),
                               RInt::bound(reg + ".w")}};
            } else {
                return V::bound(reg + ".x");
            }
        }
    }

    // The stream element type (Pixel, Int, float) of a recorded value.
    template <class V>
    struct StreamType;
    template <class V>
    using ElementType = typename StreamType<V>::type;

private:
    template <class V>
    struct GatherType;

    int count_before(int n, const char* codes) const {
        int count = 0;
        for (int k = 0; k < n; ++k)
            if (std::string_view(codes).find(codes_[static_cast<std::size_t>(k)]) != std::string_view::npos) ++count;
        return count;
    }

    Image& image_;
    std::string codes_;
    std::vector<kernels::ConstantBinding> constants_;
};

template <>
struct Parameters::StreamType<RPixel> {
    using type = kernels::Pixel;
};
template <>
struct Parameters::StreamType<RInt> {
    using type = corvel::Int;
};
template <>
struct Parameters::StreamType<RFloat> {
    using type = float;
};
template <class T>
struct Parameters::GatherType<RGather<T>> {
    using type = T;
};

// A reduction's partial sum p: the input elements p B to min((p + 1) B,
// count) - 1 added in index order by the rule, B being the block size. The
// input is read by linear index in both techniques; its element count comes
// from its extents (technique 0) or its translation constant (technique 1).
template <class In, class Sum, class Rule>
void record_reduction(Image& image, const Parameters& parameters, Rule rule) {
    image.declare_resource(0, ElementOf<Parameters::ElementType<In>>::kName);
    image.declare_output(0, ElementOf<Parameters::ElementType<Sum>>::kName);
    const RInt block = RInt::bound(parameters.constant(0, brook::CONST_REDUCE_BLOCK) + ".x");
    RInt count = 0;
    if (image.technique() == Technique::Plain) {
        const RInt columns(Unset{}), rows(Unset{});
        image.emit("resinfo", {columns.reg(), rows.reg(), "r0"});
        count = columns * rows;
    } else {
        count = RInt::bound(parameters.constant(0, brook::CONST_DOMAIN_MAX) + ".z");
    }
    const RInt start = RInt::bound("vIndex.x") * block;
    Sum total = Sum::bound("o0.x");
    for_range(start, min(start + block, count), [&](const RInt& i) {
        const In element = unset_element<In>();
        image.emit("fetch", {registers_of(element), "r0", i.reg()});
        rule(element, total);
    });
}

// The image of technique `technique` of the kernel bound by K.
template <class K>
std::string record_image(Technique technique) {
    constexpr auto rule = decltype(K::kRule)::template of<Record>;
    using Params = typename kernels::detail::RuleParams<std::remove_const_t<decltype(rule)>>::type;
    constexpr std::size_t offset = kernels::detail::takes_position<Params>() ? 1 : 0;
    constexpr kernels::Codes codes = K::kCodes;
    static_assert(std::tuple_size_v<Params> == codes.count + offset, "the rule's parameters do not match the kernel's");

    Image image(technique);
    const Recording recording(image);
    Parameters parameters(image, std::string(codes.code, codes.count), technique);
    if constexpr (codes.has('R')) {
        static_assert(std::string_view(codes.code, codes.count) == "SR" && offset == 0,
                      "a reduction takes its input element and its accumulator");
        record_reduction<kernels::detail::Bare<std::tuple_element_t<0, Params>>,
                         kernels::detail::Bare<std::tuple_element_t<1, Params>>>(image, parameters, rule);
    } else {
        [&]<std::size_t... N>(std::index_sequence<N...>) {
            // Braced initialisation binds the parameters in order.
            const auto bind = [&]<std::size_t M>() {
                return parameters.argument<codes.code[M], std::tuple_element_t<M + offset, Params>>(int(M));
            };
            std::tuple<decltype(bind.template operator()<N>())...> arguments{bind.template operator()<N>()...};
            if constexpr (offset == 1) {
                rule(parameters.position(), std::get<N>(arguments)...);
            } else {
                rule(std::get<N>(arguments)...);
            }
        }(std::make_index_sequence<codes.count>{});
    }
    return image.text();
}

}  // namespace corvel::record
