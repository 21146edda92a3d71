// Every kernel's descriptor as the loaded library holds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/kernel_registry.h"
#include "kernels/pass_images.h"
#include "kernels/kernel_table.h"

namespace {

using namespace corvel::kernels;
using brook::Binding;
using brook::BindingKind;

Binding C(int parameter, int usage) { return {BindingKind::Constant, parameter, usage}; }
Binding In(int parameter, int access) { return {BindingKind::Input, parameter, access}; }
Binding Out(int parameter) { return {BindingKind::Output, parameter, 1}; }

TEST(Descriptors, AllKernelsInTableOrderWithTheirPassNames) {
    ASSERT_EQ(kKernelCount, 112u);
    EXPECT_EQ(kernel_info(KernelId::Abstractionism_YUVtoRGB).name, "Abstractionism_YUVtoRGB");
    EXPECT_EQ(kKernelTable[111].name, "Woorcut_Kernel_Minus_YUV");
    for (std::size_t k = 0; k < kKernelCount; ++k) {
        const std::string name(kKernelTable[k].name);
        const brook::KernelDesc& d = kernel_entry(static_cast<KernelId>(k)).descriptor;
        ASSERT_EQ(d.techniques().size(), 2u) << name;
        for (int t = 0; t < 2; ++t) {
            const brook::Technique& technique = d.techniques()[t];
            EXPECT_EQ(technique.translatesAddresses(), t == 1) << name;
            ASSERT_EQ(technique.passes().size(), 1u) << name;
            EXPECT_EQ(technique.passes()[0].name(), "__" + name + "_cal_desc_tech" + std::to_string(t) + "_pass0 ");
            // Technique 0 carries the plain image, technique 1 the translated one.
            const PassImages& images = kPassImages[k];
            EXPECT_EQ(technique.passes()[0].imageText(), t == 0 ? images.plain : images.translated) << name;
        }
        EXPECT_STREQ(static_cast<const char*>(kernel_entry(static_cast<KernelId>(k)).table[0]), "cal");
    }
}

struct BindingCase {
    KernelId id;
    std::vector<Binding> plain;
    std::vector<Binding> translated;
};

TEST(Descriptors, BindingsFollowTheParameterKinds) {
    const BindingCase cases[] = {
        // S O
        {KernelId::Abstractionism_YUVtoRGB, {In(0, 1), Out(1)}, {C(1, 1), C(1, 2), In(0, 1), Out(1)}},
        // i i G G O i G G i i G
        {KernelId::PenInk_Kernel_UnsharpMask_2,
         {C(0, 0), C(1, 0), C(5, 0), C(8, 0), C(9, 0), In(2, 0), In(3, 0), In(6, 0), In(7, 0), In(10, 0), Out(4)},
         {C(0, 0), C(1, 0), C(2, 1), C(2, 2), C(3, 1), C(3, 2), C(5, 0), C(6, 1), C(6, 2), C(7, 1), C(7, 2),
          C(8, 0), C(9, 0), C(10, 1), C(10, 2), C(4, 1), C(4, 2), In(2, 0), In(3, 0), In(6, 0), In(7, 0),
          In(10, 0), Out(4)}},
        // S O O i i i: only the first output gets translation constants
        {KernelId::Abstractionism_Kernel_Quantization_And_Blur,
         {C(3, 0), C(4, 0), C(5, 0), In(0, 1), Out(1), Out(2)},
         {C(3, 0), C(4, 0), C(5, 0), C(1, 1), C(1, 2), In(0, 1), Out(1), Out(2)}},
        // S R: the reduced input is bound as a block-size constant first
        {KernelId::ChinesePainting_Kernel_Sum,
         {C(0, 3), In(0, 1), Out(1)},
         {C(0, 3), C(0, 1), C(0, 2), C(1, 1), C(1, 2), In(0, 1), Out(1)}},
        // O i i f f: no input at all
        {KernelId::Bloom_CalculateKernel,
         {C(1, 0), C(2, 0), C(3, 0), C(4, 0), Out(0)},
         {C(1, 0), C(2, 0), C(3, 0), C(4, 0), C(0, 1), C(0, 2), Out(0)}},
    };
    for (const auto& c : cases) {
        const auto& techniques = kernel_entry(c.id).descriptor.techniques();
        EXPECT_EQ(techniques[0].passes()[0].bindings(), c.plain) << kernel_info(c.id).name;
        EXPECT_EQ(techniques[1].passes()[0].bindings(), c.translated) << kernel_info(c.id).name;
    }
}

}  // namespace
