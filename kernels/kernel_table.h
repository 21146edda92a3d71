// Every kernel of the library, in the order their descriptors are built.
// A kernel is its name and its parameter codes:
//   S streamed input   G gather input   O output   R reduction output
//   i 32-bit integer constant           f 32-bit float constant
#pragma once

#include <cstddef>
#include <string_view>

// The single list from which the enumerators and the table rows below are expanded, with K
// standing for the macro applied to each row. A row's position is the kernel's number, and
// kPassImages is indexed by the same number, so inserting, moving or removing a row shifts every
// later kernel and the images must follow. The place of a code is the parameter number, counted
// from 0: in "S S O i i i i i i f" the output is parameter 2, the integers are 3 to 8 and the
// float is 9. The region blends read their bounds from 5 to 8 and the feather from 9, so
// reordering codes breaks such readers.
#define CORVEL_KERNEL_TABLE(K) \
    K(Abstractionism_YUVtoRGB, "S O") \
    K(Abstractionism_RGBtoYUV, "S O") \
    K(Abstractionism_Kernel_Blend, "S S O i i f") \
    K(Abstractionism_Kernel_EmBoss, "G O i i i i") \
    K(Abstractionism_Kernel_Quantization_And_Blur, "S O O i i i") \
    K(Abstractionism_Kernel_Blur_X, "G O i i i") \
    K(Abstractionism_Kernel_Blur_Y, "G O i i i") \
    K(Bloom_CalculateKernel, "O i i f f") \
    K(Bloom_CalculateWeight, "O f i") \
    K(Bloom_Kernel_HighPass, "S O") \
    K(Bloom_Kernel_BloomAndMerge, "i i G G G G i i i O") \
    K(ChinesePainting_YUVtoRGB, "S O") \
    K(ChinesePainting_RGBtoYUV, "S O") \
    K(ChinesePainting_Kernel_Blur_Gray_X, "G O i i i") \
    K(ChinesePainting_Kernel_Blur_Gray_Y, "G O i i i") \
    K(ChinesePainting_Kernel_Sum, "S R") \
    K(ChinesePainting_Kernel_Gray, "S O") \
    K(ChinesePainting_Kernel_LookUpTable, "i i G O") \
    K(ChinesePainting_Kernel_AdjustContrast, "S G O") \
    K(ColorEdge_YUVtoRGB, "S O") \
    K(ColorEdge_RGBtoYUV, "S O") \
    K(ColorEdge_Kernel_Sub, "G O i i") \
    K(ColorEdge_Kernel_Blur_X, "G O i i i") \
    K(ColorEdge_Kernel_Blur_Y, "G O i i i") \
    K(ColorPainting_YUVtoRGB, "S O") \
    K(ColorPainting_RGBtoYUV, "S O") \
    K(ColorPainting_Kernel_Blur_X, "G O i i i") \
    K(ColorPainting_Kernel_Blur_Y, "G O i i i") \
    K(ColorPainting_Kernel_GrayBlur_X, "G O i i i") \
    K(ColorPainting_Kernel_GrayBlur_Y, "G O i i i") \
    K(ColorPainting_Kernel_Gray, "S O") \
    K(ColorPainting_Kernel_SubAndInvert, "S S O") \
    K(ColorPainting_Kernel_Sum, "S R") \
    K(ColorPainting_Kernel_SetLookUpTable_1, "G i i O") \
    K(ColorPainting_Kernel_SetLookUpTable_2, "G i i O i") \
    K(ColorPainting_Kernel_AdjustContrast, "G S O") \
    K(ColorPainting_Kernel_SetLookUpTable_3, "i O") \
    K(ColorPainting_Kernel_AdjustLevel, "G S O") \
    K(ColorPainting_Kernel_BlendLayerOverlay, "S S O") \
    K(Dreamy_Kernel_Blur_X, "G O i i i") \
    K(Dreamy_Kernel_Blur_Y, "G O i i i") \
    K(Dreamy_YUVtoRGB, "S O") \
    K(Dreamy_RGBtoYUV, "S O") \
    K(Dreamy_Kernel_Blend, "S S O i i") \
    K(Dreamy_Blend_Box, "S S O i i i i i i f") \
    K(Dreamy_Blend_Box_Inverse, "S S O i i i i i i f") \
    K(Dreamy_Blend_Circle, "S S O i i i i i i f") \
    K(Dreamy_Blend_Circle_Inverse, "S S O i i i i i i f") \
    K(FishEye_YUVtoRGB, "S O") \
    K(FishEye_RGBtoYUV, "S O") \
    K(FishEye_Kernel_NoInverse, "G O i i f i i i f f") \
    K(FishEye_Kernel_Inverse, "G O i i f i i i f f") \
    K(GaussianBlur_Kernel_X, "G O G G f f f") \
    K(GaussianBlur_Kernel_Y, "G O G G f f f") \
    K(Glow_Kernel_Blur_X, "G O i i i") \
    K(Glow_Kernel_Blur_Y, "G O i i i") \
    K(Glow_Kernel_Blur_Y_LinearDodge_RGB, "G O i i i i") \
    K(Glow_Kernel_Blur_Y_LinearDodge_YUV, "G O i i i i") \
    K(Kaleidoscope_YUVtoRGB, "S O") \
    K(Kaleidoscope_RGBtoYUV, "S O") \
    K(Kaleidoscope_Kernel, "G O i i f f i i") \
    K(LightRay_YUVtoRGB, "S O") \
    K(LightRay_RGBtoYUV, "S O") \
    K(LightRay_Kernel, "G O G G i i i") \
    K(MoonLight_YUVtoRGB, "S O") \
    K(MoonLight_RGBtoYUV, "S O") \
    K(MoonLight_Kernel, "G O i i i i i i i i") \
    K(MoonLight_Blend_Box, "S S O i i i i i i f") \
    K(MoonLight_Blend_Box_Inverse, "S S O i i i i i i f") \
    K(MoonLight_Blend_Circle, "S S O i i i i i i f") \
    K(MoonLight_Blend_Circle_Inverse, "S S O i i i i i i f") \
    K(PencilSketch2_Kernel_GetLayerEdge, "G O i i i i") \
    K(PencilSketch2_Kernel_AdjustBrightness, "S O") \
    K(PencilSketch2_Kernel_Gray, "S O") \
    K(PencilSketch2_Kernel_Blur_X, "G O i i i") \
    K(PencilSketch2_Kernel_Blur_Y, "G O i i i") \
    K(PencilSketch2_Kernel_AdjustContrast, "S O O i i") \
    K(PencilSketch_Kernel_GrayBlur_X, "G O i i i") \
    K(PencilSketch_Kernel_GrayBlur_Y, "G O i i i") \
    K(PencilSketch_Kernel_CalculateHSL, "S O") \
    K(PencilSketch_Kernel_Inverse, "S O") \
    K(PencilSketch_Kernel_BlendLayerDodge_AdjustBrightness, "S S O") \
    K(PencilSketch_Kernel_GetLayerEdge_SubstractLayer_AdjustContrast, "i i G O i i i") \
    K(PencilSketch_Kernel_AddRandomTextureValue, "i i G O G") \
    K(PencilSketch_Kernel_LoadLayerHSL_BlendLayer, "i i S S S O i") \
    K(PenInk_Kernel_Desaturation, "S S G O i i") \
    K(PenInk_Kernel_NormalizeMatrix, "S O O G") \
    K(PenInk_Kernel_CalculateLookUpTable, "G O") \
    K(PenInk_Kernel_MakeTable, "i i i i O") \
    K(PenInk_Kernel_UnsharpMask_2, "i i G G O i G G i i G") \
    K(PenInk_Kernel_UnsharpMask_1, "i i G O i G G") \
    K(PenInk_Kernel_ColorDodge_1, "S O") \
    K(PenInk_Kernel_ColorDodge_2, "S S G O i i") \
    K(PenInk_YUVtoRGB, "S O") \
    K(PenInk_RGBtoYUV, "S O") \
    K(PenInk_Kernel_Blur_X, "G O i i i") \
    K(PenInk_Kernel_Blur_Y, "G O i i i") \
    K(PenInk_Kernel_MatrixSum, "S R") \
    K(PenInk_Kernel_CalculateMatrix, "O i f f") \
    K(RadialBlur_Kernel, "G O G G G i i i") \
    K(ReplaceColor_Kernel_RGB_Case1, "S O i i i i i i i i i") \
    K(ReplaceColor_Kernel_RGB_Case2, "S O i i f f f i i i i i i") \
    K(ReplaceColor_Kernel_RGB_Case3, "S O i i f f f f f i i i i i i") \
    K(ReplaceColor_Kernel_YUV_Case1, "S O i i i i i i i i i") \
    K(ReplaceColor_Kernel_YUV_Case2, "S O i i f f f i i i i i i") \
    K(ReplaceColor_Kernel_YUV_Case3, "S O i i f f f f f i i i i i i") \
    K(Woodcut_Kernel_GrayBlur_X, "G O i i i") \
    K(Woodcut_Kernel_GrayBlur_Y, "G O i i i") \
    K(Woodcut_Kernel_Gray_RGB, "S O i i") \
    K(Woodcut_Kernel_Gray_YUV, "S O i i") \
    K(Woorcut_Kernel_Minus_RGB, "S S O") \
    K(Woorcut_Kernel_Minus_YUV, "S S O")

namespace corvel::kernels {

// Enumerators count up from 0 in row order, so Abstractionism_YUVtoRGB is 0 and
// Abstractionism_Kernel_Blend is 2. Casting an id to int therefore gives its index in kKernelTable
// and in kPassImages. Giving an enumerator a value of its own would break both lookups.
enum class KernelId : int {
// Keeps the name and drops the codes. The name becomes an identifier here, so it must be a valid
// one and a repeated name does not compile.
#define CORVEL_KERNEL_ID(name, codes) name,
    CORVEL_KERNEL_TABLE(CORVEL_KERNEL_ID)
#undef CORVEL_KERNEL_ID
};

// Both views point at string literals when the entry comes from the table, so they stay valid for
// the whole run. An entry built by hand must keep its text alive as long as the views are read.
struct KernelInfo {
    // Spelled exactly as the enumerator. It also goes into the pass names, where technique 0 of
    // Bloom_Kernel_HighPass gives "__Bloom_Kernel_HighPass_cal_desc_tech0_pass0 ", trailing blank
    // included.
    std::string_view name;
    // The blanks take up places in this text, so an index into it is not a parameter number: in "S
    // O" the output stands at index 2 but is parameter 1. The registry strips the blanks before it
    // binds anything, and it strips spaces only, so a tab would count as a parameter.
    std::string_view codes;  // one code a parameter, separated by blanks
};

// Expanded from the same list as KernelId, with the name turned into text by the # operator, so
// row n here describes the enumerator of value n without a second list to keep in step.
inline constexpr KernelInfo kKernelTable[] = {
#define CORVEL_KERNEL_INFO(name, codes) {#name, codes},
    CORVEL_KERNEL_TABLE(CORVEL_KERNEL_INFO)
#undef CORVEL_KERNEL_INFO
};

// Worked out by the compiler from the table itself, so a new row raises it without an edit here.
// It also sets the length of kPassImages, which must supply one pair of images for each row.
inline constexpr std::size_t kKernelCount = sizeof kKernelTable / sizeof kKernelTable[0];

// A plain array lookup without a range check: the id must be one of the enumerators, not an
// arbitrary integer cast to KernelId. The reference points into kKernelTable and stays valid
// throughout the run, and the call can be used in constant expressions.
constexpr const KernelInfo& kernel_info(KernelId id) { return kKernelTable[static_cast<int>(id)]; }

}  // namespace corvel::kernels
