// The start and end of a chain that computes in RGB: RGB frames are read and
// written as they stand; packed YUV frames pass through the effect's own
// conversion kernels, by way of a scratch stream of the frame's size.
#pragma once

#include "streams/streams.h"

namespace corvel::streams {

// Fills `frame` with the host's frame in RGB.
template <class YuvToRgb>
void read_rgb_frame(const void* src, bool isRGB, Stream& frame, Stream& scratch, const YuvToRgb& yuvToRgb) {
    if (isRGB) {
        frame.read(src);
    } else {
        scratch.read(src);
        yuvToRgb(scratch, frame);
    }
}

// Said just before the launch that computes the chain's RGB `result`: an
// RGB result is that launch's to deliver into `dst` (Stream::deliver_to).
inline void deliver_rgb_frame(Stream& result, bool isRGB, void* dst) {
    if (isRGB) result.deliver_to(dst);
}

// Writes the chain's RGB `result` to the host in the frame's own layout; a
// YUV frame is delivered by the conversion.
template <class RgbToYuv>
void write_rgb_frame(Stream& result, bool isRGB, Stream& scratch, void* dst, const RgbToYuv& rgbToYuv) {
    if (isRGB) {
        result.write(dst);
    } else {
        scratch.deliver_to(dst);
        rgbToYuv(result, scratch);
        scratch.write(dst);
    }
}

}  // namespace corvel::streams
