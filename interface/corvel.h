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
     Every method returns 1, except when the OpenCL device that the runtime
     setting BRT_DEVICE=opencl demands cannot build or run one of the
     effect's passes: the method then returns 0, leaves every output
     unwritten and prints one line on standard error naming the pass and the
     error (README, "Devices"). Calls from any number of threads are serialised
     by one process-wide lock; an object holds no state, so any object serves
     any call. A method writes its output only when it ran: a null frame or
     table pointer, or a width or height of 0 or less, makes it return 1 and
     leave every output unwritten. Otherwise buffers must have the sizes the
     method states; the library verifies nothing else. Flags documented as
     "1: RGB" compare the byte with 1; any other value selects packed YUV.

   STATUS
     GaussianBlur, RadialBlur, LightRay, Kaleidoscope, FishEye, Glow,
     MoonLight, Dreamy, ReplaceColor and Bloom are implemented. The other
     methods are declared for their final interface and, until they are
     implemented, return 1 and write nothing.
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

    /* Slot 6. Black-and-white print. */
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

    /* Slot 9. Posterise and emboss. */
    virtual int Abstractionism(const unsigned int* src, unsigned int* dst, int width, int height,
                               float reliefStrength, int blurRadius, int step, unsigned char isRGB) = 0;

    /* Slot 10. Colour edge map. */
    virtual int ColorEdge(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius,
                          unsigned char isRGB) = 0;

    /* Slot 11. Ink wash. */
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

    /* Slot 13. Pen and ink. */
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

    /* Slot 15. Colour painting. */
    virtual int ColorPainting(const unsigned int* src, unsigned int* dst, int width, int height, int edgeRadius1,
                              int edgeRadius2, int lineRadius, int colorRadius, int edgeContrast,
                              int lineContrast, int colorLevel, bool isRGB) = 0;

    /* Slot 16. Textured pencil sketch (RGB frames). */
    virtual int PencilSketch(const unsigned int* src, unsigned int* dst, int width, int height, int dodgeRadius,
                             int edgeThreshold, int edgeStrength, const int* strokeTexture, bool isColor) = 0;

    /* Slot 17. Three pencil layers: bright gray into dst, edges into
       edgeDst, gray into grayDst (RGB frames). */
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
