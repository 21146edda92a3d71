/*
 * Turns a frame into a pencil drawing through a chain of kernels over frame-sized streams.
 * Lightness alone is dodged, cut at edges and textured, while `hls` is kept to the end to give
 * back hue and saturation. The order is fixed, as each launch reads what an earlier one wrote.
 */
#include "effects/pencil_sketch/pencil_sketch_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "streams/streams.h"

namespace corvel {

int Corvel::PencilSketch(const unsigned int* src, unsigned int* dst, int width, int height, int dodgeRadius,
                         int edgeThreshold, int edgeStrength, const int* strokeTexture, bool isColor) {
    if (!can_run(width, height, src, dst, strokeTexture)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        // For 4 x 3 pixels this is 12: x + y picks strokes 0 to 5, and 8 + x - y picks 6 to 11.
        // `strokeTexture` must hold that many ints.
        const Int strokeCount = (Int(width) + height) * 2 - 2;  // one per diagonal of either direction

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
        PencilSketch_Kernel_GrayBlur_X(negative, scratch, width, height, dodgeRadius);
        // Overwrites the sharp negative; the dodge and the final blend both need the blurred one.
        PencilSketch_Kernel_GrayBlur_Y(scratch, negative, width, height, dodgeRadius);
        // Where the blurred negative equals the pixel's own, lightness above 32 comes out as 200:
        // 100 against 155 gives 25600 / 100, capped at 255, less 55.
        PencilSketch_Kernel_BlendLayerDodge_AdjustBrightness(hls, negative, dodge);
        PencilSketch_Kernel_GetLayerEdge_SubstractLayer_AdjustContrast(width, height, dodge, edge, edgeThreshold,
                                                                       edgeStrength, kSketchContrast);
        PencilSketch_Kernel_AddRandomTextureValue(width, height, edge, textured, strokes);
        // Comes before the launch that fills `result`, whose write is the first to follow.
        result.deliver_to(dst);
        PencilSketch_Kernel_LoadLayerHSL_BlendLayer(width, height, hls, negative, textured, result, isColor ? 1 : 0);
        result.write(dst);
    });
}

}  // namespace corvel
