// Binding a kernel of the table to its element rule.
//
// The rule is a function template over a value domain D (see
// kernels/element_types.h), named to the binding by a rule family: a struct
// whose `of<D>` is the rule over D.
//
//   template <class D>
//   void box_blur_x(DPosition<D> at, DGather<D, Pixel> image, DPixel<D>& out, DInt<D> width,
//                   DInt<D> height, DInt<D> radius);
//   CORVEL_RULE_FAMILY(BoxBlurX, box_blur_x);  // struct BoxBlurX { template <class D> of = &box_blur_x<D>; }
//   inline constexpr Kernel<KernelId::Glow_Kernel_Blur_X, BoxBlurX{}> Glow_Kernel_Blur_X{};
//
// rule<Compute> is the CPU rule; the image generator records the same
// template as the kernel's two pass images. A binding may also name a plain
// CPU function instead of a family (`&rule`): such a kernel has no images
// and runs on its CPU body alone.
//
// The rule computes one output element from its parameters in the kernel's
// parameter order (an optional leading position is the element's own):
//   S  T or const T&   the element of the streamed input at this position
//   G  DGather<D, T>   the whole input, read at any coordinates
//   O  T&              the output element, holding its current content
//   R  T&              the reduction's accumulator
//   i  DInt<D>         f  DFloat<D>
// From the binding come the CPU body, which walks the elements the runtime
// hands it, and the launcher, called with the streams and constants in
// parameter order. Kernels that share a rule and codes share one CPU body.
//
// A binding may name a row body as well: a CPU body written for whole rows
// (or runs of elements) that computes exactly what the rule computes, only
// faster. The launcher then runs the row body; the rule stays its reference:
//
//   inline constexpr Kernel<KernelId::X, Family{}, &rows_of_rule> X{};
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kernels/element_types.h"
#include "kernels/kernel_registry.h"
#include "kernels/kernel_table.h"
#include "runtime/brook.h"
#include "runtime/kernel_context.h"

namespace corvel::kernels {

// A kernel's parameter codes as a compile-time value.
struct Codes {
    char code[16];
    std::size_t count;

    constexpr explicit Codes(std::string_view text) : code{}, count(0) {
        for (char ch : text)
            if (ch != ' ') code[count++] = ch;
    }
    constexpr bool has(char c) const {
        for (std::size_t n = 0; n < count; ++n)
            if (code[n] == c) return true;
        return false;
    }
};

constexpr Codes codes_of(KernelId id) { return Codes(kernel_info(id).codes); }

namespace detail {

template <class P>
using Bare = std::remove_cvref_t<P>;

template <class P>
inline constexpr bool kIsConstRefOrValue =
    !std::is_lvalue_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>;

template <class P>
inline constexpr bool kIsMutableRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <class T>
T load_element(const std::byte* base, std::size_t i) {
    T value;
    std::memcpy(&value, base + i * sizeof(T), sizeof(T));
    return value;
}

template <class T>
void store_element(std::byte* base, std::size_t i, const T& value) {
    std::memcpy(base + i * sizeof(T), &value, sizeof(T));
}

// What rule parameter P receives for parameter code Code.
template <char Code, class P>
struct Slot;

// A slot fetches its argument once per run; take(i) gives the rule's value
// for element i and put(i, value) stores what the rule left in an output.
// Element values are the loop's locals, not the slot's, so a simple rule's
// loop has no store but its outputs' and can vectorise.
template <class P>
struct Slot<'S', P> {
    using T = Bare<P>;
    static_assert(StreamElement<T> && kIsConstRefOrValue<P>, "a streamed input is taken as T or const T&");
    using Value = T;
    const std::byte* base = nullptr;
    void fetch(const brt::KernelContext& c, std::size_t n, std::size_t) { base = c.argument(n).elements; }
    T take(std::size_t i) const { return load_element<T>(base, i); }
    void put(std::size_t, const T&) const {}
    void finish() {}
};

template <class P>
struct Slot<'O', P> {
    using T = Bare<P>;
    static_assert(StreamElement<T> && kIsMutableRef<P>, "an output is taken as T&");
    using Value = T;
    std::byte* base = nullptr;
    void fetch(const brt::KernelContext& c, std::size_t n, std::size_t) { base = c.argument(n).elements; }
    T take(std::size_t i) const { return load_element<T>(base, i); }
    void put(std::size_t i, const T& value) const { store_element(base, i, value); }
    void finish() {}
};

template <class P>
struct Slot<'R', P> {
    using T = Bare<P>;
    static_assert((std::is_same_v<T, Int> || std::is_same_v<T, float>) && kIsMutableRef<P>,
                  "a reduction output is taken as Int& or float&");
    using Value = T&;
    std::byte* accumulator = nullptr;
    T value{};
    void fetch(const brt::KernelContext& c, std::size_t, std::size_t first) {
        accumulator = static_cast<std::byte*>(c.accumulator(first));
        value = load_element<T>(accumulator, 0);
    }
    T& take(std::size_t) { return value; }
    void put(std::size_t, const T&) const {}
    void finish() { store_element(accumulator, 0, value); }
};

template <class>
inline constexpr bool kIsGather = false;
template <class T>
inline constexpr bool kIsGather<Gather<T>> = true;

template <class P>
struct Slot<'G', P> {
    using G = Bare<P>;
    static_assert(kIsGather<G> && kIsConstRefOrValue<P>, "a gather input is taken as Gather<T>");
    using Value = const G&;
    G gather{brt::GatherRecord{}};
    void fetch(const brt::KernelContext& c, std::size_t n, std::size_t) { gather = G(c.argument(n).gather); }
    const G& take(std::size_t) const { return gather; }
    void put(std::size_t, const G&) const {}
    void finish() {}
};

template <char Code, class T>
struct ConstantSlot {
    using Value = T;
    T value{};
    void fetch(const brt::KernelContext& c, std::size_t n, std::size_t) {
        value = load_element<T>(static_cast<const std::byte*>(c.argument(n).constant), 0);
    }
    T take(std::size_t) const { return value; }
    void put(std::size_t, const T&) const {}
    void finish() {}
};

template <class P>
struct Slot<'i', P> : ConstantSlot<'i', Int> {
    static_assert(std::is_same_v<Bare<P>, Int> && kIsConstRefOrValue<P>, "an integer constant is taken as Int");
};

template <class P>
struct Slot<'f', P> : ConstantSlot<'f', float> {
    static_assert(std::is_same_v<Bare<P>, float> && kIsConstRefOrValue<P>, "a float constant is taken as float");
};

using CpuBodyFn = brook::CpuBody;

template <class F>
struct RuleParams;
template <class... A>
struct RuleParams<void (*)(A...)> {
    using type = std::tuple<A...>;
};
template <class... A>
struct RuleParams<void (*)(A...) noexcept> {
    using type = std::tuple<A...>;
};

template <class>
inline constexpr bool kIsPosition = false;
template <class D>
inline constexpr bool kIsPosition<PositionOf<D>> = true;

template <class Params>
constexpr bool takes_position() {
    if constexpr (std::tuple_size_v<Params> == 0) {
        return false;
    } else {
        return kIsPosition<Bare<std::tuple_element_t<0, Params>>>;
    }
}

}  // namespace detail

namespace detail {

// The elements of a run of output elements [first, end) grouped by row.
struct RowSpan {
    std::size_t row, begin, end;  // columns [begin, end) of `row`
};
template <class F>
void for_each_row(const brt::KernelContext& context, std::size_t first, std::size_t end, F&& f) {
    const std::size_t rowLength = context.rowLength();
    for (std::size_t i = first; i < end;) {
        const std::size_t row = i / rowLength;
        const std::size_t rowEnd = std::min(end, (row + 1) * rowLength);
        f(RowSpan{row, i - row * rowLength, rowEnd - row * rowLength});
        i = rowEnd;
    }
}

template <auto Rule, class Params, std::size_t Offset, class Seq, char... Code>
struct Walker;

template <auto Rule, class Params, std::size_t Offset, std::size_t... N, char... Code>
struct Walker<Rule, Params, Offset, std::index_sequence<N...>, Code...> {
    using Slots = std::tuple<Slot<Code, std::tuple_element_t<N + Offset, Params>>...>;
    using Values = std::tuple<typename std::tuple_element_t<N, Slots>::Value...>;

    [[gnu::always_inline]] static void element(Slots& slots, std::size_t i) {
        Values values{std::get<N>(slots).take(i)...};
        Rule(std::get<N>(values)...);
        (std::get<N>(slots).put(i, std::get<N>(values)), ...);
    }
    [[gnu::always_inline]] static void element(Slots& slots, std::size_t i, Int x, Int y) {
        Values values{std::get<N>(slots).take(i)...};
        Rule(Position{x, y}, std::get<N>(values)...);
        (std::get<N>(slots).put(i, std::get<N>(values)), ...);
    }

    // The domain is [0, domainSize): the run is cut there once, and a rule of
    // its position is walked row by row, so the inner loop only counts x.
    static void run(const brt::KernelContext& context, std::size_t first, std::size_t end) {
        Slots slots;
        (std::get<N>(slots).fetch(context, N, first), ...);
        end = std::min(end, context.domainSize());
        if constexpr (Offset == 1) {
            for_each_row(context, first, end, [&](RowSpan span) {
                const Int y = coordinate(span.row);
                std::size_t i = span.row * context.rowLength() + span.begin;
                for (std::size_t x = span.begin; x < span.end; ++x, ++i) element(slots, i, coordinate(x), y);
            });
        } else {
            for (std::size_t i = first; i < end; ++i) element(slots, i);
        }
        (std::get<N>(slots).finish(), ...);
    }

};

template <auto Rule, Codes C, std::size_t... N>
constexpr CpuBodyFn walker_for(std::index_sequence<N...>) {
    using Params = typename RuleParams<decltype(Rule)>::type;
    constexpr std::size_t offset = takes_position<Params>() ? 1 : 0;
    static_assert(std::tuple_size_v<Params> == C.count + offset, "the rule's parameters do not match the kernel's");
    return &Walker<Rule, Params, offset, std::index_sequence<N...>, C.code[N]...>::run;
}

}  // namespace detail

// The CPU body of a rule: for every element of [first, end) inside the
// domain, load the streamed inputs and the current outputs, apply the rule,
// store the outputs.
template <auto Rule, Codes C>
inline constexpr detail::CpuBodyFn cpu_body = detail::walker_for<Rule, C>(std::make_index_sequence<C.count>{});

// What a row body reads of its launch, by parameter index.
template <class T>
T constant_argument(const brt::KernelContext& context, std::size_t n) {
    return detail::load_element<T>(static_cast<const std::byte*>(context.argument(n).constant), 0);
}
template <StreamElement T>
Gather<T> gather_argument(const brt::KernelContext& context, std::size_t n) {
    return Gather<T>(context.argument(n).gather);
}
// Element i of the streamed input or output n.
template <StreamElement T>
T streamed_element(const brt::KernelContext& context, std::size_t n, std::size_t i) {
    return detail::load_element<T>(context.argument(n).elements, i);
}
template <StreamElement T>
void store_output(const brt::KernelContext& context, std::size_t n, std::size_t i, const T& value) {
    detail::store_element(context.argument(n).elements, i, value);
}

namespace detail {

// The end of the run [first, end) cut off at the end of the domain.
inline std::size_t domain_end(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    while (first < end) {
        const std::size_t middle = first + (end - first) / 2;
        if (context.inDomain(middle)) {
            first = middle + 1;
        } else {
            end = middle;
        }
    }
    return first;
}

// Whether an output of the launch is also one of its inputs: then a range
// part written cannot be computed again from its inputs.
inline bool outputs_feed_inputs(const brt::KernelContext& context) {
    for (std::size_t o = 0; o < context.argumentCount(); ++o) {
        const brt::Argument& out = context.argument(o);
        if (out.kind != brt::ArgumentKind::Output) continue;
        for (std::size_t n = 0; n < context.argumentCount(); ++n) {
            const brt::Argument& in = context.argument(n);
            if ((in.kind == brt::ArgumentKind::Stream && in.elements == out.elements) ||
                (in.kind == brt::ArgumentKind::Gather && in.gather.data == out.elements))
                return true;
        }
    }
    return false;
}

// A row body that runs short of memory for its scratch has its range
// computed again by the plain walk of the rule, which allocates nothing: a
// launch's tasks then cannot fail once they have started writing, which a
// launch that writes the host's memory directly relies on. Done where the
// rule sets every output without reading it and no output is an input, so
// that the elements the row body had written come out the same.
template <KernelId Id, CpuBodyFn RowBody, CpuBodyFn RuleBody>
void row_body_or_rule(const brt::KernelContext& context, std::size_t first, std::size_t end) {
    try {
        RowBody(context, first, end);
    } catch (const std::bad_alloc&) {
        if (!kernel_entry(Id).descriptor.overwritesOutputs() || outputs_feed_inputs(context)) throw;
        RuleBody(context, first, end);
    }
}

}  // namespace detail

// The rule family of a function template whose only template parameter is
// the domain: CORVEL_RULE_FAMILY(ScreenBlend, screen_blend).
#define CORVEL_RULE_FAMILY(family, rule) \
    struct family {                      \
        template <class D>               \
        static constexpr auto of = &rule<D>; \
    }

// Whether a binding names a rule family (recorded into images) or a plain
// CPU function.
template <auto Rule>
inline constexpr bool kIsRuleFamily = !std::is_pointer_v<decltype(Rule)>;

// The CPU rule of a binding.
template <auto Rule>
constexpr auto cpu_rule() {
    if constexpr (kIsRuleFamily<Rule>) {
        return decltype(Rule)::template of<Compute>;
    } else {
        return Rule;
    }
}

// The launcher of kernel Id, running Rule on the CPU, or RowBody when given.
template <KernelId Id, auto Rule, detail::CpuBodyFn RowBody = cpu_body<cpu_rule<Rule>(), codes_of(Id)>>
class Kernel {
public:
    static constexpr KernelId kId = Id;
    static constexpr Codes kCodes = codes_of(Id);
    static constexpr bool kReduction = kCodes.has('R');
    // The rule as bound: a family, or a plain CPU function.
    static constexpr auto kRule = Rule;
    // The plain walk of the rule, and the body the launcher installs.
    static constexpr detail::CpuBodyFn kRuleBody = cpu_body<cpu_rule<Rule>(), kCodes>;
    // (Compared as template arguments: a sanitizer build does not take a
    // comparison of function addresses as a constant expression.)
    static constexpr bool kHasRowBody =
        !std::is_same_v<std::integral_constant<detail::CpuBodyFn, RowBody>,
                        std::integral_constant<detail::CpuBodyFn, kRuleBody>>;
    static constexpr detail::CpuBodyFn kBody =
        kHasRowBody && !kReduction ? &detail::row_body_or_rule<Id, RowBody, kRuleBody> : RowBody;

    // Streams are passed as handles (anything with getImplObject()), constants
    // as Int (or int) and float values, all in parameter order.
    template <class... A>
    void operator()(A&&... args) const {
        static_assert(sizeof...(A) == kCodes.count, "wrong number of kernel arguments");
        KernelEntry& entry = kernel_entry(Id);
        if (entry.table[2] == nullptr) {
            entry.table[1] = &entry.descriptor;
            entry.table[2] = const_cast<char*>("cpu");
            entry.table[3] = reinterpret_cast<void*>(kBody);
        }
        brook::Kernel kernel(entry.table, kReduction ? brook::KERNEL_REDUCE : brook::KERNEL_MAP);
        // Destroyed in reverse order of creation, before the kernel object.
        std::array<std::unique_ptr<brook::ConstData>, kCodes.count> constants;
        [&]<std::size_t... N>(std::index_sequence<N...>) {
            (push<kCodes.code[N]>(kernel, constants[N], std::forward<A>(args)), ...);
        }(std::index_sequence_for<A...>{});
        brook::ArgumentInfo info = entry.pendingArguments;
        kernel.run(&info);
        ::operator delete(entry.pendingArguments.first);
        ::operator delete(entry.pendingArguments.second);
        entry.pendingArguments = {nullptr, nullptr};
    }

private:
    template <char Code, class A>
    static void push(brook::Kernel& kernel, std::unique_ptr<brook::ConstData>& constant, A&& arg) {
        if constexpr (Code == 'S') {
            kernel.PushStream(arg.getImplObject());
        } else if constexpr (Code == 'G') {
            kernel.PushGatherStream(arg.getImplObject());
        } else if constexpr (Code == 'O') {
            kernel.PushOutput(arg.getImplObject());
        } else if constexpr (Code == 'R') {
            kernel.PushReduceStream(arg.getImplObject());
        } else if constexpr (Code == 'i') {
            static_assert(std::is_same_v<detail::Bare<A>, Int> || std::is_same_v<detail::Bare<A>, int>,
                          "an integer constant is passed as Int or int");
            std::int32_t value = Int(arg).value();
            constant = std::make_unique<brook::ConstData>(&value, brook::BR_FORMAT_INT_1, nullptr, 1);
            kernel.PushConstant(constant->getImplObject());
        } else {
            static_assert(Code == 'f', "unknown parameter code");
            static_assert(std::is_same_v<detail::Bare<A>, float>, "a float constant is passed as float");
            float value = arg;
            constant = std::make_unique<brook::ConstData>(&value, brook::BR_FORMAT_FLOAT_1, nullptr, 1);
            kernel.PushConstant(constant->getImplObject());
        }
    }
};

}  // namespace corvel::kernels
