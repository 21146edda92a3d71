/*
 * Builds the ray tables, extracts the bright layer and adds its streaks to the frame. The merge
 * turns table offsets into pixels by a scale taken from the frame width, so streaks lengthen with
 * wider frames.
 */
#include "effects/bloom/bloom_kernels.h"
#include "interface/corvel_object.h"
#include "interface/effect_call.h"
#include "streams/streams.h"

namespace corvel {

int Corvel::Bloom(const unsigned int* src, unsigned int* dst, int width, int height, int scaleDivisor,
                  int /*reserved*/, int samplesPerRay, int rayCount, float peakWeight, float angleOffset,
                  float sampleSpacing, bool isRGB) {
    if (!can_run(width, height, src, dst) || !isRGB) return 1;
    return run_effect([&] {
        using namespace streams;
        using namespace effects;
        // Without a sample or a ray there is no streak, and the tables stay empty.
        const bool streaks = samplesPerRay >= 1 && rayCount >= 1;
        // Each sample has an x and a y offset, but all rays share one set of weights: 8 samples on
        // 6 rays make 96 offsets and 8 weights.
        const Int offsetCount = streaks ? Int(samplesPerRay) * rayCount * 2 : Int(0);
        const Int weightCount = streaks ? Int(samplesPerRay) : Int(0);
        Stream input = create_image_stream(width, height);
        Stream bright = create_image_stream(width, height);
        Stream result = create_image_stream(width, height);
        Stream offsets = create_float_stream(offsetCount.value());
        Stream weights = create_float_stream(weightCount.value());

        input.read(src);
        Bloom_CalculateKernel(offsets, samplesPerRay, rayCount, angleOffset, sampleSpacing);
        Bloom_CalculateWeight(weights, peakWeight, samplesPerRay);
        Bloom_Kernel_HighPass(input, bright);
        // Whole-number division: 1920 over 500 gives 3; a divisor above the width gives 0, which
        // puts every sample on the pixel itself.
        const Int scale = Int(width) / scaleDivisor;
        result.deliver_to(dst);
        Bloom_Kernel_BloomAndMerge(width, height, input, bright, offsets, weights, samplesPerRay, rayCount, scale,
                                   result);
        result.write(dst);
    });
}

}  // namespace corvel
