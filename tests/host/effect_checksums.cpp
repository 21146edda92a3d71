// Calls every effect method on fixed inputs and prints one checksum per call
// and output buffer. The same program built for Linux and for Windows must
// print the same lines: the library computes the same bytes on both.
//
// The table holds a call for every method of the interface, so an effect
// joins the comparison when it is implemented; until then its outputs keep
// their initial fill.
#include <climits>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "corvel.h"

namespace {

using Buffer = std::vector<unsigned int>;

// The inputs: one frame of pseudo-random pixels, large enough that a kernel
// run is split over several threads.
constexpr int kWidth = 250, kHeight = 150, kCentreX = 110, kCentreY = 60;

// One step of a linear congruential generator modulo 2^32. The state is a reference, so repeated
// calls walk the sequence; unsigned wraparound is defined, so each platform gets the same numbers.
// State 1 becomes 1664525 + 1013904223 = 1015568748.
std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

// The seed is taken by value, so equal arguments give equal words on each call. The mask trims
// only the returned word, not the running state, so it does not change the sequence behind it.
Buffer random_words(std::size_t count, std::uint32_t seed, std::uint32_t mask = 0xFFFFFFFFu) {
    Buffer words(count);
    for (auto& w : words) w = next_random(seed) & mask;
    return words;
}

// The frame is built on the first call and lives until the program ends. The closures made in
// calls() keep a bare pointer into it, so it must stay static and must not be resized.
const Buffer& source() {
    static const Buffer frame = random_words(std::size_t(kWidth) * kHeight, 1);
    return frame;
}

// An output frame, filled so that unwritten pixels are recognisable too.
Buffer blank() { return Buffer(std::size_t(kWidth) * kHeight, 0xA5A55A5Au); }

// A step of 0 gives a constant table. table(8, 65536, -1500) runs from 65536 down to 65536 - 7 *
// 1500 = 55036.
std::vector<int> table(int length, int first, int step) {
    std::vector<int> t(length);
    for (int i = 0; i < length; ++i) t[i] = first + i * step;
    return t;
}

// 64-bit FNV-1a. Each word is fed in as four bytes, lowest first, taken by shifts and not by
// reading memory, so the hash does not depend on the machine's byte order. An empty buffer yields
// the starting value.
std::uint64_t fnv1a(const Buffer& words) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned int w : words)
        for (int byte = 0; byte < 4; ++byte) hash = (hash ^ ((w >> (8 * byte)) & 0xFFu)) * 1099511628211ull;
    return hash;
}

// The name begins the printed line and the position of a buffer in the returned vector is its
// output number, so changing either breaks the match with a listing from another build.
struct Call {
    std::string name;
    std::function<std::vector<Buffer>(ICorvel&)> run;
};

// Effects with the frame's two layouts get one call per layout.
std::vector<Call> calls() {
    // The closures below run after this function has returned, so they must capture by value.
    // Copying this pointer is enough because the frame it points into is static.
    const unsigned int* src = source().data();
    const int w = kWidth, h = kHeight;
    std::vector<Call> list = {
        {"GaussianBlur",
         [=](ICorvel& fx) {
             const int radius = 3;
             // Three zero words surround the frame on each side, giving 256 x 156 words. Source
             // pixel (0, 0) lands at index 3 * 256 + 3 = 771.
             Buffer padded(std::size_t(w + 2 * radius) * (h + 2 * radius), 0u);
             for (int y = 0; y < h; ++y)
                 for (int x = 0; x < w; ++x)
                     padded[std::size_t(y + radius) * (w + 2 * radius) + x + radius] = src[std::size_t(y) * w + x];
             const int weights[] = {1, 6, 15, 20, 15, 6, 1};
             // The column table holds 60 throughout, while the row table climbs from 40 to 189, so
             // a mix-up of the two tables or of the rows changes the checksum.
             std::vector<int> columns = table(w, 60, 0), rows = table(h, 40, 1);
             fx.GaussianBlur(padded.data(), w, h, radius, weights, columns.data(), rows.data());
             // GaussianBlur is given no separate destination, so the padded buffer is input and
             // output at once. It is returned whole, which puts the border under the checksum too.
             return std::vector<Buffer>{padded};
         }},
        {"RadialBlur",
         [=](ICorvel& fx) {
             Buffer dst = blank();
             std::vector<int> xs = table(8, 65536, -1500), ys = table(8, 65536, -1200), offsets = table(8, 0, 2);
             fx.RadialBlur(src, dst.data(), w, h, xs.data(), ys.data(), offsets.data(), 8, 8);
             return std::vector<Buffer>{dst};
         }},
        {"Bloom",
         [=](ICorvel& fx) {
             Buffer dst = blank();
             fx.Bloom(src, dst.data(), w, h, 100, 0, 6, 4, 0.8f, 0.4f, 1.5f, true);
             return std::vector<Buffer>{dst};
         }},
    };
    // Large angles, whose sines C runtimes compute differently (x87 sines
    // are wrong from 2^29 on). Kaleidoscope's folded angle stays large from
    // -angle / (pi / segments) >= 2^31 on.
    const struct {
        // The label is spelled out beside the number so that the printed name does not depend on
        // how a runtime formats a float.
        const char* label;
        // 6e8 lies just above 2^29 = 536870912. With Kaleidoscope's 5 segments, pi / 5 is about
        // 0.628, so 6e8 folds to about 9.5e8, below 2^31, while 3e9 gives about 4.8e9, beyond it.
        float angle;
    } largeAngles[] = {{"-6e8", -6.0e8f}, {"-3e9", -3.0e9f}, {"-3.1e14", -3.1e14f}, {"-1e30", -1.0e30f}};
    for (const auto [text, angle] : largeAngles) {
        const std::string label = std::string(" angle ") + text;
        list.push_back({"Bloom" + label, [=](ICorvel& fx) {
                            Buffer dst = blank();
                            fx.Bloom(src, dst.data(), w, h, 100, 0, 6, 16, 0.8f, angle, 1.5f, true);
                            return std::vector<Buffer>{dst};
                        }});
        list.push_back({"Kaleidoscope" + label, [=](ICorvel& fx) {
                            Buffer dst = blank();
                            fx.Kaleidoscope(src, dst.data(), w, h, angle, 5, kCentreX, kCentreY, true);
                            return std::vector<Buffer>{dst};
                        }});
    }
    // The three layers; thresholds out to the int range, a capped and a
    // negative edge value.
    const struct {
        int threshold, value;
    } pencilEdges[] = {{20, 200}, {3, 300}, {-1, -5}, {2147483647, 255}};
    for (const auto [threshold, value] : pencilEdges)
        list.push_back({"PencilSketch2 threshold " + std::to_string(threshold) + " value " + std::to_string(value),
                        [=](ICorvel& fx) {
                            // All three buffers start with the same fill and are printed as
                            // outputs 0, 1 and 2 in the order dst, edges, gray.
                            Buffer dst = blank(), edges = blank(), gray = blank();
                            fx.PencilSketch2(src, dst.data(), w, h, 0, threshold, value, edges.data(), gray.data());
                            return std::vector<Buffer>{dst, edges, gray};
                        }});
    for (bool isColor : {true, false})
        list.push_back({std::string("PencilSketch isColor ") + (isColor ? "1" : "0"), [=](ICorvel& fx) {
                            // 2 * (250 + 150) - 2 = 798 stroke values, masked to 0..255. In that
                            // range unsigned int and int hold the same bits, which is why the cast
                            // to const int* below keeps the values.
                            Buffer dst = blank(), strokes = random_words(2 * (w + h) - 2, 7, 0xFFu);
                            fx.PencilSketch(src, dst.data(), w, h, 3, 20, 50,
                                            reinterpret_cast<const int*>(strokes.data()), isColor);
                            return std::vector<Buffer>{dst};
                        }});
    // Small strokes of either sign; parameters beyond their useful range.
    const struct {
        const char* label;
        int dodgeRadius, edgeThreshold, edgeStrength;
    } sketches[] = {{"", 5, 30, 60}, {" extreme", INT_MAX, INT_MIN, INT_MIN}, {" negative radius", -2, INT_MAX, 9}};
    // p is a reference, but [=] copies the struct it refers to, so the closure does not depend on
    // the local array once this function returns.
    for (const auto& p : sketches)
        for (bool isColor : {true, false})
            list.push_back({std::string("PencilSketch small strokes") + p.label + " isColor " + (isColor ? "1" : "0"),
                            [=](ICorvel& fx) {
                                Buffer dst = blank();
                                std::vector<int> strokes(2 * (w + h) - 2);
                                std::uint32_t state = 11;
                                // The top five bits give 0..31, so strokes range from -8 to 23.
                                // From state 11 the first word is 1032213998, whose top bits are
                                // 7, giving -1. The high bits are used because the low bits of
                                // such a generator repeat after short periods.
                                for (int& s : strokes) s = int(next_random(state) >> 27) - 8;
                                fx.PencilSketch(src, dst.data(), w, h, p.dodgeRadius, p.edgeThreshold,
                                                p.edgeStrength, strokes.data(), isColor);
                                return std::vector<Buffer>{dst};
                            }});
    for (bool rgb : {true, false}) {
        // Some methods take the layout as this number and others as the bool itself. The source
        // words are the same in both rounds; only the flag differs.
        const unsigned char flag = rgb ? 1 : 0;
        // Wraps a method that fills one frame: it supplies the blank destination, returns it as
        // output 0 and adds the layout to the name. It captures list and rgb by reference, so it
        // may be used only inside this iteration, while the stored closure holds its own copy of
        // method.
        auto add = [&](std::string name, std::function<void(ICorvel&, unsigned int*)> method) {
            list.push_back({name + (rgb ? " RGB" : " YUV"), [=](ICorvel& fx) {
                                Buffer dst = blank();
                                method(fx, dst.data());
                                return std::vector<Buffer>{dst};
                            }});
        };
        add("LightRay", [=](ICorvel& fx, unsigned int* dst) {
            std::vector<int> xs = table(8, 65536, -2000), ys = table(8, 65536, -2500);
            fx.LightRay(src, dst, w, h, 8, 8, kCentreX, kCentreY, xs.data(), ys.data(), flag);
        });
        add("Kaleidoscope", [=](ICorvel& fx, unsigned int* dst) {
            fx.Kaleidoscope(src, dst, w, h, 0.3f, 6, kCentreX, kCentreY, rgb);
        });
        for (bool noInverse : {true, false})
            add("FishEye noInverse " + std::to_string(noInverse), [=](ICorvel& fx, unsigned int* dst) {
                fx.FishEye(src, dst, w, h, 0.8f, 0.7f, kCentreX, kCentreY, rgb, noInverse);
            });
        add("Glow",
            [=](ICorvel& fx, unsigned int* dst) { fx.Glow(src, dst, w, h, 4, 0.6f, flag); });
        add("Woodcut",
            [=](ICorvel& fx, unsigned int* dst) { fx.Woodcut(src, dst, w, h, 3.5f, flag); });
        add("Woodcut with a fine blur",
            [=](ICorvel& fx, unsigned int* dst) { fx.Woodcut(src, dst, w, h, 12.7f, flag); });
        // Two shapes, two inverse settings and two effects make eight calls per layout. The region
        // text goes into each name to keep them distinct.
        for (int shape : {0, 1})
            for (bool inverse : {false, true}) {
                const std::string region = " shape " + std::to_string(shape) + " inverse " + std::to_string(inverse);
                add("MoonLight" + region, [=](ICorvel& fx, unsigned int* dst) {
                    fx.MoonLight(src, dst, w, h, 8, 20, 120, 200, 40, rgb, shape, 0.3f, inverse);
                });
                add("Dreamy" + region, [=](ICorvel& fx, unsigned int* dst) {
                    fx.Dreamy(src, dst, w, h, 4, 20, 120, 200, 40, rgb, shape, 0.3f, inverse);
                });
            }
        add("Abstractionism",
            [=](ICorvel& fx, unsigned int* dst) { fx.Abstractionism(src, dst, w, h, 1.5f, 2, 32, flag); });
        // Fractional and negative strengths and steps; strengths whose
        // offsets leave the int range or wrap when added.
        const struct {
            const char* label;
            // 2147483520 is the largest float below 2^31, since floats of that size are 128 apart;
            // 3e9 is already outside the int range.
            float relief;
            int radius, step;
        } abstractions[] = {{"relief -0.75 radius 1 step -20", -0.75f, 1, -20},
                            {"relief 2.5 radius 0 step 7", 2.5f, 0, 7},
                            {"relief 3e9 radius 1 step 40", 3.0e9f, 1, 40},
                            {"relief 2^31-128 radius 0 step 64", 2147483520.0f, 0, 64}};
        for (const auto a : abstractions)
            add(std::string("Abstractionism ") + a.label, [=](ICorvel& fx, unsigned int* dst) {
                fx.Abstractionism(src, dst, w, h, a.relief, a.radius, a.step, flag);
            });
        for (int radius : {0, 2})
            add("ColorEdge radius " + std::to_string(radius),
                [=](ICorvel& fx, unsigned int* dst) { fx.ColorEdge(src, dst, w, h, radius, flag); });
        add("ChinesePainting",
            [=](ICorvel& fx, unsigned int* dst) { fx.ChinesePainting(src, dst, w, h, 3, flag); });
        add("ChinesePainting radius 0",
            [=](ICorvel& fx, unsigned int* dst) { fx.ChinesePainting(src, dst, w, h, 0, flag); });
        for (int fromU : {128, 90})  // a gray key and a colour key
            add("ReplaceColor fromU " + std::to_string(fromU), [=](ICorvel& fx, unsigned int* dst) {
                fx.ReplaceColor(src, dst, w, h, 120, fromU, 160, 60, 200, 100, 40, flag);
            });
        // The threshold is copied into the closure, as the list of pairs is gone after the loop.
        // std::to_string would print 0.4 as 0.400000, hence the labels.
        for (const auto& [label, threshold] : {std::pair{"0.4", 0.4f}, std::pair{"1", 1.0f}})
            add(std::string("PenInk threshold ") + label,
                [=](ICorvel& fx, unsigned int* dst) { fx.PenInk(src, dst, w, h, threshold, rgb); });
        // A frame narrower than the unsharp mask's 13 taps, and one lower.
        for (const auto& [pw, ph] : {std::pair{9, 40}, std::pair{40, 9}})
            add("PenInk " + std::to_string(pw) + "x" + std::to_string(ph),
                [=](ICorvel& fx, unsigned int* dst) { fx.PenInk(src, dst, pw, ph, 0.4f, rgb); });
        // Contrast tables and the threshold, flattening and skipped steps,
        // black levels in and outside 0..255.
        const struct {
            int edgeContrast, lineContrast, colorLevel;
        } paintings[] = {{20, 30, 8}, {100, -100, 40}, {-70, 100, 0}, {0, 101, 300}, {99, -99, -20}};
        // All three numbers go into the name, so a changed parameter also changes the line's
        // label.
        for (const auto& p : paintings)
            add("ColorPainting contrasts " + std::to_string(p.edgeContrast) + " " + std::to_string(p.lineContrast) +
                    " level " + std::to_string(p.colorLevel),
                [=](ICorvel& fx, unsigned int* dst) {
                    fx.ColorPainting(src, dst, w, h, 1, 3, 1, 2, p.edgeContrast, p.lineContrast, p.colorLevel, rgb);
                });
    }
    return list;
}

}  // namespace

int main() {
    ICorvel* fx = GetCorvel();
    if (fx == nullptr) {
        std::cout << "GetCorvel returned null\n";
        return 1;
    }
    // One object serves the whole list in order, and it must outlive the last call. The temporary
    // list lives as long as the loop.
    for (const Call& call : calls()) {
        std::vector<Buffer> outputs = call.run(*fx);
        // The hash is padded to 16 digits so that lines compare as plain text. std::hex stays set
        // on the stream, so std::dec must follow before the next index is printed; std::setw lasts
        // for one value only.
        for (std::size_t n = 0; n < outputs.size(); ++n)
            std::cout << call.name << ", output " << n << ": " << std::hex << std::setw(16) << std::setfill('0')
                      << fnv1a(outputs[n]) << std::dec << '\n';
    }
    ReleaseCorvel(fx);
    // Success means only that the calls ran. The checksums are not judged here; that takes a
    // comparison of two builds' listings.
    return 0;
}
