// The row bodies of RadialBlur and LightRay against the plain walk of their
// rules, on launches assembled by hand: any split into ranges, random frames
// and tables, streams and constants that disagree, outputs holding garbage,
// and every instruction-set level of the row loops.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/light_ray/light_ray_kernels.h"
#include "effects/radial_blur/radial_blur_kernels.h"
#include "tests/body_harness.h"
#include "tests/frame_support.h"

namespace corvel::testing {
namespace {

// Both kernels take (image, output, tables..., constants...).
struct TapLaunch {
    std::size_t imageCols, imageRows, outCols, outRows;
    Frame image;
    std::vector<std::vector<std::int32_t>> tables;
    std::vector<std::int32_t> constants;
    mutable std::mt19937 garbage{std::random_device{}()};

    // The output starts as garbage, different on every run.
    Frame run(brook::CpuBody body, const std::vector<std::size_t>& cuts) const {
        Frame out(outCols * outRows);
        for (auto& p : out) p = garbage();
        std::vector<brt::Argument> args(2 + tables.size() + constants.size());
        args[0].kind = brt::ArgumentKind::Gather;
        args[0].gather = harness::gather_2d(image, imageCols, imageRows);
        args[1].kind = brt::ArgumentKind::Output;
        args[1].elements = reinterpret_cast<std::byte*>(out.data());
        for (std::size_t n = 0; n < tables.size(); ++n) {
            args[2 + n].kind = brt::ArgumentKind::Gather;
            args[2 + n].gather = harness::gather_1d(tables[n]);
        }
        for (std::size_t n = 0; n < constants.size(); ++n) {
            args[2 + tables.size() + n].kind = brt::ArgumentKind::Constant;
            args[2 + tables.size() + n].constant = &constants[n];
        }
        harness::run_in_ranges(body, args, out.size(), outCols, cuts);
        return out;
    }

    std::string describe() const {
        std::ostringstream text;
        text << "image " << imageCols << "x" << imageRows << ", output " << outCols << "x" << outRows << ", tables";
        for (const auto& t : tables) text << " " << t.size();
        text << ", constants";
        for (std::int32_t c : constants) text << " " << c;
        return text.str();
    }
};

// Random launches: frames that match the output or not (or are empty), up to
// a few blocks of eight pixels wide, tables of 0..24 entries of random,
// zoom-like or small factors.
class RandomLaunches {
public:
    explicit RandomLaunches(const char* what) : rng_(what) {}

    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::int32_t any() { return static_cast<std::int32_t>(rng_()); }
    bool one_in(unsigned n) { return rng_() % n == 0; }

    // Now and then outputs tall enough, run in one range, for the row bodies'
    // column patterns.
    TapLaunch frames() {
        TapLaunch l{};
        l.outCols = one_in(3) ? between(1, 70) : between(1, 24);
        const int tall = int(kernels::ColumnPattern::kRows);
        l.outRows = one_in(3) ? between(tall, tall + 8) : between(1, 16);
        const int shape = between(0, 5);
        l.imageCols = shape == 0 ? 0 : shape == 1 ? between(1, 30) : l.outCols;
        l.imageRows = shape == 0 ? 0 : shape == 1 ? between(1, 20) : l.outRows;
        for (std::size_t n = 0; n < l.imageCols * l.imageRows; ++n) l.image.push_back(rng_());
        return l;
    }

    // A table of one kind of factor: 16.16 scales near 1 that zoom in or
    // out, any 32-bit values, small values, or zero.
    std::vector<std::int32_t> factors() {
        std::vector<std::int32_t> t(between(0, 24));
        const int kind = between(0, 3);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::int32_t zoom = 65536 - 1024 * std::int32_t(i) * between(-4, 4);
            t[i] = kind == 0 ? zoom : kind == 1 ? any() : kind == 2 ? between(-70000, 70000) : 0;
        }
        return t;
    }

    // 0..20 taps mostly; else tap counts that take no sample, or that pass
    // the 256 at which the channel sums are carried over.
    std::int32_t taps() {
        const std::int32_t odd[] = {-1, -17, INT_MIN, INT_MAX, 65537, 256, 257, 600};
        return one_in(5) ? odd[between(0, 7)] : between(0, 20);
    }

    // A coordinate near the frame, or any.
    std::int32_t place() { return one_in(4) ? any() : between(-40, 60); }

    std::vector<std::size_t> cuts(const TapLaunch& l) {
        if (l.outRows >= kernels::ColumnPattern::kRows && one_in(2)) return {};
        return harness::random_cuts(rng_, l.outCols, l.outRows);
    }

private:
    SeededEngine rng_;
};

template <class K>
void expect_body_matches_rule(const K&, const TapLaunch& l, const std::vector<std::size_t>& cuts, int round) {
    const Frame expected = l.run(K::kRuleBody, {});
    harness::for_each_simd_level([&](kernels::SimdLevel level) {
        ASSERT_EQ(l.run(K::kBody, cuts), expected)
            << "round " << round << ", level " << int(level) << ": " << l.describe();
    });
}

TEST(TapSumBodies, RadialBlurRowBodyComputesWhatTheRuleComputes) {
    using effects::RadialBlur_Kernel;
    ASSERT_NE(RadialBlur_Kernel.kBody, RadialBlur_Kernel.kRuleBody);
    RandomLaunches random("radial blur row body");
    for (int round = 0; round < 400; ++round) {
        TapLaunch l = random.frames();
        l.tables = {random.factors(), random.factors(), random.factors()};
        // Row offsets: small shifts or any value.
        if (random.one_in(2))
            for (auto& c : l.tables[2]) c = random.between(-30, 30);
        // The width is the image's mostly, so that positions are element offsets.
        const std::int32_t width = random.one_in(4) ? random.between(-2, 40) : std::int32_t(l.imageCols);
        const std::int32_t taps = random.taps();
        // A reciprocal that disagrees with the count, where the rule's loop stays short.
        const bool shortLoop = taps <= 600;
        const std::int32_t reciprocal =
            shortLoop && random.one_in(6) ? random.any() : (Int(65536) / Int(taps)).value();
        l.constants = {width, taps, reciprocal};
        expect_body_matches_rule(RadialBlur_Kernel, l, random.cuts(l), round);
    }
}

TEST(TapSumBodies, LightRayRowBodyComputesWhatTheRuleComputes) {
    using effects::LightRay_Kernel;
    ASSERT_NE(LightRay_Kernel.kBody, LightRay_Kernel.kRuleBody);
    RandomLaunches random("light ray row body");
    for (int round = 0; round < 400; ++round) {
        TapLaunch l = random.frames();
        l.tables = {random.factors(), random.factors()};
        l.constants = {random.taps(), random.place(), random.place()};
        expect_body_matches_rule(LightRay_Kernel, l, random.cuts(l), round);
    }
}

// Tables as hosts build them - taps zooming in or out by up to a quarter -
// on frames a few blocks wide, with rows shifted above and below the frame
// and centres inside, outside and at the ends of the int range.
TEST(TapSumBodies, ZoomTablesOnWideFrames) {
    SeededEngine rng("zoom tables");
    const auto zoom = [](int perTap) {
        std::vector<std::int32_t> t;
        for (int i = 0; i < 16; ++i) t.push_back(65536 + perTap * i);
        return t;
    };
    const std::size_t shapes[][2] = {{37, 9}, {64, 3}, {9, 40}, {8, 1}, {1, 1}, {3, 1}, {200, 2}, {45, 66}};
    for (const auto& shape : shapes) {
        const std::size_t w = shape[0], h = shape[1];
        Frame image(w * h);
        for (auto& p : image) p = rng();
        // Tall frames in one range, as one thread runs them.
        const auto cuts =
            h >= kernels::ColumnPattern::kRows ? std::vector<std::size_t>{} : harness::random_cuts(rng, w, h);
        for (int perTap : {-1024, -4096, 0, 1024}) {
            for (std::int32_t rowShift : {0, -3, 5, INT_MIN}) {
                TapLaunch radial{w, h, w, h, image, {zoom(perTap), zoom(perTap), std::vector<std::int32_t>(16, rowShift)},
                                 {std::int32_t(w), 16, 65536 / 16}};
                expect_body_matches_rule(effects::RadialBlur_Kernel, radial, cuts, perTap);
            }
            const std::int32_t centres[][2] = {{std::int32_t(w / 2), std::int32_t(h / 2)}, {-20, -20},
                                               {std::int32_t(w) + 30, 1}, {INT_MAX, INT_MIN}};
            for (const auto& c : centres) {
                TapLaunch light{w, h, w, h, image, {zoom(perTap), zoom(perTap)}, {16, c[0], c[1]}};
                expect_body_matches_rule(effects::LightRay_Kernel, light, cuts, perTap);
            }
        }
    }
}

// The most taps a launch takes, on white frames: every channel sum is as
// large as it gets, and a carry between channels would show.
TEST(TapSumBodies, LargestTapCountsOnWhiteFrames) {
    const std::int32_t tapCounts[] = {255, 256, 257, 513, 65536};
    const std::size_t shapes[][2] = {{3, 2}, {13, 3}};
    for (const auto& shape : shapes) {
        const std::size_t w = shape[0], h = shape[1];
        const Frame white(w * h, 0xFFFFFFFFu);
        for (std::int32_t taps : tapCounts) {
            const std::vector<std::int32_t> zoom = {65536, 60000, 70000, 1 << 20, -65536};
            TapLaunch radial{w, h, w, h, white, {zoom, zoom, {0, 1, -1}}, {std::int32_t(w), taps, 65536 / taps}};
            expect_body_matches_rule(effects::RadialBlur_Kernel, radial, {w}, taps);
            TapLaunch light{w, h, w, h, white, {zoom, zoom}, {taps, 1, 1}};
            expect_body_matches_rule(effects::LightRay_Kernel, light, {w}, taps);
            // A white average screened over anything is white; channel 3 stays.
            EXPECT_EQ(light.run(effects::LightRay_Kernel.kBody, {}), white) << taps;
        }
    }
}

}  // namespace
}  // namespace corvel::testing
