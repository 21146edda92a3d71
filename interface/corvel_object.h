// The one implementation of the effect interface. It holds no data: each
// method is defined in its effect's folder.
#pragma once

#include "interface/corvel.h"

namespace corvel {

// Each override takes the virtual table slot its method has in ICorvel, so reordering these
// declarations moves no slot, and a signature that drifts from the interface fails to compile.
// Callers get less help: many neighbouring parameters share a type, so two swapped arguments still
// build.
class Corvel final : public ICorvel {
public:
    // The only writable pointer is the input buffer itself, so the result can only replace the
    // source pixels; a caller that needs the original must copy it first.
    int GaussianBlur(unsigned int* buffer, int width, int height, int radius, const int* weights,
                     const int* columnNorms, const int* rowNorms) override;
    // The table length comes before the taps here, while LightRay takes the two in the opposite
    // order.
    int RadialBlur(const unsigned int* src, unsigned int* dst, int width, int height, const int* xFactors,
                   const int* yFactors, const int* yOffsets, int tableLength, int taps) override;
    // Gets a centre but, unlike RadialBlur, no yOffsets table.
    int LightRay(const unsigned int* src, unsigned int* dst, int width, int height, int taps, int tableLength,
                 int centerX, int centerY, const int* xFactors, const int* yFactors, unsigned char isRGB) override;
    int Kaleidoscope(const unsigned int* src, unsigned int* dst, int width, int height, float angleOffset,
                     int segments, int centerX, int centerY, bool isRGB) override;
    // The last two flags are adjacent bools, so exchanging them compiles silently.
    int FishEye(const unsigned int* src, unsigned int* dst, int width, int height, float strength,
                float radiusFraction, int centerX, int centerY, bool isRGB, bool noInverse) override;
    // The flag is an unsigned char here but a bool in FishEye; each must keep its type, because
    // override demands an exact match with the interface.
    int Glow(const unsigned int* src, unsigned int* dst, int width, int height, int radius, float amount,
             unsigned char isRGB) override;
    int Woodcut(const unsigned int* src, unsigned int* dst, int width, int height, float coarseRadius,
                unsigned char isRGB) override;
    // The bounds run top, bottom, right, left, with right ahead of left, as in Dreamy.
    int MoonLight(const unsigned int* src, unsigned int* dst, int width, int height, int streakLength, int top,
                  int bottom, int right, int left, bool isRGB, int shape, float feather, bool inverse) override;
    int Dreamy(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius, int top,
               int bottom, int right, int left, bool isRGB, int shape, float feather, bool inverse) override;
    // The float precedes the radius, the reverse of Glow, and implicit conversion lets a mix-up
    // compile.
    int Abstractionism(const unsigned int* src, unsigned int* dst, int width, int height, float reliefStrength,
                       int blurRadius, int step, unsigned char isRGB) override;
    int ColorEdge(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius,
                  unsigned char isRGB) override;
    int ChinesePainting(const unsigned int* src, unsigned int* dst, int width, int height, int blurRadius,
                        unsigned char isRGB) override;
    int ReplaceColor(const unsigned int* src, unsigned int* dst, int width, int height, int fromY, int fromU,
                     int fromV, int toY, int toU, int toV, int tolerance, unsigned char isRGB) override;
    int PenInk(const unsigned int* src, unsigned int* dst, int width, int height, float inkThreshold,
               bool isRGB) override;
    // The reserved argument holds a position: dropping it would shift the later ones and break the
    // override.
    int Bloom(const unsigned int* src, unsigned int* dst, int width, int height, int scaleDivisor, int reserved,
              int samplesPerRay, int rayCount, float peakWeight, float angleOffset, float sampleSpacing,
              bool isRGB) override;
    int ColorPainting(const unsigned int* src, unsigned int* dst, int width, int height, int edgeRadius1,
                      int edgeRadius2, int lineRadius, int colorRadius, int edgeContrast, int lineContrast,
                      int colorLevel, bool isRGB) override;
    int PencilSketch(const unsigned int* src, unsigned int* dst, int width, int height, int dodgeRadius,
                     int edgeThreshold, int edgeStrength, const int* strokeTexture, bool isColor) override;
    // Besides dst it takes two more writable buffers, and no colour flag.
    int PencilSketch2(const unsigned int* src, unsigned int* dst, int width, int height, int reserved,
                      int edgeThreshold, int edgeValue, unsigned int* edgeDst, unsigned int* grayDst) override;
};

}  // namespace corvel
