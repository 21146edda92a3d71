#include "effects/pencil_sketch2/pencil_sketch2_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "kernels/box_blur.h"
#include "streams/streams.h"

namespace corvel {

namespace {
// The blur that softens the gray layer; not a parameter of the method.
constexpr int kGrayBlurRadius = 4;
}  // namespace

int Corvel::PencilSketch2(const unsigned int* src, unsigned int* dst, int width, int height, int /*reserved*/,
                          int edgeThreshold, int edgeValue, unsigned int* edgeDst, unsigned int* grayDst) {
    if (!can_run(width, height, src, dst, edgeDst, grayDst)) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace kernels;
        using namespace effects;
        Stream frame = create_int_stream(2, width, height);
        Stream colour = create_int_stream(2, width, height);
        Stream luma = create_int_stream(2, width, height);
        Stream grayLayer = create_int_stream(2, width, height);
        Stream brightLayer = create_int_stream(2, width, height);
        Stream edgeLayer = create_int_stream(2, width, height);

        frame.read(src);
        PencilSketch2_Kernel_AdjustContrast(frame, colour, luma, width, height);
        PencilSketch2_Kernel_Blur_X(colour, grayLayer, width, height, kGrayBlurRadius);
        PencilSketch2_Kernel_Blur_Y(grayLayer, colour, width, height, kGrayBlurRadius);
        PencilSketch2_Kernel_Gray(colour, grayLayer);
        PencilSketch2_Kernel_AdjustBrightness(grayLayer, brightLayer);
        PencilSketch2_Kernel_GetLayerEdge(luma, edgeLayer, edgeThreshold, edgeValue, width, height);
        // Nothing is delivered: the last launch's layer is not the one written first, and a
        // write before its own could fail (a borrower's copy) after it had been delivered.
        brightLayer.write(dst);
        edgeLayer.write(edgeDst);
        grayLayer.write(grayDst);
    });
}

}  // namespace corvel
