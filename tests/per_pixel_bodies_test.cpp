// The vectorised row bodies of PenInk's, PencilSketch's and ColorPainting's
// per-pixel kernels against the plain walk of their rules: random launches
// of every shape down to one pixel, element values at the edges of every
// case the rules tell apart, tables that hold channel values or anything,
// random splits into ranges, every instruction-set level, and outputs that
// hold garbage before the call. The HLS model's flat forms are compared
// with the model on every input.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "effects/color_painting/color_painting_kernels.h"
#include "effects/pen_ink/pen_ink_kernels.h"
#include "effects/pencil_sketch/pencil_sketch_kernels.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"

namespace corvel::testing {
namespace {

using kernels::KernelId;
using Values = std::vector<std::int32_t>;

// A kernel's installed body, the plain walk of its rule and its codes.
struct Bodies {
    const char* name;
    brook::CpuBody body, rule;
    std::string_view codes;
};

template <class K>
Bodies bodies_of(const char* name, const K&) {
    return {name, K::kBody, K::kRuleBody, kernels::kernel_info(K::kId).codes};
}

// Values at the edges of the rules' cases (channel bounds, the dodges' and
// the pull's thresholds, the ends of the int range), channel values, and
// any 32-bit value.
std::int32_t mixed_value(std::mt19937& rng) {
    static constexpr std::int32_t kEdges[] = {0,   1,   31,       32,       33,       127,        128,       129,
                                              254, 255, 256,      -1,       -255,     0xFFFFFF,   0x1000000, INT_MIN,
                                              INT_MAX, 0xFF00FF, 0x00FF00, 0x808080, 0x7F7F7F, 0x20FF20,  -0x1000000};
    switch (rng() % 4) {
        case 0: return kEdges[rng() % std::size(kEdges)];
        case 1: return std::int32_t(rng() % 256);
        default: return std::int32_t(rng());
    }
}

// Ramps from 0 to a random top (PenInk's first tone table is one), exact
// or with one entry off.
enum class TableKind { ChannelValues, Mixed, Ramp, RampOff };

struct TableShape {
    std::size_t cols, rows;
    TableKind kind;
};

Values table_of(std::mt19937& rng, const TableShape& shape) {
    Values t(shape.cols * shape.rows);
    if (shape.kind == TableKind::Ramp || shape.kind == TableKind::RampOff) {
        static constexpr std::int32_t kTops[] = {0, 1, 225, 254, 255};
        const std::int32_t top = rng() % 2 ? kTops[rng() % std::size(kTops)] : std::int32_t(rng() % 256);
        for (std::size_t x = 0; x < t.size(); ++x) t[x] = top * std::int32_t(std::min<std::size_t>(x, 255)) / 255;
        if (shape.kind == TableKind::RampOff) t[rng() % std::min<std::size_t>(t.size(), 256)] += rng() % 2 ? 1 : -1;
        return t;
    }
    for (auto& v : t) v = shape.kind == TableKind::ChannelValues ? std::int32_t(rng() % 256) : mixed_value(rng);
    // A channel-valued table that reaches 255, where the dodges divide by 0.
    if (shape.kind == TableKind::ChannelValues && t.size() > 200) {
        t[128] = 255;
        t[rng() % t.size()] = 255;
    }
    return t;
}

// A launch assembled from a kernel's codes: streamed inputs as large as the
// output, gathers of their own shapes, the constants in order, one output
// filled with garbage.
struct ElementLaunch {
    std::size_t cols, rows;
    std::vector<TableShape> gathers;
    Values constants;
};

struct LaunchData {
    std::vector<Values> streams, tables;
    Values garbage;
};

LaunchData data_for(std::mt19937& rng, const Bodies& k, const ElementLaunch& launch) {
    LaunchData d;
    const std::size_t size = launch.cols * launch.rows;
    std::size_t gather = 0;
    for (char code : k.codes) {
        if (code == 'S') {
            Values s(size);
            for (auto& v : s) v = mixed_value(rng);
            d.streams.push_back(std::move(s));
        } else if (code == 'G') {
            d.tables.push_back(table_of(rng, launch.gathers.at(gather++)));
        }
    }
    d.garbage.resize(size);
    for (auto& v : d.garbage) v = std::int32_t(rng());
    return d;
}

Values run(brook::CpuBody body, const Bodies& k, const ElementLaunch& launch, const LaunchData& d,
           const std::vector<std::size_t>& cuts) {
    Values out = d.garbage;
    std::vector<brt::Argument> args;
    std::size_t stream = 0, gather = 0, constant = 0;
    for (char code : k.codes) {
        if (code == 'S') {
            args.push_back(harness::stream_argument(d.streams[stream++]));
        } else if (code == 'G') {
            const TableShape& shape = launch.gathers[gather];
            const Values& t = d.tables[gather++];
            args.push_back(harness::gather_argument(shape.rows == 1 ? harness::gather_1d(t)
                                                                     : harness::gather_2d(t, shape.cols, shape.rows)));
        } else if (code == 'O') {
            args.push_back(harness::output_argument(out));
        } else if (code == 'i') {
            args.push_back(harness::constant_argument(launch.constants.at(constant++)));
        }
    }
    harness::run_in_ranges(body, args, out.size(), launch.cols, cuts);
    return out;
}

std::string describe(const Bodies& k, const ElementLaunch& launch) {
    std::ostringstream text;
    text << k.name << " on " << launch.cols << "x" << launch.rows << ", gathers";
    for (const auto& g : launch.gathers)
        text << " " << g.cols << "x" << g.rows
             << (g.kind == TableKind::ChannelValues ? " of channel values"
                 : g.kind == TableKind::Ramp        ? " of a ramp"
                 : g.kind == TableKind::RampOff     ? " of a ramp with an entry off"
                                                    : "");
    text << ", constants";
    for (std::int32_t c : launch.constants) text << " " << c;
    return text.str();
}

// The body on random splits at every level against the rule in one range.
void expect_body_matches_rule(std::mt19937& rng, const Bodies& k, const ElementLaunch& launch) {
    for (int trial = 0; trial < 3; ++trial) {
        const LaunchData d = data_for(rng, k, launch);
        harness::expect_body_matches_rule(
            k.body, k.rule, rng, launch.cols, launch.rows,
            [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) { return run(body, k, launch, d, cuts); },
            describe(k, launch));
    }
}

// Frames of 1 to 3 pixels, widths that are no multiple of a vector's lanes.
const std::size_t kShapes[][2] = {{1, 1}, {2, 1}, {3, 1}, {1, 3}, {7, 3}, {13, 5}, {33, 2}, {64, 9}};

using effects::ColorPainting_Kernel_AdjustContrast;
using effects::ColorPainting_Kernel_AdjustLevel;
using effects::ColorPainting_Kernel_BlendLayerOverlay;
using effects::ColorPainting_Kernel_Gray;
using effects::ColorPainting_Kernel_SubAndInvert;
using effects::ColorPainting_Kernel_Sum;
using effects::PencilSketch_Kernel_AddRandomTextureValue;
using effects::PencilSketch_Kernel_BlendLayerDodge_AdjustBrightness;
using effects::PencilSketch_Kernel_CalculateHSL;
using effects::PencilSketch_Kernel_Inverse;
using effects::PencilSketch_Kernel_LoadLayerHSL_BlendLayer;
using effects::PenInk_Kernel_ColorDodge_1;
using effects::PenInk_Kernel_ColorDodge_2;
using effects::PenInk_Kernel_Desaturation;

TEST(PerPixelBodies, PlainStepsComputeWhatTheirRulesCompute) {
    SeededEngine rng("plain per-pixel bodies");
    const Bodies plain[] = {
        bodies_of("PenInk negative", PenInk_Kernel_ColorDodge_1),
        bodies_of("PencilSketch HLS", PencilSketch_Kernel_CalculateHSL),
        bodies_of("PencilSketch negative", PencilSketch_Kernel_Inverse),
        bodies_of("PencilSketch dodge", PencilSketch_Kernel_BlendLayerDodge_AdjustBrightness),
        bodies_of("ColorPainting gray", ColorPainting_Kernel_Gray),
        bodies_of("ColorPainting difference", ColorPainting_Kernel_SubAndInvert),
        bodies_of("ColorPainting overlay", ColorPainting_Kernel_BlendLayerOverlay),
    };
    for (const Bodies& k : plain)
        for (const auto& s : kShapes) expect_body_matches_rule(rng, k, {s[0], s[1], {}, {}});
}

// Tables of channel values (the chain's) and of anything (the rule's lookup
// clamps; PenInk's rebuild takes the rule for them), of other lengths, and
// empty ones, which read 0.
TEST(PerPixelBodies, TableStepsComputeWhatTheirRulesCompute) {
    SeededEngine rng("table per-pixel bodies");
    const TableShape tables[] = {{256, 1, TableKind::ChannelValues}, {256, 1, TableKind::Mixed},
                                 {300, 1, TableKind::ChannelValues}, {100, 1, TableKind::Mixed},
                                 {1, 1, TableKind::ChannelValues},   {16, 20, TableKind::ChannelValues},
                                 {0, 0, TableKind::Mixed},           {256, 1, TableKind::Ramp},
                                 {256, 1, TableKind::RampOff},       {300, 1, TableKind::Ramp}};
    const Bodies withTable[] = {
        bodies_of("PenInk dodge", PenInk_Kernel_ColorDodge_2),
        bodies_of("PenInk rebuild", PenInk_Kernel_Desaturation),
        bodies_of("ColorPainting contrast", ColorPainting_Kernel_AdjustContrast),
        bodies_of("ColorPainting level", ColorPainting_Kernel_AdjustLevel),
    };
    for (const Bodies& k : withTable)
        for (const TableShape& table : tables)
            for (const auto& s : kShapes) {
                // PenInk's kernels take the frame's width and height, which they do not use.
                const Values constants = k.codes.find('i') == std::string_view::npos ? Values{} : Values{7, -3};
                expect_body_matches_rule(rng, k, {s[0], s[1], {table}, constants});
            }
}

// The colour flag set, clear and any other value.
TEST(PerPixelBodies, SketchColourComputesWhatItsRuleComputes) {
    SeededEngine rng("sketch colour body");
    const Bodies k = bodies_of("PencilSketch colour", PencilSketch_Kernel_LoadLayerHSL_BlendLayer);
    for (std::int32_t flag : {1, 0, -7, INT_MIN})
        for (const auto& s : kShapes) expect_body_matches_rule(rng, k, {s[0], s[1], {}, {5, 9, flag}});
}

// The chain's launch and launches whose constants, gray image or strokes
// disagree with the output, so that gathers clamp: rows past the image,
// columns past it, diagonals past either end of the strokes, and sums that
// wrap.
TEST(PerPixelBodies, StrokesComputeWhatTheRuleComputes) {
    SeededEngine rng("strokes body");
    const Bodies k = bodies_of("PencilSketch strokes", PencilSketch_Kernel_AddRandomTextureValue);
    const auto strokes = [](std::size_t n) { return TableShape{n, 1, TableKind::Mixed}; };
    const auto gray = [](std::size_t cols, std::size_t rows) { return TableShape{cols, rows, TableKind::Mixed}; };
    const ElementLaunch launches[] = {
        {23, 17, {gray(23, 17), strokes(78)}, {23, 17}},  {1, 1, {gray(1, 1), strokes(2)}, {1, 1}},
        {3, 1, {gray(3, 1), strokes(6)}, {3, 1}},          {1, 3, {gray(1, 3), strokes(6)}, {1, 3}},
        {20, 9, {gray(12, 5), strokes(56)}, {20, 9}},      {20, 9, {gray(30, 12), strokes(56)}, {20, 9}},
        {20, 9, {gray(20, 9), strokes(20)}, {20, 9}},      {20, 9, {gray(20, 9), strokes(1)}, {20, 9}},
        {20, 9, {gray(20, 9), strokes(56)}, {3, 40}},      {20, 9, {gray(20, 9), strokes(56)}, {-30, 2}},
        {20, 9, {gray(20, 9), strokes(56)}, {INT_MAX, 5}}, {20, 9, {gray(20, 9), strokes(56)}, {INT_MIN, INT_MIN}},
        {20, 9, {gray(0, 0), strokes(56)}, {20, 9}},       {20, 9, {gray(20, 9), strokes(0)}, {20, 9}},
        {9, 4, {gray(9, 4), TableShape{10, 3, TableKind::Mixed}}, {9, 4}},
    };
    for (const ElementLaunch& launch : launches) expect_body_matches_rule(rng, k, launch);
}

// The sum over ranges into one accumulator, as a task adds its ranges, from
// a start that is not 0.
TEST(PerPixelBodies, SumAddsWhatTheRuleAdds) {
    SeededEngine rng("sum body");
    ASSERT_NE(ColorPainting_Kernel_Sum.kBody, ColorPainting_Kernel_Sum.kRuleBody);
    for (const auto& s : kShapes) {
        const std::size_t size = s[0] * s[1];
        Values values(size);
        for (auto& v : values) v = mixed_value(rng);
        const std::int32_t start = std::int32_t(rng());
        const auto total = [&](brook::CpuBody body, const std::vector<std::size_t>& cuts) {
            std::int32_t accumulator = start;
            const brt::Argument args[] = {harness::stream_argument(values), brt::Argument{brt::ArgumentKind::Reduce, nullptr, {}, nullptr}};
            const brt::KernelContext context(args, 2, size, s[0], &accumulator);
            std::size_t first = 0;
            for (std::size_t cut : cuts) {
                body(context, first, cut);
                first = cut;
            }
            body(context, first, size);
            return accumulator;
        };
        const std::int32_t expected = total(ColorPainting_Kernel_Sum.kRuleBody, {});
        harness::for_each_simd_level([&](kernels::SimdLevel level) {
            EXPECT_EQ(total(ColorPainting_Kernel_Sum.kBody, harness::random_cuts(rng, s[0], s[1])), expected)
                << s[0] << "x" << s[1] << " level " << int(level);
        });
    }
}

// ---- The HLS model's flat forms on every input, through the bodies that
// use them, in runs of 2^20 elements.

constexpr std::size_t kRun = std::size_t{1} << 20;

// Every colour, its bits 24-31 random: CalculateHSL gives rgb_to_hls's
// components, as PenInk's rebuild takes them too.
TEST(PerPixelBodies, FlatRgbToHlsMatchesTheModelOnEveryColour) {
    SeededEngine rng("every colour");
    const Bodies k = bodies_of("PencilSketch HLS", PencilSketch_Kernel_CalculateHSL);
    LaunchData d;
    d.streams.assign(1, Values(kRun));
    d.garbage.assign(kRun, std::int32_t(kCanary));
    const ElementLaunch launch{1024, kRun / 1024, {}, {}};
    for (std::size_t first = 0; first < (std::size_t{1} << 24); first += kRun) {
        for (std::size_t i = 0; i < kRun; ++i) d.streams[0][i] = std::int32_t((first + i) | (rng() & 0xFF000000u));
        const Values expected = run(k.rule, k, launch, d, {});
        harness::for_each_simd_level([&](kernels::SimdLevel level) {
            ASSERT_EQ(run(k.body, k, launch, d, {kRun / 2}), expected) << "from " << first << " level " << int(level);
        });
    }
}

// Every 8-bit hue, saturation and lightness: the last stage without the
// pull (blurred negative above 32) gives hls_to_rgb's channels.
TEST(PerPixelBodies, FlatHlsToRgbMatchesTheModelOnEveryInput) {
    SeededEngine rng("every hls");
    const Bodies k = bodies_of("PencilSketch colour", PencilSketch_Kernel_LoadLayerHSL_BlendLayer);
    LaunchData d;
    d.streams.assign(3, Values(kRun));
    d.garbage.assign(kRun, std::int32_t(kCanary));
    const ElementLaunch launch{1024, kRun / 1024, {}, {0, 0, 1}};
    for (std::size_t first = 0; first < (std::size_t{1} << 24); first += kRun) {
        for (std::size_t i = 0; i < kRun; ++i) {
            const std::uint32_t hsl = std::uint32_t(first + i);  // hue, saturation, lightness from bit 0 on
            d.streams[0][i] = std::int32_t((hsl & 0xFFFF) | (rng() & 0xFF0000));  // the pixel's own lightness is unused
            d.streams[1][i] = std::int32_t(33 + rng() % 300);
            d.streams[2][i] = std::int32_t((hsl >> 16) | (rng() & 0xFFFFFF00u));  // only bits 0-7 count
        }
        const Values expected = run(k.rule, k, launch, d, {});
        harness::for_each_simd_level([&](kernels::SimdLevel level) {
            ASSERT_EQ(run(k.body, k, launch, d, {kRun / 4 * 3}), expected) << "from " << first << " level " << int(level);
        });
    }
}

}  // namespace
}  // namespace corvel::testing
