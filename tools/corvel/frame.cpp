/*
 * Converts pixels between RGB and packed YUV, one at a time, with the whole-frame functions
 * overwriting the frame they are given. Both directions truncate, so a round trip can lose a
 * level.
 */
#include "frame.h"

#include <algorithm>

namespace corvel::tool {

unsigned int to_yuv(unsigned int bgr) {
    const float b = float(channel(bgr, 0)), g = float(channel(bgr, 1)), r = float(channel(bgr, 2));
    // Inputs 0 to 255 keep every result within 16 to 240.
    const auto y = unsigned(((r * 0.257f + g * 0.504f) + b * 0.098f) + 16.0f);
    // Adding 128 before the cast matters: the weighted sum can be negative, and converting a
    // negative float to unsigned is undefined.
    const auto u = unsigned(((r * -0.148f - g * 0.291f) + b * 0.439f) + 128.0f);
    const auto v = unsigned(((r * 0.439f - g * 0.368f) - b * 0.071f) + 128.0f);
    return pixel_of(v, u, y);
}

namespace {

// Channels are cast to int before the offset is subtracted, since an unsigned 0 - 16 would wrap. A
// Y of 235 gives 219 x 1.164 = 254.9, cut to 254.
unsigned int to_rgb(unsigned int vuy) {
    const float y = float(int(channel(vuy, 2)) - 16) * 1.164f;
    const float u = float(int(channel(vuy, 1)) - 128);
    const float v = float(int(channel(vuy, 0)) - 128);
    // Clamping happens while the value is still signed, so a negative result becomes 0.
    const auto clamped = [](float c) { return unsigned(std::clamp(int(c), 0, 255)); };
    return pixel_of(clamped(y + u * 2.018f), clamped((y - u * 0.391f) - v * 0.813f), clamped(v * 1.596f + y));
}

}  // namespace

// Working in place is possible because each result depends on its own pixel alone.
void rgb_to_packed_yuv(Frame& frame) { std::ranges::transform(frame.pixels, frame.pixels.begin(), to_yuv); }
void packed_yuv_to_rgb(Frame& frame) { std::ranges::transform(frame.pixels, frame.pixels.begin(), to_rgb); }

}  // namespace corvel::tool
