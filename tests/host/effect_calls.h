// Calls of every effect method with documented parameter sets, as a host
// makes them: the tables the host builds, output buffers filled so that
// unwritten pixels are recognisable. Each call's name lists its parameters
// and the frame's layout (RGB or packed YUV). The golden outputs, the thread
// host and the fault tests run these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "interface/corvel.h"
#include "tests/reference/yuv_formula.h"

namespace corvel::host {

using Buffer = std::vector<unsigned int>;

// Pixels are stored row by row without padding, so pixels.size() must equal width * height; the
// calls below index and size their buffers on that basis.
struct Image {
    Buffer pixels;
    int width = 0, height = 0;
};

// What a call returned and every output buffer it was given, in parameter
// order, as they were handed over and as they came back.
struct Outcome {
    // Stays at -1 until the method's own return value replaces it.
    int status = -1;
    std::vector<Buffer> given, outputs;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// run does not convert the picture: when rgb is false the caller must pass the result of
// yuv_image. The closures hold their parameters by value, so an entry can be copied and run after
// the list is gone.
struct EffectCall {
    std::string name;
    bool rgb;  // the frame it is given: RGB, or the same picture in packed YUV
    std::function<Outcome(ICorvel&, const Image&)> run;
};

// blank() fills output buffers with this pattern, so a pixel that still holds it after a call was
// most likely not written.
constexpr unsigned int kUnwritten = 0xA5A55A5Au;

// A binary PPM (P6, maxval 255) as RGB pixels with channel 3 at 0.
inline bool read_ppm(const std::string& path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    // Drops the single whitespace byte that ends the header. Skipping all whitespace here would
    // also swallow leading pixel bytes that happen to be 10 or 32.
    in.get();
    // Sizes are checked before resize, where a negative one would turn into a huge unsigned count.
    // A header with # comment lines fails the number extraction and ends here too.
    if (!in || magic != "P6" || maxValue != 255 || image.width <= 0 || image.height <= 0) return false;
    image.pixels.resize(std::size_t(image.width) * image.height);
    for (auto& p : image.pixels) {
        unsigned char rgb[3];
        // On a short file the image keeps its full size with the remaining pixels at 0, so the
        // caller must not use it after false.
        if (!in.read(reinterpret_cast<char*>(rgb), 3)) return false;
        // The file stores red, green, blue; word_of is given them in reverse, blue first.
        p = corvel::reference::word_of(rgb[2], rgb[1], rgb[0]);
    }
    return true;
}

inline Image yuv_image(const Image& rgb) {
    Image yuv = rgb;
    for (auto& p : yuv.pixels) p = reference::yuv_of_rgb(p);
    return yuv;
}

// FNV-1a over the bytes of each word, lowest byte first, so the hash does not depend on the
// machine's byte order. The dimensions are not hashed, and an empty buffer gives the starting
// constant.
inline std::uint64_t fnv1a(const Buffer& words) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned int w : words)
        for (int byte = 0; byte < 4; ++byte) hash = (hash ^ ((w >> (8 * byte)) & 0xFFu)) * 1099511628211ull;
    return hash;
}

namespace detail {

inline Buffer blank(const Image& in) { return Buffer(in.pixels.size(), kUnwritten); }

// Binomial taps of 2 radius + 1 entries, and the divisors that keep the
// brightness at the frame's edges: the sum of the taps inside the frame.
inline std::vector<int> binomial(int radius) {
    // Each round adds the row to itself shifted by one, as in Pascal's triangle: 1, then 1 1, then
    // 1 2 1. Radius 3 ends at 1 6 15 20 15 6 1. The taps sum to 4 to the power radius, 4096 for
    // radius 6, which leaves ample room in an int for sums over 8-bit channels.
    std::vector<int> taps{1};
    for (int n = 0; n < 2 * radius; ++n) {
        std::vector<int> next(taps.size() + 1, 0);
        for (std::size_t k = 0; k < taps.size(); ++k) {
            next[k] += taps[k];
            next[k + 1] += taps[k];
        }
        taps = next;
    }
    return taps;
}

// For taps 1 2 1 and length 5 the result is 3 4 4 4 3. The centre tap is inside the frame at every
// position, so with binomial taps no divisor is 0.
inline std::vector<int> edge_norms(const std::vector<int>& taps, int length) {
    // The number of taps is odd, so halving it with truncation gives the radius: 7 / 2 = 3.
    const int radius = static_cast<int>(taps.size() / 2);
    std::vector<int> norms(static_cast<std::size_t>(length), 0);
    for (int x = 0; x < length; ++x)
        for (int k = -radius; k <= radius; ++k)
            if (x + k >= 0 && x + k < length) norms[std::size_t(x)] += taps[std::size_t(k + radius)];
    return norms;
}

// Zoom factors in 16.16: tap i scales the distance by 1 - strength x i / taps,
// strength in thousandths.
inline std::vector<int> zoom(int taps, int strengthPermille) {
    std::vector<int> factors;
    // Tap 0 is exactly 65536, a factor of 1, and later taps shrink: for 8 taps and strength 200,
    // tap 1 is 65536 - 1638 = 63898 and tap 7 is 54068. The product is taken in 64 bits because
    // 65536 x 600 x 39 is already about 1.5 billion, close to the 32-bit limit.
    for (int i = 0; i < taps; ++i)
        factors.push_back(65536 - int(std::int64_t{65536} * strengthPermille * i / (1000 * taps)));
    return factors;
}

// Only the frame's dimensions enter the table, not its pixels, and the seed is fixed, so equal
// sizes give equal strokes on every run and platform.
inline std::vector<int> strokes(const Image& in, int spread) {
    std::vector<int> t(std::size_t(2 * (in.width + in.height) - 2));
    std::uint32_t state = 12345;
    for (int& v : t) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of a generator modulo a power of two repeat
        // after short periods. The first state is 87628868, whose top byte is 5, so the first
        // stroke is 5 for spread 30. A spread above 255 would never be reached.
        v = int((state >> 24) % std::uint32_t(spread + 1));
    }
    return t;
}

}  // namespace detail

// Only builds the list; no effect runs until an entry's run is called. The RGB entries come first,
// then the same calls for packed YUV, then those that take RGB alone.
inline std::vector<EffectCall> documented_calls() {
    using detail::blank;
    std::vector<EffectCall> list;
    // Wraps a method with a single output buffer into an entry. The suffix keeps the names of the
    // two layouts apart. list is captured by reference for use inside this function only, while
    // the stored closure owns its copy of call.
    auto one = [&](const std::string& name, bool rgb, std::function<int(ICorvel&, const Image&, unsigned int*)> call) {
        list.push_back({name + (rgb ? " RGB" : " YUV"), rgb, [call](ICorvel& fx, const Image& in) {
                            Outcome o;
                            // Makes two separate copies of the blank buffer: given keeps the fill
                            // for comparison while the effect writes into outputs.
                            o.given = o.outputs = {blank(in)};
                            o.status = call(fx, in, o.outputs[0].data());
                            return o;
                        }});
    };
    for (bool rgb : {true, false}) {
        // The same choice as rgb in another type; some methods below are passed flag, others rgb.
        const unsigned char flag = rgb ? 1 : 0;
        // GaussianBlur works in place, so it cannot use the helper above: one padded buffer is
        // both its input and its output.
        for (int radius : {3, 6})
            list.push_back(
                {"GaussianBlur binomial radius " + std::to_string(radius) + (rgb ? " RGB" : " YUV"), rgb,
                 [radius](ICorvel& fx, const Image& in) {
                     const int w = in.width, h = in.height, pw = w + 2 * radius;
                     // The border is 0 and the divisors leave out the taps that fall on it, so
                     // edges do not darken. In a flat area of 100 with radius 3, column 0 sums 42
                     // x 100 over the taps 20 15 6 1 and divides by 42, giving 100 again.
                     Buffer padded(std::size_t(pw) * (h + 2 * radius), 0u);
                     for (int y = 0; y < h; ++y)
                         for (int x = 0; x < w; ++x)
                             padded[std::size_t(y + radius) * pw + x + radius] = in.pixels[std::size_t(y) * w + x];
                     const std::vector<int> taps = detail::binomial(radius);
                     const std::vector<int> columns = detail::edge_norms(taps, w), rows = detail::edge_norms(taps, h);
                     Outcome o;
                     // Must be copied before the call, which overwrites padded.
                     o.given = {padded};
                     o.status = fx.GaussianBlur(padded.data(), w, h, radius, taps.data(), columns.data(), rows.data());
                     o.outputs = {padded};
                     return o;
                 }});
        // Strength is in thousandths and is pasted after "0." in the name, so it needs three
        // digits: 200 reads as 0.200, but 50 would read as 0.50.
        for (const auto& [taps, strength] : {std::pair{8, 200}, std::pair{24, 500}})
            one("RadialBlur zoom taps " + std::to_string(taps) + " strength 0." + std::to_string(strength), rgb,
                [taps = taps, strength = strength](ICorvel& fx, const Image& in, unsigned int* dst) {
                    const std::vector<int> xs = detail::zoom(taps, strength), ys = xs;
                    // One zero offset per tap, so this call exercises the zoom factors alone. The
                    // tables live until the call returns, since the effect receives only pointers
                    // to them.
                    const std::vector<int> offsets(std::size_t(taps), 0);
                    return fx.RadialBlur(in.pixels.data(), dst, in.width, in.height, xs.data(), ys.data(),
                                         offsets.data(), taps, taps);
                });
        for (const auto& [taps, strength] : {std::pair{16, 300}, std::pair{40, 600}})
            one("LightRay taps " + std::to_string(taps) + " strength 0." + std::to_string(strength) + " centre 380 120",
                rgb, [taps = taps, strength = strength, flag](ICorvel& fx, const Image& in, unsigned int* dst) {
                    const std::vector<int> xs = detail::zoom(taps, strength), ys = xs;
                    return fx.LightRay(in.pixels.data(), dst, in.width, in.height, taps, taps, 380, 120, xs.data(),
                                       ys.data(), flag);
                });
        one("Kaleidoscope segments 6 angle 0.3 centre 300 200", rgb,
            [rgb](ICorvel& fx, const Image& in, unsigned int* dst) {
                return fx.Kaleidoscope(in.pixels.data(), dst, in.width, in.height, 0.3f, 6, 300, 200, rgb);
            });
        one("Kaleidoscope segments 3 angle -1 centre 150 100", rgb,
            [rgb](ICorvel& fx, const Image& in, unsigned int* dst) {
                return fx.Kaleidoscope(in.pixels.data(), dst, in.width, in.height, -1.0f, 3, 150, 100, rgb);
            });
        for (bool noInverse : {true, false})
            one(std::string("FishEye strength 0.8 radius 0.7 centre 300 200 noInverse ") + (noInverse ? "1" : "0"), rgb,
                [rgb, noInverse](ICorvel& fx, const Image& in, unsigned int* dst) {
                    return fx.FishEye(in.pixels.data(), dst, in.width, in.height, 0.8f, 0.7f, 300, 200, rgb, noInverse);
                });
        one("Glow radius 4 amount 0.6", rgb, [flag](ICorvel& fx, const Image& in, unsigned int* dst) {
            return fx.Glow(in.pixels.data(), dst, in.width, in.height, 4, 0.6f, flag);
        });
        one("Glow radius 12 amount 1.5", rgb, [flag](ICorvel& fx, const Image& in, unsigned int* dst) {
            return fx.Glow(in.pixels.data(), dst, in.width, in.height, 12, 1.5f, flag);
        });
        // The name spells the radius by hand because std::to_string would print 3.500000. A third
        // radius would need its own text, or two entries would share a name.
        for (float radius : {3.5f, 12.7f})
            one("Woodcut coarse radius " + std::string(radius < 5 ? "3.5" : "12.7"), rgb,
                [radius, flag](ICorvel& fx, const Image& in, unsigned int* dst) {
                    return fx.Woodcut(in.pixels.data(), dst, in.width, in.height, radius, flag);
                });
        // Region top 60, bottom 340, right 520, left 80, feather 0.3.
        for (int shape : {0, 1})
            for (bool inverse : {false, true}) {
                // The four edges are named in the order in which they are passed: top, bottom,
                // right, left. Two shapes, each plain and inverted, give four regions, and both
                // effects run on each of them.
                const std::string region = " region 60 340 520 80 shape " + std::to_string(shape) +
                                           " feather 0.3 inverse " + (inverse ? "1" : "0");
                one("MoonLight streak 8" + region, rgb, [=](ICorvel& fx, const Image& in, unsigned int* dst) {
                    return fx.MoonLight(in.pixels.data(), dst, in.width, in.height, 8, 60, 340, 520, 80, rgb, shape,
                                        0.3f, inverse);
                });
                one("Dreamy blur 4" + region, rgb, [=](ICorvel& fx, const Image& in, unsigned int* dst) {
                    return fx.Dreamy(in.pixels.data(), dst, in.width, in.height, 4, 60, 340, 520, 80, rgb, shape, 0.3f,
                                     inverse);
                });
            }
        // The two Abstractionism calls take relief of opposite sign, so both directions are
        // covered.
        one("Abstractionism relief 1.5 blur 2 step 32", rgb, [flag](ICorvel& fx, const Image& in, unsigned int* dst) {
            return fx.Abstractionism(in.pixels.data(), dst, in.width, in.height, 1.5f, 2, 32, flag);
        });
        one("Abstractionism relief -0.75 blur 1 step 20", rgb, [flag](ICorvel& fx, const Image& in, unsigned int* dst) {
            return fx.Abstractionism(in.pixels.data(), dst, in.width, in.height, -0.75f, 1, 20, flag);
        });
        // Radius 0 is included here and for ChinesePainting below, next to an ordinary blur.
        for (int radius : {0, 2})
            one("ColorEdge blur " + std::to_string(radius), rgb,
                [radius, flag](ICorvel& fx, const Image& in, unsigned int* dst) {
                    return fx.ColorEdge(in.pixels.data(), dst, in.width, in.height, radius, flag);
                });
        for (int radius : {0, 3})
            one("ChinesePainting blur " + std::to_string(radius), rgb,
                [radius, flag](ICorvel& fx, const Image& in, unsigned int* dst) {
                    return fx.ChinesePainting(in.pixels.data(), dst, in.width, in.height, radius, flag);
                });
        // The key and target numbers are the same for both layouts; they are not converted for the
        // YUV frame.
        one("ReplaceColor gray key 120 128 128 to 60 200 100 tolerance 40", rgb,
            [flag](ICorvel& fx, const Image& in, unsigned int* dst) {
                return fx.ReplaceColor(in.pixels.data(), dst, in.width, in.height, 120, 128, 128, 60, 200, 100, 40,
                                       flag);
            });
        one("ReplaceColor colour key 90 110 150 to 0 160 100 tolerance 30", rgb,
            [flag](ICorvel& fx, const Image& in, unsigned int* dst) {
                return fx.ReplaceColor(in.pixels.data(), dst, in.width, in.height, 90, 110, 150, 0, 160, 100, 30, flag);
            });
        for (float threshold : {0.4f, 1.0f})
            one(std::string("PenInk threshold ") + (threshold < 1 ? "0.4" : "1"), rgb,
                [threshold, rgb](ICorvel& fx, const Image& in, unsigned int* dst) {
                    return fx.PenInk(in.pixels.data(), dst, in.width, in.height, threshold, rgb);
                });
        one("ColorPainting radii 1 3 1 2 contrasts 20 30 level 8", rgb,
            [rgb](ICorvel& fx, const Image& in, unsigned int* dst) {
                return fx.ColorPainting(in.pixels.data(), dst, in.width, in.height, 1, 3, 1, 2, 20, 30, 8, rgb);
            });
        // Contrasts of opposite sign in one call, against the two positive ones above.
        one("ColorPainting radii 2 4 1 3 contrasts 100 -100 level 40", rgb,
            [rgb](ICorvel& fx, const Image& in, unsigned int* dst) {
                return fx.ColorPainting(in.pixels.data(), dst, in.width, in.height, 2, 4, 1, 3, 100, -100, 40, rgb);
            });
    }
    // The methods with an RGB path only.
    one("Bloom divisor 100 samples 6 rays 4 peak 0.8 angle 0.4 spacing 1.5", true,
        [](ICorvel& fx, const Image& in, unsigned int* dst) {
            // The 0 after the divisor is passed in both Bloom calls and is not listed in their
            // names.
            return fx.Bloom(in.pixels.data(), dst, in.width, in.height, 100, 0, 6, 4, 0.8f, 0.4f, 1.5f, true);
        });
    one("Bloom divisor 200 samples 12 rays 8 peak 1.2 angle 0 spacing 2", true,
        [](ICorvel& fx, const Image& in, unsigned int* dst) {
            return fx.Bloom(in.pixels.data(), dst, in.width, in.height, 200, 0, 12, 8, 1.2f, 0.0f, 2.0f, true);
        });
    for (bool isColor : {true, false})
        one(std::string("PencilSketch dodge 3 threshold 20 strength 50 strokes 0..30 isColor ") + (isColor ? "1" : "0"),
            true, [isColor](ICorvel& fx, const Image& in, unsigned int* dst) {
                // Built when the call runs, because the table's length depends on the frame handed
                // in.
                const std::vector<int> strokes = detail::strokes(in, 30);
                return fx.PencilSketch(in.pixels.data(), dst, in.width, in.height, 3, 20, 50, strokes.data(), isColor);
            });
    // Three output buffers do not fit the single-buffer helper, so the entry is built by hand and
    // has to add the RGB suffix itself.
    for (const auto& [threshold, value] : {std::pair{20, 200}, std::pair{3, 255}})
        list.push_back(
            {"PencilSketch2 threshold " + std::to_string(threshold) + " value " + std::to_string(value) + " RGB", true,
             [threshold = threshold, value = value](ICorvel& fx, const Image& in) {
                 Outcome o;
                 o.given = o.outputs = {blank(in), blank(in), blank(in)};
                 // The first output goes in right after the source and the other two at the end;
                 // outputs keeps that order. The 0 before the threshold is not part of the name.
                 o.status = fx.PencilSketch2(in.pixels.data(), o.outputs[0].data(), in.width, in.height, 0, threshold,
                                             value, o.outputs[1].data(), o.outputs[2].data());
                 return o;
             }});
    return list;
}

}  // namespace corvel::host
