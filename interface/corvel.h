/* corvel.h - artistic and photographic effects for single video frames.

   A host gets an effect object from GetCorvel(), calls one effect method per
   frame on its own memory, and destroys the object with ReleaseCorvel().

       ICorvel* fx = GetCorvel();
       fx->GaussianBlur(padded, width, height, radius, weights, columnNorms, rowNorms);
       ReleaseCorvel(fx);

   FRAMES
     A frame is width x height pixels of 4 bytes, row-major, x fastest, rows
     packed without gaps (row r starts at byte 4 * width * r). Byte n of a
     pixel is its channel n:
       RGB          channel 0 blue, 1 green, 2 red
       packed YUV   channel 0 V, 1 U, 2 Y (BT.601 studio range, U and V
                    centred on 128)
     Channel 3 carries no colour; each method says what it writes there. Read
     as a little-endian 32-bit integer, an RGB pixel with channel 3 at 0 is
     red * 65536 + green * 256 + blue.

   CALLS
     Every method returns 1 when it ran, and 0 when it failed inside (memory
     for its streams could not be had, or the device failed): a failed call
     writes none of its outputs, keeps nothing, and the next call works. No
     exception ever leaves the library. When the OpenCL device that the
     runtime setting BRT_DEVICE=opencl demands cannot build or run one of the
     effect's passes, the call fails so, after one line on standard error
     naming the pass and the error (README, "Devices"). Calls from any number of threads are
     serialised by one process-wide lock; an object holds no state, so any
     object serves any call. A method writes its output only when it ran: a
     null frame or table pointer, or a width or height of 0 or less, makes it
     return 1 and leave every output unwritten. Otherwise buffers must have
     the sizes the method states; the library verifies nothing else. Flags
     documented as "1: RGB" compare the byte with 1; any other value selects
     packed YUV.

   WORK
     No parameter value makes a call loop without end. A call's work grows
     with its frame (width x height pixels), and beyond a fixed number of
     steps a pixel only with these parameters:
       GaussianBlur     2 radius + 1 taps a pixel in each pass; the host's
                        padded buffer, (width + 2 radius) x (height + 2
                        radius) pixels, bounds radius.
       RadialBlur,      taps samples a pixel. taps above 65536, and below 1,
       LightRay         take none: at most 65536 x width x height samples.
       Bloom            samplesPerRay x rayCount samples a pixel, but never
                        more than the call's table of ray offsets holds
                        pairs. That table has (2 x samplesPerRay x rayCount)
                        mod 2^32 entries (none if that is negative as a
                        32-bit integer), so fewer than 2^30 pairs, and the
                        weight table samplesPerRay entries, 4 bytes each.
                        The host bounds samplesPerRay x rayCount: a
                        samplesPerRay near 2^31 with a positive rayCount
                        asks for an 8 GiB weight table, which fails the
                        call (0) where memory cannot be had and is taken
                        where it can.
     Every other parameter (the radii of the box blurs, streakLength,
     segments, thresholds, colours, any float including NaN and the
     infinities) costs a bounded number of steps a pixel: blur windows are
     cut off at the frame's edges and a streak stops at row 0 and column 0,
     so no count taken from a parameter runs past the frame's width or
     height.
*/
#ifndef CORVEL_H
#define CORVEL_H

#if defined(_WIN32)
#  if defined(CORVEL_BUILDING_LIBRARY)
#    define CORVEL_API __declspec(dllexport)
#  else
#    define CORVEL_API __declspec(dllimport)
#  endif
#else
#  define CORVEL_API __attribute__((visibility("default")))
#endif

/* The effect interface. The order of the virtual methods is fixed: hosts
   call them by slot (0 to 17, the destructor last). */
class ICorvel {
public:
    /* Slot 0. Blurs a padded frame in place with a separable integer kernel.
       buffer:      (width + 2 radius) x (height + 2 radius) pixels; the frame
                    proper starts at column radius of row radius. The host
                    fills the border (usually with zeros); afterwards every
                    border pixel is 0 in all four channels.
       radius:      0 or more.
       weights:     2 radius + 1 integer taps, offset -radius first.
       columnNorms: width divisors of the horizontal pass, one per column.
       rowNorms:    height divisors of the vertical pass, one per row.
       Each pass computes, per channel, sum(weight * value) / divisor with
       32-bit integer arithmetic and keeps the low 8 bits of the quotient. A
       divisor of 0 gives 0. All four channels are treated alike, so RGB and
       packed YUV frames both work. */
    virtual int GaussianBlur(unsigned int* buffer, int width, int height, int radius, const int* weights,
                             const int* columnNorms, const int* rowNorms) = 0;

    /* Slot 1. Averages taps samples per pixel at positions the host describes
       with three tables of tableLength 32-bit entries (16.16 fixed point),
       one entry per tap i (a tap beyond the tables reuses their last entry):
         p = width * (((y + yOffsets[i]) * yFactors[i]) >> 16)
             + (((x + i) * xFactors[i]) >> 16)
       reads column p % width of row p / width, both clamped to the frame;
       each channel is (sum * (65536 / taps)) >> 16. Factors that shrink
       towards a row give a zoom blur. All four channels are treated alike,
       so RGB and packed YUV frames both work. taps should be 1 to 65536;
       others give 0 and never fault. */
    virtual int RadialBlur(const unsigned int* src, unsigned int* dst, int width, int height, const int* xFactors,
                           const int* yFactors, const int* yOffsets, int tableLength, int taps) = 0;

    /* Slot 2. Light rays streaming from (centerX, centerY): each pixel
       averages taps samples at
         (((x - centerX) * xFactors[i]) >> 16) + centerX,
         (((y - centerY) * yFactors[i]) >> 16) + centerY
       (16.16 tables of tableLength entries, clamped reads) and is
       screen-blended with that mean: 255 - ((255 - mean) * (255 - value) >> 8)
       per channel, so it only brightens (black becomes 1). Channel 3 is the
       input's for RGB frames; packed YUV frames (isRGB other than 1) are
       converted to RGB and back, with channel 3 0. */
    virtual int LightRay(const unsigned int* src, unsigned int* dst, int width, int height, int taps,
                         int tableLength, int centerX, int centerY, const int* xFactors, const int* yFactors,
                         unsigned char isRGB) = 0;

    /* Slot 3. Mirror wedges. The plane around the frame centre is cut into
       2 segments wedges of pi / segments radians, turned by angleOffset;
       every wedge shows the input wedge read around (centerX, centerY),
       every other one mirrored. Bilinear sampling in 16.16 fixed point; the
       input tiles the plane, so source points outside it wrap around.
       Channel 3 of an RGB result is that of the top-left sampled pixel; YUV
       frames (isRGB false) are converted to RGB and back, with channel 3 0.
       segments should be positive and angleOffset finite; other values give
       some picture of the frame and never fault. */
    virtual int Kaleidoscope(const unsigned int* src, unsigned int* dst, int width, int height, float angleOffset,
                             int segments, int centerX, int centerY, bool isRGB) = 0;

    /* Slot 4. A logarithmic lens over the circle of radius
       radiusFraction * min(width, height) / 2 around (centerX, centerY).
       noInverse true bulges the middle, false pinches it; the centre and the
       rim stay in place, pixels outside the circle are copied (all four
       bytes, for RGB frames). Source points are clamped to the frame.
       strength must not be 0 and 1 + strength * radius must be positive;
       otherwise the circle may show only the frame's first pixel, and
       nothing faults. */
    virtual int FishEye(const unsigned int* src, unsigned int* dst, int width, int height, float strength,
                        float radiusFraction, int centerX, int centerY, bool isRGB, bool noInverse) = 0;

    /* Slot 5. Glow: the frame is box-blurred twice with radius (a window of
       2 radius + 1 pixels cut off at the frame edge, horizontally then
       vertically) and each colour value v of the blur becomes
       min(255, v + v * amount) in 16.16 fixed point (gain trunc(amount *
       65536)). The sharp frame is not mixed back in. RGB frames
       (isRGB 1) are brightened per channel, channel 3 blurred; packed YUV
       frames stay in YUV, brightened through a 12-bit RGB conversion, with
       channel 3 0. */
    virtual int Glow(const unsigned int* src, unsigned int* dst, int width, int height, int radius, float amount,
                     unsigned char isRGB) = 0;

    /* Slot 6. Black-and-white print. The luma of the frame (RGB: the
       studio-range (1053 R + 2064 G + 401 B + 67584) >> 12; packed YUV: Y)
       is box-blurred coarsely with radius trunc(R), R = coarseRadius or 1.0
       if it is below 1.0, and finely with radius trunc(R / 5), so not at all
       below 5 (each blur a horizontal then a vertical pass over a window of
       2 radius + 1 pixels cut off at the frame edge). A pixel becomes black
       where the fine value is at most 0.975 of the coarse one, white where
       it is at least as large; in between it is black only if
       fine * (fine / coarse - 0.975) / 0.025 truncates to 0. A fine value of
       0 is always black. RGB frames (isRGB 1): white (255, 255, 255), black
       (0, 0, 0); packed YUV frames (any other isRGB): white (V, U, Y) = (128,
       128, 235), black (128, 128, 16). Channel 3 is 0.
       A NaN coarseRadius counts as 1.0. A blur radius of 2^31 or more is
       outside the contract: it becomes INT_MIN and that blur averages
       nothing (0). From coarseRadius 2^31 on the coarse blur is 0, so every
       pixel whose fine value is not 0 is white; from 5 * 2^31 on (and for an
       infinite coarseRadius) both are 0 and the frame is black. Radii close to
       2^31 are taken as they stand in 32-bit arithmetic, where x + radius + 1
       wraps: windows past that column are empty. Nothing faults and no
       loop runs longer than the frame is wide or high. src and dst may be
       the same buffer. */
    virtual int Woodcut(const unsigned int* src, unsigned int* dst, int width, int height, float coarseRadius,
                        unsigned char isRGB) = 0;

    /* Slot 7. Moonlight streaks through a soft region. Every pixel is
       brightened (lighten only) towards the mean of the streakLength pixels
       on the diagonal up and to the left of it, starting one pixel away and
       sticking to row 0 or column 0 once it reaches them, and its red
       channel (channel 2) is damped to 0.72 of its value when not
       brightened. The result is laid over the frame through the region
       below, exactly as for Dreamy (slot 8). A streakLength of 0 or less
       takes no sample and only damps channel 2. */
    virtual int MoonLight(const unsigned int* src, unsigned int* dst, int width, int height, int streakLength,
                          int top, int bottom, int right, int left, bool isRGB, int shape, float feather,
                          bool inverse) = 0;

    /* Slot 8. Soft focus through a soft region. The frame is box-blurred
       with blurRadius (0 or more), the blur screen-blended over it, and the
       glow mixed into the frame through the region.
       Region: the pixels left <= x < right, top <= y < bottom (note the
       parameter order: top, bottom, right, left); it may reach beyond the
       frame. shape 0: the rectangle, its edge fading over
       feather * min(right - left, bottom - top) / 2 pixels; shape 1: the
       ellipse inscribed in it, fading over the band 1 - feather < r <= 1
       of the normalised squared radius r. Any other shape: the call does
       nothing and dst is not written. inverse false: the effect inside the
       region, the frame unchanged (all four bytes) outside the rectangle;
       inverse true: the other way round.
       isRGB false: packed YUV frames, converted to RGB and back (so an
       untouched pixel is not a byte-exact copy). Channel 3 is 0 wherever
       the two are mixed or converted. src and dst may be the same buffer. */
    virtual int Dreamy(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius, int top,
                       int bottom, int right, int left, bool isRGB, int shape, float feather, bool inverse) = 0;

    /* Slot 9. Posterise and emboss. The frame is box-blurred with
       blurRadius (a window of 2 blurRadius + 1 pixels cut off at the frame
       edge, across, then down), each colour channel is cut down to a
       multiple of step (v / step * step, truncating), and the studio-range
       luma Y = (1053 R + 2064 G + 401 B + 67584) >> 12 of that colour is
       embossed: e = 128 + Y(x - 1, y + 1) - Y(x + 1, y - 1), clamped to 0
       to 255, and 128 on the outermost rows and columns (so a frame
       narrower or lower than 3 pixels gets no relief). Each colour channel
       then moves by trunc((e - 128) * reliefStrength), clamped to 0 to 255:
       0 gives no relief, a negative strength swaps light and shade.
       Channel 3 is 0. Packed YUV frames (isRGB other than 1) are converted
       to RGB first and the result back to YUV.
       step should be 1 to 255. A negative step acts like its magnitude; a
       step of 0 (x / 0 counts as 0) or beyond 255 quantises every channel
       to 0, so the result is black. blurRadius should be 0 or more: a
       negative one, or one so large that x + blurRadius + 1 overflows,
       leaves windows empty, and they average to 0. reliefStrength should be
       finite and small: an offset that is NaN or beyond the int range counts
       as INT_MIN and makes the pixel black; as 0 times infinity is NaN, a
       NaN or infinite strength blackens the whole frame, and an offset from
       2^31 - 255 on wraps when it is added to a bright channel. Nothing
       faults. src and dst may be the same buffer. */
    virtual int Abstractionism(const unsigned int* src, unsigned int* dst, int width, int height,
                               float reliefStrength, int blurRadius, int step, unsigned char isRGB) = 0;

    /* Slot 10. Colour edge map. The frame is box-blurred with blurRadius
       (as in slot 9), then each colour channel becomes the length of its
       central differences, min(255, trunc(sqrt(gx * gx + gy * gy))) with
       gx = right - left and gy = below - above in that channel. They are
       not halved: a step of s in one direction gives s. Flat areas are
       black; channel 3 is 0. The outermost rows and columns are
       (1, 1, 1, 0), so a frame narrower or lower than 3 pixels is that
       throughout. Packed YUV frames (isRGB other than 1) are converted to
       RGB first and the edge map back to YUV. blurRadius should be 0 or
       more; other values behave as in slot 9 and never fault. src and dst
       may be the same buffer. */
    virtual int ColorEdge(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius,
                          unsigned char isRGB) = 0;

    /* Slot 11. Ink wash on warm paper. The studio-range luma of the frame
       ((1053 R + 2064 G + 401 B + 67584) >> 12) is box-blurred twice with
       blurRadius (0 or more; each blur a horizontal then a vertical pass
       over a window of 2 blurRadius + 1 pixels cut off at the frame edge).
       Its mean over the frame, m = sum / (width * height) in single
       precision from a 32-bit sum, is the pivot of a contrast stretch of
       the blurred luma: a = m + (luma - m) * 1.3763819, clamped to 0..255
       and truncated. Each
       channel is then tinted, t = (a * k) >> 8 with k = 215 for red, 210 for
       green and 204 for blue, and becomes (510 * t) >> 8, or 255 when t is
       above 128. RGB frames (isRGB 1) are written with channel 3 0; packed
       YUV frames (any other isRGB) are converted to RGB and back, with
       channel 3 0.
       The sum is exact for frames of up to 18,276,456 pixels (it is read as
       an unsigned 32-bit value), so even 8K frames keep their pivot. A
       negative blurRadius averages nothing (0), and a
       radius close to 2^31 gives empty windows where x + radius + 1 wraps;
       neither faults, and no loop runs longer than the frame is wide or
       high. src and dst may be the same buffer. */
    virtual int ChinesePainting(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius,
                                unsigned char isRGB) = 0;

    /* Slot 12. Replaces the chroma of pixels close to the key colour
       (fromY, fromU, fromV) with that of (toU, toV); luma never changes and
       toY is not used. Colours are YUV triples 0 to 255, also for RGB
       frames. A gray key (U and V within 5 of 128) matches pixels within
       tolerance in each of Y, U, V and blends towards the target by the
       distance; a chromatic key matches hues within tolerance degrees and
       sets the target chroma (gray target) or turns the pixel's chroma to
       the target's hue (chromatic target). Gray pixels never match a
       chromatic key. Channel 3 is copied. */
    virtual int ReplaceColor(const unsigned int* src, unsigned int* dst, int width, int height, int fromY,
                             int fromU, int fromV, int toY, int toU, int toV, int tolerance,
                             unsigned char isRGB) = 0;

    /* Slot 13. Pen and ink that keeps the picture's hue and saturation.
       The frame is sharpened by a 13-tap unsharp mask (o + 4 (o - blur) per
       channel, clamped, then scaled by 225 / 255), colour-dodged with its
       negative box-blurred over 121 x 121 pixels, and every pixel rebuilt
       in integer hue-lightness-saturation space: the hue and saturation of
       the sharpened pixel with the luma of the dodged one, put through a
       tone table that makes every luma up to trunc(inkThreshold * 128)
       black and maps the rest linearly up to 225 at 255. Within 6 pixels
       of an edge the blur uses only the taps inside the frame, renormalised;
       a frame narrower than 13 pixels gets no vertical blur, so the mask
       sees a blur of 0. Grays come out slightly below their toned level.
       inkThreshold: useful from 0 (no pixel black, since luma is at least
       16) to just under 2; from 255 / 128 on (+inf included) every pixel is
       black. Negative values lift the table: from -447 down (-inf
       included) every luma maps to 224. NaN counts as 0.
       Channel 3 of the result is 0. isRGB false: packed YUV frames,
       converted to RGB and back. src and dst may be the same buffer. */
    virtual int PenInk(const unsigned int* src, unsigned int* dst, int width, int height, float inkThreshold,
                       bool isRGB) = 0;

    /* Slot 14. Star-shaped streaks from bright areas (RGB frames only).
       A bright-pass layer (channel values up to 172 give 0, 255 gives 84)
       is sampled along rayCount rays at angles angleOffset + l * 2 pi /
       rayCount, samplesPerRay samples a ray spaced sampleSpacing *
       (width / scaleDivisor) pixels apart, the first at the pixel itself,
       weighted peakWeight falling linearly to peakWeight / samplesPerRay.
       Per channel, dst = min(255, src + bright + sum over all rays of the
       weighted samples / samplesPerRay); channel 3 is src's.
       scaleDivisor 0 gives a scale of 0; samplesPerRay or rayCount below 1
       gives no streak (dst = min(255, src + bright)). reserved is ignored.
       isRGB false: the call does nothing and dst is not written.
       src and dst may be the same buffer. */
    virtual int Bloom(const unsigned int* src, unsigned int* dst, int width, int height, int scaleDivisor,
                      int reserved, int samplesPerRay, int rayCount, float peakWeight, float angleOffset,
                      float sampleSpacing, bool isRGB) = 0;

    /* Slot 15. Colour painting: a softened, lightened copy of the frame
       overlaid with gray lines.
       Lines: the studio-range luma (16 + 0.257 R + 0.504 G + 0.098 B, 12-bit
       fixed point) is box-blurred with edgeRadius1 and with edgeRadius2
       (each a horizontal and a vertical pass over a window of 2 radius + 1
       pixels cut off at the frame edge); where the first blur is darker the
       edge value is 255, otherwise 255 minus the difference. The edges pass
       an optional contrast step with edgeContrast, are box-blurred with
       lineRadius and pass a second optional step with lineContrast.
       Contrast steps: 0, or a value outside -100..100, skips the step. 100
       turns values above the truncated mean of the image white and the
       others black (a mean of exactly 255 makes all black, a mean of 0 all
       white); -100 to 99 stretch each value v to mean + (v - mean) x
       tan((contrast + 100) pi / 400), clamped to 0..255 (-100: every value
       the mean). The mean is exact for frames of up to 2^32 / 255
       (16843009) pixels; beyond, its 32-bit sum may wrap.
       Colours: the frame box-blurred with colorRadius, each channel c
       mapped to colorLevel + (255 - colorLevel) c / 255, so 0 keeps the
       colours and 255 makes them white.
       Result: per channel, with g the line value, (c g) >> 7 for c up to
       128, else 255 - ((255 - g)(255 - c) >> 7). Channel 3 is 0.
       isRGB false: packed YUV frames, converted to RGB and back.
       Radii are meant to be 0 or more and colorLevel 0 to 255. A negative
       radius averages nothing (that blur is black), and so does a window
       whose end x + radius + 1 passes INT_MAX; no radius makes a call
       slower. A colorLevel outside 0..255 gives table entries outside
       0..255 that spill into the neighbouring channels before the overlay
       reads them; nothing faults. src and dst may be the same buffer. */
    virtual int ColorPainting(const unsigned int* src, unsigned int* dst, int width, int height, int edgeRadius1,
                              int edgeRadius2, int lineRadius, int colorRadius, int edgeContrast,
                              int lineContrast, int colorLevel, bool isRGB) = 0;

    /* Slot 16. Textured pencil sketch of an RGB frame (channel 3 is
       ignored). Each pixel's integer hue, lightness and saturation (0 to 255
       each) are computed; the lightness L is colour-dodged with the
       negative 255 - L box-blurred with dodgeRadius (as Glow's blur),
       lowered by 55, and very dark pixels (L 32 or less) fade towards 0.
       Pixels whose squared 3 x 3 gradient of that gray exceeds
       100 * edgeThreshold lose edgeStrength (never those on the outermost
       rows and columns); the gray is stretched about 128 by 1.3 and clamped
       to 0..255; the stroke values of the pixel's two diagonals are added,
       each addition capped at 255 with no floor, and the low 8 bits of the
       sum are the lightness of the output, which keeps the source pixel's
       hue and saturation. Where the blurred negative v is 32 or less
       (near-white surroundings) each channel c becomes
       min((v * (32 - v) + c * v) / 32, 255): black at v = 0.
       isColor false: gray output, R = G = B = the studio luma
       (16 + 0.257 R + 0.504 G + 0.098 B) of that colour, so 16 at v = 0.
       Channel 3 of dst is 0.
       strokeTexture: exactly 2 * (width + height) - 2 integers, read whole
       (a shorter array is read past its end). Entry x + y belongs to the
       line of pixels with constant x + y, entry width + 2 * height - 2 +
       x - y to the line with constant x - y. The values are the host's:
       small non-negative ones (say 0 to 30) roughen the strokes; negative
       ones are added as they are. A null strokeTexture makes the call do
       nothing, as a null frame does.
       dodgeRadius: 0 or more; one beyond the frame's size averages whole
       rows and columns; a negative one blurs to 0 (a black sketch, 16 in
       gray). edgeThreshold below 0 makes every interior pixel an edge, one
       of 11705 or more none. edgeStrength beyond -255 or 255 acts as -255 or
       255 (a negative strength lightens the edges). Values are computed in
       32-bit arithmetic, so radii whose window end passes 2^31, thresholds
       beyond +-21474836 and strengths near INT_MIN wrap around; nothing
       faults and no loop runs longer than the frame is wide or high. */
    virtual int PencilSketch(const unsigned int* src, unsigned int* dst, int width, int height, int dodgeRadius,
                             int edgeThreshold, int edgeStrength, const int* strokeTexture, bool isColor) = 0;

    /* Slot 17. Three layers of a pencil drawing for the host to compose,
       from an RGB frame (there is no YUV path; channel 3 is not read):
         grayDst  the gray layer, one plain value 16 to 235 a pixel (bits 8
                  to 31 zero): each colour channel's contrast raised around
                  128 by 4915 / 4096 (rounded, clamped to 0..255), the
                  result box-blurred with radius 4 (a window of 9 pixels cut
                  off at the frame edge, horizontally then vertically), then
                  its studio-range luma (401 B + 2064 G + 1053 R + 67584) >> 12;
         dst      the bright base layer: that gray value plus 25, capped at
                  255, in channels 0 to 2, channel 3 0;
         edgeDst  the edge layer, one plain value a pixel: min(edgeValue,
                  255) where the squared Prewitt gradient gx^2 + gy^2 of the
                  input's luma (3 x 3 neighbourhood, all weights 1, taken
                  before the contrast is raised) exceeds 100 * edgeThreshold,
                  else 0. The outermost rows and columns are always 0, so a
                  frame narrower or lower than 3 pixels has no edges.
       100 * edgeThreshold is formed in 32-bit arithmetic: a negative product
       marks every inner pixel, and beyond +-21474836 the product wraps
       around (use thresholds in 0 to 21474836). A negative edgeValue is
       written as it is, a negative 32-bit value at the edge pixels.
       reserved is not read. dst, edgeDst and grayDst each hold width x
       height 32-bit values; if any is null the call does nothing. src may be
       one of them: the frame is read whole before any layer is written.
       A usual composition darkens the base by the edges:
       dst * (255 - edge) / 255 per channel. */
    virtual int PencilSketch2(const unsigned int* src, unsigned int* dst, int width, int height, int reserved,
                              int edgeThreshold, int edgeValue, unsigned int* edgeDst, unsigned int* grayDst) = 0;

    /* Slot 18. */
    virtual ~ICorvel() {}
};

extern "C" {
/* A new effect object, or null if it cannot be allocated. */
CORVEL_API ICorvel* GetCorvel(void);
/* Destroys an object from GetCorvel; null is ignored. Returns 0. */
CORVEL_API int ReleaseCorvel(ICorvel* object);
}

#endif /* CORVEL_H */
