// Every kernel's pass images, both techniques, run by the reference
// evaluator of the image dialect against the kernel's CPU rule on random
// launches: random streams of random extents (empty and one-row streams
// among them, gathers reaching past every edge) and constants drawn by
// parameter code, edges of the arithmetic rules included.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "images/kernel_bindings.h"
#include "kernels/kernel_registry.h"
#include "kernels/pass_constants.h"
#include "tests/body_harness.h"
#include "tests/images/image_interpreter.h"
#include "tests/images/random_launch.h"

namespace {

namespace k = corvel::kernels;
using namespace corvel::images_test;

// A reduction's image computes partial sums of `block` elements each; they
// are added as integers, which wrap, or, for a float sum, the block is the
// whole input and its one partial sum is the result.
std::vector<StreamData> run_reduction(const ImageProgram& image, int technique, const Launch& l, std::size_t block) {
    // A working copy; the launch points into it, so it must not be resized before the image has
    // run.
    std::vector<StreamData> streams = l.streams;
    const StreamData& input = streams[0];
    // Rounds up: 10 elements in blocks of 4 make 3 partial sums, the last over 2 elements. An
    // empty input makes none. The block must not be zero.
    const std::size_t partials = (input.count() + block - 1) / block;
    // Starts from a nonzero filler, so a partial sum the image fails to write disturbs the total
    // instead of passing as zero.
    StreamData sums{1, partials, 1, std::vector<std::uint32_t>(partials, 0xDEADBEEFu)};
    ImageLaunch launch;
    launch.technique = technique;
    launch.reduction = true;
    launch.domainX = partials;
    launch.domainY = 1;
    launch.resources = {&input};
    launch.outputs = {&sums};
    // Constants are pushed in the order in which constant_bindings lists them, with one entry for
    // each binding, even where the value is zero.
    for (const k::ConstantBinding& c : k::constant_bindings(l.codes, technique)) {
        // Parameter 0 is the reduction's input; any other refers to the partial sums, which stand
        // in for the one-element result here.
        const StreamData& s = c.parameter == 0 ? input : sums;
        if (c.usage == brook::CONST_REDUCE_BLOCK) {
            launch.constants.push_back({static_cast<std::uint32_t>(block), 0, 0, 0});
        } else if (c.usage == brook::CONST_DOMAIN_MAX) {
            launch.constants.push_back({static_cast<std::uint32_t>(s.xExtent), static_cast<std::uint32_t>(s.yExtent),
                                        static_cast<std::uint32_t>(s.count()), 0});
        } else {
            launch.constants.push_back({0, 0, 0, 0});
        }
    }
    image.run(launch);
    std::uint32_t total = 0;
    // Unsigned addition wraps as the integer rule needs. For a float sum there is at most one
    // partial, and 0 + p leaves its bits as they are; with none, the total 0 is also the pattern
    // of 0.0f.
    for (std::uint32_t p : sums.elements) total += p;
    streams[1].elements.assign(1, total);
    return streams;
}

// The outputs of the image on the launch, by parameter.
std::vector<StreamData> run_image(const ImageProgram& image, int technique, const Launch& l) {
    std::vector<StreamData> streams = l.streams;
    ImageLaunch launch;
    launch.technique = technique;
    launch.domainX = l.domainX;
    launch.domainY = l.domainY;
    // Collects resources and outputs in parameter order. The pointers stay valid because streams
    // is not resized afterwards.
    for (std::size_t n = 0; n < l.codes.size(); ++n) {
        if (l.codes[n] == 'S' || l.codes[n] == 'G') launch.resources.push_back(&streams[n]);
        if (l.codes[n] == 'O') launch.outputs.push_back(&streams[n]);
    }
    for (const k::ConstantBinding& c : k::constant_bindings(l.codes, technique)) {
        const StreamData& s = streams[static_cast<std::size_t>(c.parameter)];
        switch (c.usage) {
            // The constant's raw 32 bits go into the first component, whether it is an int or a
            // float.
            case brook::CONST_VALUE: launch.constants.push_back({l.constants[c.parameter], 0, 0, 0}); break;
            case brook::CONST_DOMAIN_MIN: launch.constants.push_back({0, 0, 0, 0}); break;
            // An empty stream reports 0 for its y extent even if the stored one is not 0; the x
            // extent is passed as it stands and the element count goes third.
            case brook::CONST_DOMAIN_MAX:
                launch.constants.push_back({static_cast<std::uint32_t>(s.xExtent),
                                            static_cast<std::uint32_t>(s.count() == 0 ? 0 : s.yExtent),
                                            static_cast<std::uint32_t>(s.count()), 0});
                break;
            // A map has no block, but the entry is still pushed so that the constants after it
            // keep their places.
            case brook::CONST_REDUCE_BLOCK: launch.constants.push_back({0, 0, 0, 0}); break;
        }
    }
    image.run(launch);
    return streams;
}

// Draws 100 launches for each technique from one sequence seeded by the kernel's id, so a failure
// can be repeated without depending on the other kernels. The image is parsed once per technique
// and reused for its launches.
template <class B>
void expect_images_compute_the_rule(k::KernelId id, const B&) {
    const std::string name(k::kernel_info(id).name);
    const auto& techniques = k::kernel_entry(id).descriptor.techniques();
    Draw draw(static_cast<std::uint32_t>(id) * 7919u + 1u);
    for (int technique = 0; technique < 2; ++technique) {
        const ImageProgram image(techniques[technique].passes()[0].imageText());
        for (int round = 0; round < 100; ++round) {
            Launch l = random_launch(id, image, draw);
            // Makes sure that empty reductions occur: input and domain are emptied together, so
            // the image and the rule see the same launch.
            if (B::kReduction && draw.one_in(8)) {
                l.domainX = l.domainY = 0;
                l.streams[0] = StreamData{2, 0, 0, {}};
            }
            const std::vector<StreamData> expected = run_rule(B::kRuleBody, l);
            std::vector<StreamData> actual;
            try {
                if constexpr (B::kReduction) {
                    // At least 1 even for an empty input, because the count becomes the block size
                    // or the bound for drawing one, and run_reduction divides by the block.
                    const std::size_t count = std::max<std::size_t>(l.streams[0].count(), 1);
                    // Float addition depends on the order of the terms, so a float sum is done as
                    // one block over the whole input. Integer sums wrap to the same total however
                    // they are split, which allows a random block size.
                    const bool floatSum = image.outputs().at(0) == ElementType::Float;
                    actual = run_reduction(image, technique, l, floatSum ? count : 1 + draw.below(count));
                } else {
                    actual = run_image(image, technique, l);
                }
            } catch (const std::runtime_error& e) {
                // An evaluator error becomes a test failure that names the launch. FAIL returns
                // from this function, so the kernel's remaining launches are skipped, while the
                // caller goes on to the next kernel.
                FAIL() << name << ", technique " << technique << ": " << e.what() << ", " << describe(l);
            }
            int output = 0;
            for (std::size_t n = 0; n < l.codes.size(); ++n) {
                if (l.codes[n] != 'O' && l.codes[n] != 'R') continue;
                const ElementType type = image.outputs().at(static_cast<std::size_t>(output++));
                // Bounded by the rule's element count, so an empty output passes without any
                // comparison.
                for (std::size_t i = 0; i < expected[n].count(); ++i)
                    ASSERT_PRED3(same_element, type, actual[n].elements[i], expected[n].elements[i])
                        << name << ", technique " << technique << ", output parameter " << n << ", element " << i
                        << ", " << describe(l);
            }
        }
    }
}

// Guards the test that follows, which passes over bindings without images; here such a binding is
// a failure.
TEST(PassImages, EveryKernelCarriesBothImages) {
    corvel::effects::bindings::for_each_binding([](k::KernelId id, const auto& binding) {
        using B = std::remove_cvref_t<decltype(binding)>;
        EXPECT_TRUE(has_images<B>()) << k::kernel_info(id).name << " is not bound to a rule family";
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the text begins with the header line.
        for (const brook::Technique& t : k::kernel_entry(id).descriptor.techniques())
            EXPECT_EQ(t.passes()[0].imageText().rfind("il_ps_2_0\n", 0), 0u) << k::kernel_info(id).name;
    });
}

TEST(PassImages, BothTechniquesComputeTheCpuRule) {
    corvel::effects::bindings::for_each_binding([](k::KernelId id, const auto& binding) {
        using B = std::remove_cvref_t<decltype(binding)>;
        // The check is made at compile time because the function called uses B::kReduction and
        // B::kRuleBody, and must not be instantiated for a binding without images.
        if constexpr (has_images<B>()) {
            expect_images_compute_the_rule(id, binding);
        }
    });
}

}  // namespace
