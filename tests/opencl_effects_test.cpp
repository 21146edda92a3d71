// Every effect through the interface on the OpenCL device (BRT_DEVICE=opencl)
// against the CPU path: random frames of random sizes (single rows and
// columns among them) and random parameters, RGB and packed YUV, every output
// byte the same and every call's result the same.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "device_support.h"
#include "interface/corvel.h"

namespace {

using Buffer = std::vector<unsigned int>;

// Each effect is called with the same frame and parameters on the CPU and on the OpenCL device,
// and the two results must be identical. A single seeded generator supplies all random values, so
// their order fixes the whole run: adding or moving a draw changes every later case. The table in
// effects() turns those draws into a Call that owns copies of its inputs and can be run
// repeatedly. The test runs each Call once per device setting and compares status and output
// buffers.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : rng_(seed) {}
    // Mostly in [low, high], sometimes a value at the edge of the int range.
    int integer(int low, int high) {
        // About one draw in ten takes this branch and ignores the bounds, so callers must be able
        // to pass 0, -1, 1, INT_MIN or INT_MAX as well.
        if (rng_() % 10 == 0) {
            static constexpr int kEdges[] = {0, -1, 1, INT_MIN, INT_MAX};
            return kEdges[rng_() % 5];
        }
        return low + static_cast<int>(rng_() % static_cast<std::uint32_t>(high - low + 1));
    }
    // Both ends are included: within(0, 6) takes a remainder of 7 and yields 0 to 6. It needs high
    // >= low, and it is the choice for sizes and table lengths, where an edge value would break
    // the caller's own buffers.
    int within(int low, int high) { return low + static_cast<int>(rng_() % static_cast<std::uint32_t>(high - low + 1)); }
    // The range is cut into 10000 equal steps with both ends reachable, so real(0, 1) yields 0,
    // 0.0001 and so on up to 1.
    float real(float low, float high) { return low + (high - low) * static_cast<float>(rng_() % 10001) / 10000.0f; }
    bool flag() { return rng_() % 2 == 0; }
    Buffer words(std::size_t n) {
        Buffer b(n);
        // All 32 bits are random, so the top byte of a pixel varies too.
        for (auto& w : b) w = static_cast<unsigned int>(rng_());
        return b;
    }
    std::vector<int> ints(std::size_t n, int low, int high) {
        std::vector<int> v(n);
        for (int& x : v) x = within(low, high);
        return v;
    }

private:
    std::mt19937 rng_;
};

// One call: its outputs and result, from a frame of w x h pixels.
struct Result {
    int status;
    std::vector<Buffer> outputs;
    // The defaulted comparison covers the status and every word of each buffer, including the
    // number of buffers and their sizes.
    friend bool operator==(const Result&, const Result&) = default;
};
using Call = std::function<Result(ICorvel&)>;
// Outputs start with a fixed pattern on both devices, so words that neither writes compare equal,
// and a call that wrote nothing can be recognised.
Buffer canvas(int w, int h) { return Buffer(std::size_t(w) * h, 0xA5A55A5Au); }

// A call of the effect with parameters drawn for a frame of w x h pixels.
struct Effect {
    const char* name;
    // Parameters are drawn once, when this is called; the Call it returns draws nothing more,
    // which is what lets two runs be compared.
    std::function<Call(Draw&, const Buffer& src, int w, int h, bool rgb)> draw;
};

// The macro expects w and h in the surrounding scope and a call that writes to dst. Capturing by
// value copies the frame and tables into the Call, so they outlive the draw function, and dst is
// made anew on each run.
#define ONE_OUTPUT(call)                                                  \
    [=](ICorvel& fx) mutable {                                            \
        Buffer dst = canvas(w, h);                                        \
        const int status = fx.call;                                       \
        return Result{status, {dst}};                                     \
    }

const std::vector<Effect>& effects() {
    static const std::vector<Effect> list = {
        {"GaussianBlur",
         [](Draw& d, const Buffer& src, int w, int h, bool) -> Call {
             const int r = d.within(0, 6);
             // This effect works in place on a frame with a margin of r on each side: for w = 10,
             // h = 5 and r = 2 the buffer holds 14 * 9 = 126 words. It draws its own pixels
             // because src has no margin.
             const Buffer padded = d.words(std::size_t(w + 2 * r) * (h + 2 * r));
             const std::vector<int> weights = d.ints(2 * r + 1, 0, 20), columns = d.ints(w, 1, 200),
                                    rows = d.ints(h, 1, 200);
             static_cast<void>(src);
             return [=](ICorvel& fx) {
                 // The copy is made inside the Call; otherwise the second device would start from
                 // the first one's output.
                 Buffer buffer = padded;
                 const int status = fx.GaussianBlur(buffer.data(), w, h, r, weights.data(), columns.data(), rows.data());
                 return Result{status, {buffer}};
             };
         }},
        {"RadialBlur",
         [](Draw& d, const Buffer& src, int w, int h, bool) -> Call {
             // The tables get exactly length entries, while taps is drawn on its own and may
             // exceed length or be an extreme value.
             const int length = d.within(1, 12), taps = d.integer(1, 12);
             const std::vector<int> xs = d.ints(length, 60000, 70000), ys = d.ints(length, 60000, 70000),
                                    offsets = d.ints(length, -3, 3);
             return ONE_OUTPUT(RadialBlur(src.data(), dst.data(), w, h, xs.data(), ys.data(), offsets.data(), length,
                                          taps));
         }},
        {"LightRay",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const int length = d.within(1, 10), taps = d.integer(1, 10);
             // The centre may lie up to 5 pixels outside the frame on each side.
             const int cx = d.within(-5, w + 5), cy = d.within(-5, h + 5);
             const std::vector<int> xs = d.ints(length, 55000, 66000), ys = d.ints(length, 55000, 66000);
             return ONE_OUTPUT(LightRay(src.data(), dst.data(), w, h, taps, length, cx, cy, xs.data(), ys.data(), rgb));
         }},
        {"Kaleidoscope",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             // Half the angles are ordinary and half reach up to 3e9, beyond the range of an int,
             // so both paths must agree on large values too.
             const float angle = d.flag() ? d.real(-7.0f, 7.0f) : d.real(-3e9f, 3e9f);
             const int segments = d.integer(-2, 12), cx = d.within(-5, w + 5), cy = d.within(-5, h + 5);
             return ONE_OUTPUT(Kaleidoscope(src.data(), dst.data(), w, h, angle, segments, cx, cy, rgb));
         }},
        {"FishEye",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const float strength = d.real(0.1f, 2.0f), radius = d.real(0.1f, 1.2f);
             const int cx = d.within(0, w), cy = d.within(0, h);
             const bool noInverse = d.flag();
             return ONE_OUTPUT(FishEye(src.data(), dst.data(), w, h, strength, radius, cx, cy, rgb, noInverse));
         }},
        {"Glow",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const int radius = d.integer(0, 8);
             const float amount = d.real(0.0f, 2.0f);
             return ONE_OUTPUT(Glow(src.data(), dst.data(), w, h, radius, amount, rgb));
         }},
        {"Woodcut",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const float radius = d.real(0.5f, 15.0f);
             return ONE_OUTPUT(Woodcut(src.data(), dst.data(), w, h, radius, rgb));
         }},
        {"MoonLight",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             // The four edges are drawn independently, so the region may reach outside the frame
             // or have its top below its bottom.
             const int streak = d.integer(0, 20), top = d.within(-3, h), bottom = d.within(-3, h + 3),
                       right = d.within(-3, w + 3), left = d.within(-3, w), shape = d.within(0, 2);
             const float feather = d.real(0.0f, 1.0f);
             const bool inverse = d.flag();
             return ONE_OUTPUT(
                 MoonLight(src.data(), dst.data(), w, h, streak, top, bottom, right, left, rgb, shape, feather, inverse));
         }},
        {"Dreamy",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const int radius = d.integer(0, 8), top = d.within(-3, h), bottom = d.within(-3, h + 3),
                       right = d.within(-3, w + 3), left = d.within(-3, w), shape = d.within(0, 2);
             const float feather = d.real(0.0f, 1.0f);
             const bool inverse = d.flag();
             return ONE_OUTPUT(
                 Dreamy(src.data(), dst.data(), w, h, radius, top, bottom, right, left, rgb, shape, feather, inverse));
         }},
        {"Abstractionism",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const float relief = d.real(-3.0f, 3.0f);
             const int radius = d.integer(0, 4), step = d.integer(-64, 64);
             return ONE_OUTPUT(Abstractionism(src.data(), dst.data(), w, h, relief, radius, step, rgb));
         }},
        {"ColorEdge",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const int radius = d.integer(0, 6);
             return ONE_OUTPUT(ColorEdge(src.data(), dst.data(), w, h, radius, rgb));
         }},
        {"ChinesePainting",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const int radius = d.integer(0, 6);
             return ONE_OUTPUT(ChinesePainting(src.data(), dst.data(), w, h, radius, rgb));
         }},
        {"ReplaceColor",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const int y0 = d.within(0, 255), u0 = d.within(0, 255), v0 = d.within(0, 255), y1 = d.within(0, 255),
                       u1 = d.within(0, 255), v1 = d.within(0, 255), tolerance = d.integer(0, 120);
             return ONE_OUTPUT(ReplaceColor(src.data(), dst.data(), w, h, y0, u0, v0, y1, u1, v1, tolerance, rgb));
         }},
        {"PenInk",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const float threshold = d.real(0.0f, 1.2f);
             return ONE_OUTPUT(PenInk(src.data(), dst.data(), w, h, threshold, rgb));
         }},
        {"Bloom",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const int divisor = d.within(20, 200), samples = d.integer(1, 8), rays = d.integer(1, 16);
             const float peak = d.real(0.0f, 1.0f), angle = d.real(-4.0f, 4.0f), spacing = d.real(0.5f, 3.0f);
             // The argument after divisor is held at 0, so only the other parameters vary here.
             return ONE_OUTPUT(Bloom(src.data(), dst.data(), w, h, divisor, 0, samples, rays, peak, angle, spacing, rgb));
         }},
        {"ColorPainting",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             // The first four values stay within 0 to 3, while the contrasts and the level come
             // from integer() and can be extreme.
             const int r1 = d.within(0, 3), r2 = d.within(0, 3), line = d.within(0, 3), color = d.within(0, 3),
                       edgeContrast = d.integer(-100, 101), lineContrast = d.integer(-100, 101),
                       level = d.integer(-20, 300);
             return ONE_OUTPUT(
                 ColorPainting(src.data(), dst.data(), w, h, r1, r2, line, color, edgeContrast, lineContrast, level, rgb));
         }},
        {"PencilSketch",
         [](Draw& d, const Buffer& src, int w, int h, bool rgb) -> Call {
             const int dodge = d.integer(0, 6), threshold = d.integer(0, 60), strength = d.integer(0, 100);
             // The table holds 2 * (w + h) - 2 entries, which is 238 for a 70 x 50 frame.
             const std::vector<int> strokes = d.ints(std::size_t(2) * (w + h) - 2, -8, 8);
             return ONE_OUTPUT(PencilSketch(src.data(), dst.data(), w, h, dodge, threshold, strength, strokes.data(), rgb));
         }},
        {"PencilSketch2",
         [](Draw& d, const Buffer& src, int w, int h, bool) -> Call {
             const int threshold = d.integer(-1, 60), value = d.integer(-5, 300);
             return [=](ICorvel& fx) {
                 // This effect fills three buffers, so it does not use the macro; all three start
                 // with the pattern and all three are compared.
                 Buffer dst = canvas(w, h), edges = canvas(w, h), gray = canvas(w, h);
                 const int status =
                     fx.PencilSketch2(src.data(), dst.data(), w, h, 0, threshold, value, edges.data(), gray.data());
                 return Result{status, {dst, edges, gray}};
             };
         }},
    };
    return list;
}

class DeviceEffects : public corvel::testing::OnOpenClDevice {};

TEST_F(DeviceEffects, EveryEffectGivesTheCpuBytesOnRandomFramesAndParameters) {
    // The fixed count makes the test fail if an entry is dropped from the table.
    ASSERT_EQ(effects().size(), 18u);
    ICorvel* fx = GetCorvel();
    ASSERT_NE(fx, nullptr);
    Draw draw(20261224);
    int written = 0, calls = 0;
    for (const Effect& effect : effects()) {
        // Rounds 0 and 2 are RGB and rounds 1 and 3 are YUV, so the single column of round 1 and
        // the single row of round 3 are both tested as YUV.
        for (int round = 0; round < 4; ++round) {
            const bool rgb = round % 2 == 0;
            // Single rows and columns, and frames of several rows of work groups.
            const int w = round == 1 ? 1 : draw.within(2, 70), h = round == 3 ? 1 : draw.within(2, 50);
            const Buffer src = draw.words(std::size_t(w) * h);
            // The Call is made before a device is chosen, so both runs below get the same
            // parameters.
            const Call call = effect.draw(draw, src, w, h, rgb);
            brt::setDeviceSetting("cpu");
            const Result cpu = call(*fx);
            brt::setDeviceSetting("opencl");
            const Result device = call(*fx);
            EXPECT_EQ(device.status, cpu.status) << effect.name << " round " << round << ", " << w << "x" << h;
            ++calls;
            // Only the CPU result is examined. Any difference from the starting pattern counts as
            // written; a GaussianBlur buffer starts from random words and so counts in practice
            // whatever the call does.
            written += cpu.outputs[0] != canvas(w, h) ? 1 : 0;
            EXPECT_TRUE(device == cpu) << effect.name << " round " << round << ", " << w << "x" << h
                                       << (rgb ? " RGB" : " YUV");
        }
    }
    ReleaseCorvel(fx);
    // Selectors outside their values leave the output unwritten; most calls write.
    EXPECT_GT(written, calls * 3 / 4) << written << " of " << calls << " calls wrote their output";
}

}  // namespace
