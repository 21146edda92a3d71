// A libFuzzer target for one effect method, chosen when this file is built
// (CORVEL_FUZZ_METHOD names it). The input gives the frame's size, every
// parameter and the tables; the frame's pixels come from a seed in it.
//
// Each input runs the method twice on host buffers of exactly the sizes it
// reads, the outputs filled differently each time. The method must return
// 1, leave its inputs alone, and write the same outputs both times (so it
// reads nothing it has not written); a null or empty frame must leave every
// output unwritten. AddressSanitizer reports any access outside the buffers
// and UndefinedBehaviorSanitizer any undefined operation.
#include <cstdio>
#include <initializer_list>

#include "fuzz/fuzz_input.h"
#include "interface/corvel.h"

namespace {

using corvel::fuzz::Buffer;
using corvel::fuzz::Input;
using corvel::fuzz::pixels;

// The pointer is set at the first call, so GetCorvel runs once per process and each input works on
// the same object.
ICorvel& effects() {
    static ICorvel* fx = GetCorvel();
    return *fx;
}

// abort ends the process by a signal, which libFuzzer takes as a crash and saves the input for.
// Because this never returns, chosen_driver may end in it without a return value.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fault: %s\n", what);
    std::abort();
}

// A frame of pseudo-random pixels from a seed of the input.
void fill_frame(Buffer& frame, Input& in) {
    std::uint32_t state = in.bits();
    // The flag decides whether channel 3, the top byte of the word, gets pseudo-random values too
    // or is 0 in the whole frame.
    const std::uint32_t mask = in.flag() ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // A linear congruential step, wrapping modulo 2^32. The low bits of such a sequence repeat
        // quickly (bit 0 merely alternates, as multiplier and increment are odd), so the next line
        // mixes higher bits into them.
        state = state * 1664525u + 1013904223u;
        frame.data()[i] = (state ^ (state >> 15)) & mask;
    }
}

// Signed values are stored by their bit pattern, -1 as 0xFFFFFFFF, and reach the methods through
// ints(). Filling consumes the input, so the order of the fill calls in a driver is part of how
// its inputs decode.
void fill_table(Buffer& table, Input& in) {
    for (std::size_t i = 0; i < table.size(); ++i) table.data()[i] = static_cast<std::uint32_t>(in.integer());
}

// Runs `call` twice and checks what the header promises. `updated` buffers
// are read and written (GaussianBlur's frame): both runs start from the same
// contents.
template <class Call>
void exercise(bool nothingToDo, std::initializer_list<Buffer*> inputs, std::initializer_list<Buffer*> outputs,
              std::initializer_list<Buffer*> updated, Call call) {
    // The snapshots are matched to buffers by position: given follows `inputs`, updatedStart
    // follows `updated`, and first holds the results of run 0, `outputs` before `updated`.
    std::vector<std::vector<std::uint32_t>> given, updatedStart, first;
    for (Buffer* b : inputs) given.push_back(b->copy());
    for (Buffer* b : updated) updatedStart.push_back(b->copy());
    for (int run = 0; run < 2; ++run) {
        // The two fills differ in every byte, so an output element that a run leaves unwritten, or
        // a byte merely copied from the old contents, differs between the runs.
        const std::uint32_t fill = run == 0 ? 0xA5A55A5Au : 0x3C3CC3C3u;
        for (Buffer* b : outputs) b->fill(fill);
        std::size_t k = 0;
        // Run 0 has overwritten these buffers by the time run 1 starts, so their contents are put
        // back. The comma keeps the step of k inside the loop's single statement.
        for (Buffer* b : updated) std::copy(updatedStart[k].begin(), updatedStart[k].end(), b->data()), ++k;
        if (call() != 1) fail("the method did not return 1");
        k = 0;
        // Checked after each run, so that run 1 cannot start from inputs that run 0 has changed.
        for (Buffer* b : inputs)
            if (!b->holds(given[k++])) fail("an input buffer was written");
        // The outputs must still hold this run's fill and the updated buffers their start. The
        // continue is needed: untouched outputs hold a different fill in each run, so comparing
        // the runs below would fail.
        if (nothingToDo) {
            for (Buffer* b : outputs)
                if (!b->holds(std::vector<std::uint32_t>(b->size(), fill))) fail("a call with nothing to do wrote");
            k = 0;
            for (Buffer* b : updated)
                if (!b->holds(updatedStart[k++])) fail("a call with nothing to do wrote");
            continue;
        }
        k = 0;
        // Both runs walk the groups in the same order, which makes first[k] the same buffer's
        // result: with one output and one updated buffer, k is 0 for the output and 1 for the
        // other.
        for (std::initializer_list<Buffer*> group : {outputs, updated})
            for (Buffer* b : group) {
                if (run == 0) {
                    first.push_back(b->copy());
                } else if (!b->holds(first[k])) {
                    fail("the outputs depend on what the output buffers held");
                }
                ++k;
            }
    }
}

// Methods from one frame to one: call(s, d) runs the method from s into d.
// Those whose header allows it (inPlace) run once more with s and d the same
// buffer, which must give the same result.
template <class Call>
void exercise_frame(bool nothingToDo, Buffer& src, Buffer& dst, bool inPlace, Call call) {
    exercise(nothingToDo, {&src}, {&dst}, {}, [&] { return call(src.data(), dst.data()); });
    if (nothingToDo || !inPlace) return;
    // dst still holds the result of the second run, which exercise has found equal to the first.
    // It must be copied before the next line puts the source pixels in its place; src and dst
    // therefore need the same size.
    const std::vector<std::uint32_t> expected = dst.copy();
    std::copy(src.data(), src.data() + src.size(), dst.data());
    if (call(dst.data(), dst.data()) != 1) fail("the method did not return 1 in place");
    if (!dst.holds(expected)) fail("the result in place differs");
}

// --- One driver per method ---------------------------------------------------

void fuzz_GaussianBlur(Input& in) {
    // The draws are separate initializers, which C++ evaluates from left to right, so one input
    // always decodes to the same parameters. Reordering them changes what a saved input means.
    const int w = in.extent(24), h = in.extent(24), r = in.between(-3, 9);
    const int pw = w + 2 * r, ph = h + 2 * r;
    // The frame has a border of r pixels on each side: w = 24 and r = 9 make it 42 wide, with 19
    // weights. For a negative r, 2r + 1 is below 0, and the test keeps it from becoming a huge
    // unsigned size; the norms are guarded likewise.
    Buffer frame(pixels(pw, ph)), weights(2 * r + 1 > 0 ? std::size_t(2 * r + 1) : 0),
        columnNorms(w > 0 ? std::size_t(w) : 0), rowNorms(h > 0 ? std::size_t(h) : 0);
    fill_frame(frame, in);
    fill_table(weights, in);
    fill_table(columnNorms, in);
    fill_table(rowNorms, in);
    // The frame is passed as updated since the method works on it in place. Whether there is
    // anything to do depends on w x h, not on the size with the border.
    exercise(pixels(w, h) == 0, {&weights, &columnNorms, &rowNorms}, {}, {&frame}, [&] {
        return effects().GaussianBlur(frame.data(), w, h, r, weights.ints(), columnNorms.ints(), rowNorms.ints());
    });
}

// Up to 65536 taps a pixel are taken (see the time bounds in corvel.h); a
// frame that gets more than 1024 is kept small.
int frame_extent_for_taps(Input& in, int taps) { return in.extent(taps > 1024 ? 4 : 32); }

void fuzz_RadialBlur(Input& in) {
    // taps comes first because it sets the limit of the extents drawn next. length is never
    // negative, so it converts to a table size as it is; 0 gives empty tables.
    const int taps = in.integer(), length = in.between(0, 24);
    const int w = frame_extent_for_taps(in, taps), h = frame_extent_for_taps(in, taps);
    // The tables need braces: with parentheses, xs(std::size_t(length)) would declare a function
    // with a parameter called length.
    Buffer src(pixels(w, h)), dst(pixels(w, h)), xs{std::size_t(length)}, ys{std::size_t(length)},
        offsets{std::size_t(length)};
    fill_frame(src, in);
    fill_table(xs, in);
    fill_table(ys, in);
    fill_table(offsets, in);
    exercise(pixels(w, h) == 0, {&src, &xs, &ys, &offsets}, {&dst}, {}, [&] {
        return effects().RadialBlur(src.data(), dst.data(), w, h, xs.ints(), ys.ints(), offsets.ints(), length, taps);
    });
}

void fuzz_LightRay(Input& in) {
    const int taps = in.integer(), length = in.between(0, 24);
    const int w = frame_extent_for_taps(in, taps), h = frame_extent_for_taps(in, taps);
    const int cx = in.integer(), cy = in.integer();
    // A whole byte and not a flag, so that values other than 0 and 1 are passed as well.
    const unsigned char isRGB = in.byte();
    Buffer src(pixels(w, h)), dst(pixels(w, h)), xs{std::size_t(length)}, ys{std::size_t(length)};
    fill_frame(src, in);
    fill_table(xs, in);
    fill_table(ys, in);
    exercise(pixels(w, h) == 0, {&src, &xs, &ys}, {&dst}, {}, [&] {
        return effects().LightRay(src.data(), dst.data(), w, h, taps, length, cx, cy, xs.ints(), ys.ints(), isRGB);
    });
}

void fuzz_Kaleidoscope(Input& in) {
    const int w = in.extent(32), h = in.extent(32), segments = in.integer(), cx = in.integer(), cy = in.integer();
    const float angle = in.real();
    const bool isRGB = in.flag();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, false, [&](const unsigned int* s, unsigned int* d) {
        return effects().Kaleidoscope(s, d, w, h, angle, segments, cx, cy, isRGB);
    });
}

void fuzz_FishEye(Input& in) {
    const int w = in.extent(32), h = in.extent(32), cx = in.integer(), cy = in.integer();
    const float strength = in.real(), radiusFraction = in.real();
    const bool isRGB = in.flag(), noInverse = in.flag();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, false, [&](const unsigned int* s, unsigned int* d) {
        return effects().FishEye(s, d, w, h, strength, radiusFraction, cx, cy, isRGB, noInverse);
    });
}

void fuzz_Glow(Input& in) {
    const int w = in.extent(32), h = in.extent(32), radius = in.integer();
    const float amount = in.real();
    const unsigned char isRGB = in.byte();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, false, [&](const unsigned int* s, unsigned int* d) {
        return effects().Glow(s, d, w, h, radius, amount, isRGB);
    });
}

void fuzz_Woodcut(Input& in) {
    const int w = in.extent(32), h = in.extent(32);
    const float radius = in.real();
    // Woodcut takes the RGB path for 1 alone; each other value of the byte runs the YUV kernels.
    const unsigned char isRGB = in.byte();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, true, [&](const unsigned int* s, unsigned int* d) {
        return effects().Woodcut(s, d, w, h, radius, isRGB);
    });
}

// MoonLight and Dreamy share their region parameters.
template <class Method>
void fuzz_soft_region(Input& in, Method method, bool inPlace) {
    const int w = in.extent(32), h = in.extent(32), amount = in.integer();
    const int top = in.integer(), bottom = in.integer(), right = in.integer(), left = in.integer(),
              shape = in.integer();
    const float feather = in.real();
    const bool isRGB = in.flag(), inverse = in.flag();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    // Shapes other than 0 and 1 leave dst unwritten.
    exercise_frame(pixels(w, h) == 0 || (shape != 0 && shape != 1), src, dst, inPlace,
                   [&](const unsigned int* s, unsigned int* d) {
                       // The parentheses around the member access are required, as a call binds
                       // tighter than .* does. right goes before left here, and since both are
                       // int, swapping them would still compile.
                       return (effects().*method)(s, d, w, h, amount, top, bottom, right, left, isRGB, shape, feather,
                                                  inverse);
                   });
}

// The two differ only in the method and in the last argument: Dreamy is also run with source and
// destination the same buffer, MoonLight is not.
void fuzz_MoonLight(Input& in) { fuzz_soft_region(in, &ICorvel::MoonLight, false); }
void fuzz_Dreamy(Input& in) { fuzz_soft_region(in, &ICorvel::Dreamy, true); }

void fuzz_Abstractionism(Input& in) {
    const int w = in.extent(32), h = in.extent(32), radius = in.integer(), step = in.integer();
    const float relief = in.real();
    const unsigned char isRGB = in.byte();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, true, [&](const unsigned int* s, unsigned int* d) {
        return effects().Abstractionism(s, d, w, h, relief, radius, step, isRGB);
    });
}

void fuzz_ColorEdge(Input& in) {
    const int w = in.extent(32), h = in.extent(32), radius = in.integer();
    const unsigned char isRGB = in.byte();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, true, [&](const unsigned int* s, unsigned int* d) {
        return effects().ColorEdge(s, d, w, h, radius, isRGB);
    });
}

void fuzz_ChinesePainting(Input& in) {
    const int w = in.extent(32), h = in.extent(32), radius = in.integer();
    const unsigned char isRGB = in.byte();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, true, [&](const unsigned int* s, unsigned int* d) {
        return effects().ChinesePainting(s, d, w, h, radius, isRGB);
    });
}

void fuzz_ReplaceColor(Input& in) {
    const int w = in.extent(32), h = in.extent(32);
    int colours[7];
    // Each value makes its own choice between the channel range 0 to 255 and an unrestricted
    // integer, so one call can mix ordinary colours with values far outside the range.
    for (int& c : colours) c = in.flag() ? in.between(0, 255) : in.integer();
    const unsigned char isRGB = in.byte();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, false, [&](const unsigned int* s, unsigned int* d) {
        return effects().ReplaceColor(s, d, w, h, colours[0], colours[1], colours[2], colours[3], colours[4],
                                      colours[5], colours[6], isRGB);
    });
}

void fuzz_PenInk(Input& in) {
    const int w = in.extent(40), h = in.extent(40);
    const float threshold = in.real();
    const bool isRGB = in.flag();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, true, [&](const unsigned int* s, unsigned int* d) {
        return effects().PenInk(s, d, w, h, threshold, isRGB);
    });
}

void fuzz_Bloom(Input& in) {
    const int w = in.extent(32), h = in.extent(32), divisor = in.integer(), reserved = in.integer();
    // A pixel takes up to samplesPerRay x rayCount samples (see the time
    // bounds in corvel.h): inputs asking for more than 2^12 are skipped.
    const int samples = in.flag() ? in.integer() : in.between(-2, 64);
    // The narrow ranges include counts of 0 and below. At their upper ends they give 64 x 16 =
    // 1024 samples, so only a count from the wide draw can exceed the limit below.
    const int rays = in.flag() ? in.integer() : in.between(-2, 16);
    const float peak = in.real(), angle = in.real(), spacing = in.real();
    const bool isRGB = in.flag();
    // The product is taken in 64 bits, since 65536 x 65536 would overflow an int. Counts below 1
    // are let through first, as two negative ones could have a large product; exactly 4096 still
    // runs.
    if (samples >= 1 && rays >= 1 && std::int64_t{samples} * rays > 4096) return;
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    // Without isRGB the call counts as having nothing to do: it must still return 1 and leave dst
    // unwritten.
    exercise_frame(pixels(w, h) == 0 || !isRGB, src, dst, true, [&](const unsigned int* s, unsigned int* d) {
        return effects().Bloom(s, d, w, h, divisor, reserved, samples, rays, peak, angle, spacing, isRGB);
    });
}

void fuzz_ColorPainting(Input& in) {
    const int w = in.extent(32), h = in.extent(32);
    int p[7];
    // Drawn in a loop rather than in the argument list of the call, where C++ leaves the order of
    // evaluation open and the same input could give different parameters.
    for (int& v : p) v = in.integer();
    const bool isRGB = in.flag();
    Buffer src(pixels(w, h)), dst(pixels(w, h));
    fill_frame(src, in);
    exercise_frame(pixels(w, h) == 0, src, dst, true, [&](const unsigned int* s, unsigned int* d) {
        return effects().ColorPainting(s, d, w, h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], isRGB);
    });
}

void fuzz_PencilSketch(Input& in) {
    const int w = in.extent(32), h = in.extent(32), radius = in.integer(), threshold = in.integer(),
              strength = in.integer();
    const bool isColor = in.flag();
    // The strokes table has 2(w + h) - 2 elements: 126 for a 32 x 32 frame, 2 for a single pixel.
    // The test matters for an empty frame, where 0 x 0 would give -2 and so a huge unsigned size.
    Buffer src(pixels(w, h)), dst(pixels(w, h)), strokes(w > 0 && h > 0 ? std::size_t(2 * (w + h) - 2) : 0);
    fill_frame(src, in);
    fill_table(strokes, in);
    exercise(pixels(w, h) == 0, {&src, &strokes}, {&dst}, {}, [&] {
        return effects().PencilSketch(src.data(), dst.data(), w, h, radius, threshold, strength, strokes.ints(),
                                      isColor);
    });
}

void fuzz_PencilSketch2(Input& in) {
    const int w = in.extent(32), h = in.extent(32), reserved = in.integer(), threshold = in.integer(),
              value = in.integer();
    Buffer src(pixels(w, h)), dst(pixels(w, h)), edges(pixels(w, h)), gray(pixels(w, h));
    fill_frame(src, in);
    Buffer* layers[] = {&dst, &edges, &gray};
    // The remainder is 0, 1 or 2 and picks the layer that later doubles as the source. It is drawn
    // for each input, even if the frame turns out to be empty.
    Buffer& shared = *layers[in.bits(1) % 3];
    exercise(pixels(w, h) == 0, {&src}, {&dst, &edges, &gray}, {}, [&] {
        return effects().PencilSketch2(src.data(), dst.data(), w, h, reserved, threshold, value, edges.data(),
                                       gray.data());
    });
    if (pixels(w, h) == 0) return;
    // src may be one of the layers.
    std::vector<std::vector<std::uint32_t>> expected;
    // All three results are saved before the next statement overwrites one of the layers with the
    // source pixels.
    for (Buffer* layer : layers) expected.push_back(layer->copy());
    std::copy(src.data(), src.data() + src.size(), shared.data());
    if (effects().PencilSketch2(shared.data(), dst.data(), w, h, reserved, threshold, value, edges.data(),
                                gray.data()) != 1)
        fail("the method did not return 1 with src a layer");
    // The layer that served as the source is compared too: it must end up with its own result,
    // just as when src was a separate buffer.
    for (int k = 0; k < 3; ++k)
        if (!layers[k]->holds(expected[std::size_t(k)])) fail("a layer differs when src is one of them");
}

using Driver = void (*)(Input&);

// Pairs each name that CORVEL_FUZZ_METHOD may take with its driver. A new driver needs an entry
// here, or a target built for it stops in fail at its first input.
const struct {
    const char* method;
    Driver driver;
} kDrivers[] = {
    {"GaussianBlur", fuzz_GaussianBlur},
    {"RadialBlur", fuzz_RadialBlur},
    {"LightRay", fuzz_LightRay},
    {"Kaleidoscope", fuzz_Kaleidoscope},
    {"FishEye", fuzz_FishEye},
    {"Glow", fuzz_Glow},
    {"Woodcut", fuzz_Woodcut},
    {"MoonLight", fuzz_MoonLight},
    {"Dreamy", fuzz_Dreamy},
    {"Abstractionism", fuzz_Abstractionism},
    {"ColorEdge", fuzz_ColorEdge},
    {"ChinesePainting", fuzz_ChinesePainting},
    {"ReplaceColor", fuzz_ReplaceColor},
    {"PenInk", fuzz_PenInk},
    {"Bloom", fuzz_Bloom},
    {"ColorPainting", fuzz_ColorPainting},
    {"PencilSketch", fuzz_PencilSketch},
    {"PencilSketch2", fuzz_PencilSketch2},
};

// The comparison is exact, including case, and CORVEL_FUZZ_METHOD has to expand to a string.
Driver chosen_driver() {
    for (const auto& d : kDrivers)
        if (std::strcmp(d.method, CORVEL_FUZZ_METHOD) == 0) return d.driver;
    fail("no driver for the method this target was built for");
}

}  // namespace

// C linkage gives the function the plain name that libFuzzer's own main calls, once per input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Looked up at the first input only; later ones reuse the pointer.
    static const Driver driver = chosen_driver();
    // A fresh Input for each call, so decoding starts at the beginning of data and nothing carries
    // over from the previous input's draws.
    Input in(data, size);
    driver(in);
    return 0;
}
