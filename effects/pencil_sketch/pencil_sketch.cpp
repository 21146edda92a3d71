#include "effects/pencil_sketch/pencil_sketch_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "streams/streams.h"

namespace corvel {

namespace {

// Values past these change the picture no further: a radius as long as the
// frame already averages whole rows and columns; no squared gradient of gray
// values 0..255 (at most 2 x 765^2) exceeds 100 x 11705, every one exceeds
// -100; and a gray value less 255 is 0, less -255 stretches to 255. Taken
// within them, the blur window's end, 100 x threshold and the subtraction
// cannot wrap.
constexpr Int kThresholdBelowEveryGradient = -1, kThresholdAboveEveryGradient = 11705;
constexpr Int kStrongestEdge = 255;

}  // namespace

int Corvel::PencilSketch(const unsigned int* src, unsigned int* dst, int width, int height, int dodgeRadius,
                         int edgeThreshold, int edgeStrength, const int* strokeTexture, bool isColor) {
    if (!can_run(width, height, src, dst, strokeTexture)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        const Int strokeCount = (Int(width) + height) * 2 - 2;  // one per diagonal of either direction
        const Int radius = min(dodgeRadius, max(width, height));
        const Int threshold = clamp(edgeThreshold, kThresholdBelowEveryGradient, kThresholdAboveEveryGradient);
        const Int strength = clamp(edgeStrength, -kStrongestEdge, kStrongestEdge);

        Stream frame = create_int_stream(2, width, height);
        Stream result = create_int_stream(2, width, height);
        Stream strokes = create_int_stream(1, strokeCount.value());
        Stream hls = create_int_stream(2, width, height);
        Stream negative = create_int_stream(2, width, height);
        Stream scratch = create_int_stream(2, width, height);
        Stream dodge = create_int_stream(2, width, height);
        Stream edge = create_int_stream(2, width, height);
        Stream textured = create_int_stream(2, width, height);

        frame.read(src);
        strokes.read(strokeTexture);
        PencilSketch_Kernel_CalculateHSL(frame, hls);
        PencilSketch_Kernel_Inverse(hls, negative);
        PencilSketch_Kernel_GrayBlur_X(negative, scratch, width, height, radius);
        PencilSketch_Kernel_GrayBlur_Y(scratch, negative, width, height, radius);
        PencilSketch_Kernel_BlendLayerDodge_AdjustBrightness(hls, negative, dodge);
        PencilSketch_Kernel_GetLayerEdge_SubstractLayer_AdjustContrast(width, height, dodge, edge, threshold,
                                                                       strength, kSketchContrast);
        PencilSketch_Kernel_AddRandomTextureValue(width, height, edge, textured, strokes);
        PencilSketch_Kernel_LoadLayerHSL_BlendLayer(width, height, hls, negative, textured, result, isColor ? 1 : 0);
        result.write(dst);
    });
}

}  // namespace corvel
