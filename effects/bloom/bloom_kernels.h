// Bloom: a bright-pass layer smeared along rays of equal angular spacing,
// with weights falling linearly along each ray, added to the frame with
// saturation. The ray offsets and the weights are one-dimensional float
// tables built by their own kernels once per call.
#pragma once

#include "kernels/element_types.h"
#include "kernels/kernel.h"

namespace corvel::effects {

using kernels::Gather;
using kernels::Pixel;
using kernels::Position;

// Element d of the offsets: component d mod 2 (x, then y) of sample
// (d / 2) mod samplesPerRay of ray d / (2 samplesPerRay), at distance
// sample x sampleSpacing in the ray's direction.
inline void bloom_offsets(Position at, float& offset, Int samplesPerRay, Int rayCount, float angleOffset,
                          float sampleSpacing) {
    const Int d = at.x;
    const Int pairs = samplesPerRay * 2;
    const Int ray = d / pairs;
    const Int r = d - ray * pairs;
    constexpr float kPi = 3.14159274f;
    const float step = (kPi + kPi) / to_float(rayCount);
    const float angle = angleOffset + step * to_float(ray);
    const float v = (r % 2) == 0 ? cos_f(angle) : sin_f(angle);
    offset = (v * sampleSpacing) * to_float(r / 2);
}

// Weight of sample i: peakWeight falling by peakWeight / samplesPerRay a step.
inline void bloom_weights(Position at, float& weight, float peakWeight, Int samplesPerRay) {
    weight = peakWeight - (peakWeight / to_float(samplesPerRay)) * to_float(at.x);
}

// Bright-pass of one channel: values up to 172 give 0, 255 gives 84.
inline std::uint8_t bright_pass(std::uint8_t channel) {
    constexpr float kExposure = 0.18f / 0.081f;
    float v = to_float(channel) / 255.0f;
    v = v * kExposure;
    v = v * (1.0f + (v / 0.8f) / 0.8f);
    v = v - 5.0f;
    if (!(v > 0.0f)) v = 0.0f;
    v = v / (10.0f + v);
    return to_u8(v * 255.0f);
}

// Channel 3 of the bright layer is never read; it is 0.
inline void bloom_high_pass(const Pixel& in, Pixel& out) {
    out = Pixel{{bright_pass(in[0]), bright_pass(in[1]), bright_pass(in[2]), 0}};
}

// The frame plus its bright layer plus the rays' weighted means of the
// bright layer (the sum over all rays divided by samplesPerRay alone),
// saturated at 255. Sample positions are clamped to the frame.
inline void bloom_and_merge(Position at, Int width, Int height, Gather<Pixel> input, Gather<Pixel> bright,
                            Gather<float> offsets, Gather<float> weights, Int samplesPerRay, Int rayCount, Int scale,
                            Pixel& out) {
    const Int mean = Int(65536) / samplesPerRay;
    const float x = to_float(at.x), y = to_float(at.y), s = to_float(scale);
    Int sum[3] = {0, 0, 0};
    for (Int ray = 0; ray < rayCount; ++ray) {
        for (Int j = 0; j < samplesPerRay; ++j) {
            const Int k = ray * samplesPerRay + j;
            const Int sx = clamp(to_int(x + s * offsets(k * 2)), 0, width - 1);
            const Int sy = clamp(to_int(y + s * offsets(k * 2 + 1)), 0, height - 1);
            const Pixel b = bright(sx, sy);
            const float w = weights(j);
            for (int c = 0; c < 3; ++c) sum[c] += to_int(to_float(Int(b[c])) * w);
        }
    }
    const Pixel centre = bright(at.x, at.y);
    const Pixel frame = input(at.x, at.y);
    for (int c = 0; c < 3; ++c)
        out[c] = to_u8(min(255, Int(frame[c]) + Int(centre[c]) + ((mean * sum[c]) >> 16)));
    out[3] = frame[3];
}

inline constexpr kernels::Kernel<kernels::KernelId::Bloom_CalculateKernel, &bloom_offsets> Bloom_CalculateKernel{};
inline constexpr kernels::Kernel<kernels::KernelId::Bloom_CalculateWeight, &bloom_weights> Bloom_CalculateWeight{};
inline constexpr kernels::Kernel<kernels::KernelId::Bloom_Kernel_HighPass, &bloom_high_pass> Bloom_Kernel_HighPass{};
inline constexpr kernels::Kernel<kernels::KernelId::Bloom_Kernel_BloomAndMerge, &bloom_and_merge>
    Bloom_Kernel_BloomAndMerge{};

}  // namespace corvel::effects
