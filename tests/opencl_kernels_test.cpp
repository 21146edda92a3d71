// Every kernel's pass images, both techniques, run by the OpenCL device
// against the kernel's CPU rule on random launches (tests/images/
// random_launch.h: random extents, empty and one-row streams, gathers past
// every edge, constants at the edges of the arithmetic rules); and an image
// with one instruction changed computes something else.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "device_support.h"
#include "tests/images/random_launch.h"

namespace {

namespace k = corvel::kernels;
using namespace corvel::images_test;

// Launches kernels through the brook runtime and compares every output element with the CPU rule
// run on the same random launch. A Launch holds parameter codes, with streams and constants at
// matching indexes; run_launch walks the codes once to bind arguments in parameter order, runs the
// kernel and reads the streams back. The technique is runtime state outside run_launch, so
// brt::setTechnique has to come first. The ImageProgram passed along supplies just the element
// types, while the image that runs comes from the descriptor. A last test edits one instruction to
// show that the results really depend on the image text.
brook::BRformat format_of(ElementType type) {
    switch (type) {
        case ElementType::Uchar4: return brook::BR_FORMAT_UCHAR_4;
        case ElementType::Int: return brook::BR_FORMAT_INT_1;
        case ElementType::Float: break;
    }
    return brook::BR_FORMAT_FLOAT_1;
}

// The launch run by the runtime on its device, with the kernel's descriptor
// (or `descriptor`) and CPU body; the streams' contents after it, by parameter.
std::vector<StreamData> run_launch(const brook::KernelDesc& descriptor, brook::CpuBody body, const ImageProgram& image,
                                   const Launch& l) {
    // Pairs of a backend name and its code, closed by two nulls: the descriptor for "cal", the CPU
    // body for "cpu". The casts are needed because the table holds plain void pointers.
    void* table[6] = {const_cast<char*>("cal"), const_cast<brook::KernelDesc*>(&descriptor),
                      const_cast<char*>("cpu"), reinterpret_cast<void*>(body), nullptr, nullptr};
    const bool reduction = l.codes.find('R') != std::string::npos;
    // Indexed by parameter, so the entries of constants stay null; the loop that reads the streams
    // back relies on this.
    std::vector<std::unique_ptr<brook::StreamData>> handles(l.codes.size());
    // Keeps the constants alive until the kernel has run, since the kernel is given pointers to
    // their implementation objects.
    std::vector<std::unique_ptr<brook::ConstData>> constants;
    brook::Kernel kernel(table, reduction ? brook::KERNEL_REDUCE : brook::KERNEL_MAP);
    // The image numbers its resources and outputs separately, unlike the parameters. For codes
    // "SfGO", parameters 0 and 2 take resources 0 and 1, and parameter 3 takes output 0.
    std::size_t resource = 0, output = 0;
    for (std::size_t n = 0; n < l.codes.size(); ++n) {
        const char code = l.codes[n];
        if (code == 'i' || code == 'f') {
            constants.push_back(std::make_unique<brook::ConstData>(
                &l.constants[n], code == 'f' ? brook::BR_FORMAT_FLOAT_1 : brook::BR_FORMAT_INT_1, nullptr, 1));
            kernel.PushConstant(constants.back()->getImplObject());
            continue;
        }
        const StreamData& s = l.streams[n];
        const ElementType type = code == 'S' || code == 'G' ? image.resources().at(resource++).type
                                                            : image.outputs().at(output++);
        const unsigned extents[2] = {static_cast<unsigned>(s.xExtent), static_cast<unsigned>(s.yExtent)};
        const brook::BRformat format = format_of(type);
        handles[n] = std::make_unique<brook::StreamData>(brook::SystemRT::getInstance()->createStreamImpl(
            static_cast<unsigned>(s.dimensions), extents, &format, 1));
        // Fills the stream from host memory, outputs included; the write after the run copies in
        // the other direction.
        handles[n]->read(s.elements.data(), nullptr);
        brook::StreamImpl* impl = handles[n]->getImplObject();
        switch (code) {
            case 'S': kernel.PushStream(impl); break;
            case 'G': kernel.PushGatherStream(impl); break;
            case 'O': kernel.PushOutput(impl); break;
            default: kernel.PushReduceStream(impl); break;
        }
    }
    brook::ArgumentInfo info{nullptr, nullptr};
    kernel.run(&info);
    std::vector<StreamData> streams = l.streams;
    // Reads back inputs as well as outputs, so the result has an entry for each parameter.
    // Constants have no handle, and empty streams have nothing to copy.
    for (std::size_t n = 0; n < l.codes.size(); ++n)
        if (handles[n] && !streams[n].elements.empty()) handles[n]->write(streams[n].elements.data(), nullptr);
    return streams;
}

// Unbound is sorted out first, in a constexpr branch, so that B::kRule is not looked up on it.
template <class B>
constexpr bool has_rule() {
    if constexpr (std::is_same_v<B, k::Unbound>) {
        return false;
    } else {
        return k::kIsRuleFamily<B::kRule>;
    }
}

class DeviceKernels : public corvel::testing::OnOpenClDevice {};

TEST_F(DeviceKernels, EveryKernelInBothTechniquesComputesItsCpuRule) {
    // Counted so that a kernel without a rule, which the constexpr test below passes over
    // silently, makes the final comparison with kKernelCount fail.
    int kernels = 0;
    corvel::effects::bindings::for_each_binding([&](k::KernelId id, const auto& binding) {
        using B = std::remove_cvref_t<decltype(binding)>;
        if constexpr (has_rule<B>()) {
            ++kernels;
            const std::string name(k::kernel_info(id).name);
            const brook::KernelDesc& descriptor = k::kernel_entry(id).descriptor;
            // Seeded from the kernel's id, so a kernel's launches do not depend on which others
            // ran before it. Both techniques draw from the one sequence and thus see different
            // launches.
            Draw draw(static_cast<std::uint32_t>(id) * 104729u + 3u);
            for (int technique = 0; technique < 2; ++technique) {
                brt::setTechnique(technique);
                const ImageProgram image(descriptor.techniques()[technique].passes()[0].imageText());
                for (int round = 0; round < 12; ++round) {
                    Launch l = random_launch(id, image, draw);
                    // Now and then the reduction's input, parameter 0, is replaced by an empty
                    // stream and the domain is emptied to match.
                    if (B::kReduction && draw.one_in(6)) {
                        l.domainX = l.domainY = 0;
                        l.streams[0] = StreamData{2, 0, 0, {}};
                    }
                    const std::vector<StreamData> expected = run_rule(B::kRuleBody, l);
                    const std::vector<StreamData> actual = run_launch(descriptor, B::kRuleBody, image, l);
                    std::size_t output = 0;
                    for (std::size_t n = 0; n < l.codes.size(); ++n) {
                        // Only outputs and reduction results are compared. The counter advances on
                        // these alone, which keeps it in step with the image's list of outputs.
                        if (l.codes[n] != 'O' && l.codes[n] != 'R') continue;
                        const ElementType type = image.outputs().at(output++);
                        // A failed assertion returns from this lambda, which ends the current
                        // kernel but not the test: the remaining bindings are still visited.
                        for (std::size_t i = 0; i < expected[n].count(); ++i)
                            ASSERT_PRED3(same_element, type, actual[n].elements[i], expected[n].elements[i])
                                << name << ", technique " << technique << ", output parameter " << n
                                << ", element " << i << ", " << describe(l);
                    }
                }
            }
        }
    });
    EXPECT_EQ(kernels, static_cast<int>(k::kKernelCount));
}

// One instruction of a real image changed: the device computes what the
// changed image says, not what the kernel's CPU rule does.
TEST_F(DeviceKernels, AnImageWithOneInstructionChangedComputesSomethingElse) {
    const k::KernelId id = k::KernelId::Dreamy_Kernel_Blend;
    brook::CpuBody rule = nullptr;
    // The rule belongs to the binding's type, while the id is a run-time value, so all bindings
    // are visited to find the one that matches.
    corvel::effects::bindings::for_each_binding([&](k::KernelId each, const auto& binding) {
        using B = std::remove_cvref_t<decltype(binding)>;
        if constexpr (has_rule<B>()) {
            if (each == id) rule = B::kRuleBody;
        }
    });
    ASSERT_NE(rule, nullptr);
    const brook::KernelDesc& descriptor = k::kernel_entry(id).descriptor;
    std::string changed[2];
    for (int t = 0; t < 2; ++t) {
        changed[t] = descriptor.techniques()[t].passes()[0].imageText();
        // The leading newline and trailing space match the whole mnemonic at the start of a line,
        // not the tail of a longer one. The replacement starts at at + 1 to keep the newline, and
        // changes just the first occurrence.
        const std::size_t at = changed[t].find("\nimul ");
        ASSERT_NE(at, std::string::npos) << changed[t];
        changed[t].replace(at + 1, 4, "iadd");
    }
    const brook::KernelDesc mutated = k::make_descriptor(k::kernel_info(id), changed[0].c_str(), changed[1].c_str());
    Draw draw(99);
    for (int technique = 0; technique < 2; ++technique) {
        brt::setTechnique(technique);
        const ImageProgram image(changed[technique]);
        Launch l = random_launch(id, image, draw);
        // Replaces the random streams by three of equal, nonempty size, 16 by 8 as the domain
        // below. On an empty output the two images could not differ.
        for (std::size_t n : {0u, 1u, 2u}) l.streams[n] = draw.stream(2, 16, 8, ElementType::Uchar4);
        l.domainX = 16;
        l.domainY = 8;
        const std::vector<StreamData> expected = run_rule(rule, l);
        // The control: the unchanged descriptor must still match the rule, so that the mismatch
        // required next is due to the edited instruction. Passing the changed image here matters
        // little, as it is asked only for element types, which the edit leaves alone.
        EXPECT_EQ(run_launch(descriptor, rule, image, l)[2].elements, expected[2].elements) << technique;
        EXPECT_NE(run_launch(mutated, rule, image, l)[2].elements, expected[2].elements) << technique;
    }
}

}  // namespace
