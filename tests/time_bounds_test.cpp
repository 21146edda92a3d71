// Parameters at the ends of their ranges make no call run much longer than
// an ordinary one: every loop a parameter sets is bounded by the frame or by
// the documented limits (corvel.h, WORK). A call that looped 2^31 times a
// pixel would run for hours on these frames; each is given a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "interface/corvel.h"
#include "tests/frame_support.h"

namespace {

using corvel::testing::Frame;

// Small enough that an ordinary call is quick, yet 2^31 steps for each of the 19,200 pixels would
// be about 4 * 10^13.
constexpr int kWidth = 160, kHeight = 120;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The function returns the effect's own status, which the test compares with 1.
struct ExtremeCall {
    std::string name;
    std::function<int(ICorvel&, const Frame&, Frame&)> run;
};

// Builds the list without running anything. The closures capture by value because they run after
// this function has returned, when v, o and table are gone; a capture by reference would dangle.
std::vector<ExtremeCall> extreme_calls() {
    const int w = kWidth, h = kHeight;
    std::vector<ExtremeCall> calls;
    for (int v : {INT_MAX, INT_MIN, INT_MAX - 1, 1 << 30}) {
        std::string at(" ");
        at += std::to_string(v);
        // Negating in unsigned arithmetic avoids the signed overflow of -INT_MIN. INT_MAX becomes
        // -INT_MAX and 1 << 30 becomes -(1 << 30), while INT_MIN stays INT_MIN.
        const int o = static_cast<int>(0u - static_cast<unsigned>(v));  // -v, wrapped
        const std::vector<int> table(64, v);
        calls.push_back({"RadialBlur taps and factors" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             // The 64 here and in the LightRay call is the length of table, so it
                             // has to change together with the vector; only v goes to the extreme.
                             return fx.RadialBlur(s.data(), d.data(), w, h, table.data(), table.data(), table.data(),
                                                  64, v);
                         }});
        calls.push_back({"LightRay taps, centre and factors" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.LightRay(s.data(), d.data(), w, h, v, 64, v, v, table.data(), table.data(), 2);
                         }});
        calls.push_back({"Kaleidoscope segments and centre" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.Kaleidoscope(s.data(), d.data(), w, h, 1e30f, v, v, v, false);
                         }});
        calls.push_back({"FishEye centre" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.FishEye(s.data(), d.data(), w, h, 1e-30f, kInf, v, v, false, false);
                         }});
        calls.push_back({"Glow radius" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.Glow(s.data(), d.data(), w, h, v, 1e30f, 2);
                         }});
        calls.push_back({"MoonLight streak and region" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             // Mixing v with o puts some parameters at one end of the int range
                             // and others at the opposite end in the same call, as with INT_MAX
                             // and -INT_MAX. For INT_MIN both are the same value.
                             return fx.MoonLight(s.data(), d.data(), w, h, v, o, v, v, o, false, 1, kNaN, true);
                         }});
        calls.push_back({"Dreamy radius and region" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.Dreamy(s.data(), d.data(), w, h, v, v, o, o, v, false, 0, 1e30f, false);
                         }});
        calls.push_back({"Abstractionism radius and step" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.Abstractionism(s.data(), d.data(), w, h, 1e30f, v, v, 2);
                         }});
        calls.push_back({"ColorEdge radius" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.ColorEdge(s.data(), d.data(), w, h, v, 2);
                         }});
        calls.push_back({"ChinesePainting radius" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.ChinesePainting(s.data(), d.data(), w, h, v, 2);
                         }});
        calls.push_back({"ReplaceColor colours and tolerance" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.ReplaceColor(s.data(), d.data(), w, h, v, v, v, v, v, v, v, 2);
                         }});
        calls.push_back({"ColorPainting radii, contrasts, level" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.ColorPainting(s.data(), d.data(), w, h, v, v, v, v, v, v, v, false);
                         }});
        calls.push_back({"PencilSketch radius, threshold, strength" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             // Sized from the frame, not from v: 2 * (160 + 120) - 2 = 558
                             // entries, each holding the extreme value. It is made inside the
                             // closure, so it lives until the call returns.
                             const std::vector<int> strokes(2 * (w + h) - 2, v);
                             return fx.PencilSketch(s.data(), d.data(), w, h, v, v, v, strokes.data(), true);
                         }});
        calls.push_back({"PencilSketch2 threshold and value" + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             // Two further buffers of the output's size, needed only for the
                             // length of the call and not looked at afterwards.
                             Frame edges(d.size()), gray(d.size());
                             return fx.PencilSketch2(s.data(), d.data(), w, h, v, v, v, edges.data(), gray.data());
                         }});
        // Rays without samples, or samples on no ray: no streak.
        calls.push_back({"Bloom samples" + at + " on no ray", [=](ICorvel& fx, const Frame& s, Frame& d) {
                             // With one of the two counts at zero their product is zero for any v,
                             // so this call and the next reach the extremes of a single count; the
                             // pairs after the loop cover large products.
                             return fx.Bloom(s.data(), d.data(), w, h, v, v, v, 0, kInf, kNaN, 1e30f, true);
                         }});
        calls.push_back({"Bloom rays" + at + " of no sample", [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.Bloom(s.data(), d.data(), w, h, v, v, 0, v, kInf, kNaN, 1e30f, true);
                         }});
    }
    // Products of samples and rays whose offset table's size wraps to nothing
    // or to a few entries. (Its weight table has samplesPerRay entries: see
    // WORK in corvel.h.)
    for (const auto& [samples, rays] : {std::pair{32768, 65536}, std::pair{1048577, 2048}})
        calls.push_back({"Bloom samples " + std::to_string(samples) + " rays " + std::to_string(rays),
                         [=, samples = samples, rays = rays](ICorvel& fx, const Frame& s, Frame& d) {
                             // 32768 * 65536 is 2^31, which doubled is 2^32 and wraps to 0 in 32
                             // bits. 1048577 * 2048 is 2^31 + 2048, which doubled wraps to 4096.
                             // The captures are spelled out as samples = samples because C++17
                             // does not let a lambda capture structured bindings directly.
                             return fx.Bloom(s.data(), d.data(), w, h, 1, 0, samples, rays, 1.0f, 0.5f, 1.0f, true);
                         }});
    // 2147483648.0f is 2^31, the first float above INT_MAX, so it does not fit an int, and neither
    // do the infinities or +-3e38f. NaN makes every ordered comparison false, so a loop or clamp
    // written with one can take an unexpected branch.
    for (float v : {kInf, -kInf, kNaN, 3e38f, -3e38f, 2147483648.0f}) {
        const std::string at = std::to_string(v);
        calls.push_back({"Woodcut coarse radius " + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.Woodcut(s.data(), d.data(), w, h, v, 2);
                         }});
        calls.push_back({"PenInk threshold " + at, [=](ICorvel& fx, const Frame& s, Frame& d) {
                             return fx.PenInk(s.data(), d.data(), w, h, v, false);
                         }});
    }
    return calls;
}

TEST(TimeBounds, ParametersAtTheirExtremesEndLikeOrdinaryCalls) {
    const Frame src = corvel::testing::random_frame(kWidth, kHeight, 77);
    ICorvel* fx = GetCorvel();
    for (const ExtremeCall& call : extreme_calls()) {
        // A new canary-filled output for each call keeps one effect's pixels from reaching the
        // next. The contents are not compared here; only the status and the time are.
        Frame dst(src.size(), corvel::testing::kCanary);
        const auto start = std::chrono::steady_clock::now();
        // The explicit async policy matters: a deferred call would not start until get(), and
        // wait_for would report deferred instead of ready. The closure borrows call, src and dst,
        // which must outlive the thread.
        auto done = std::async(std::launch::async, [&] { return call.run(*fx, src, dst); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << call.name << " runs on";
        // The future is ready by now, so get() does not block. Requiring 1 means an extreme
        // parameter has to be accepted, as an early return with another status would also be fast.
        EXPECT_EQ(done.get(), 1) << call.name;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The time is printed for the reader and not asserted; the only limit is the 60 seconds
        // above.
        std::printf("%-55s %.3f s\n", call.name.c_str(), seconds);
    }
    ReleaseCorvel(fx);
}

}  // namespace
