// A failure at every stream and every kernel launch of one call of each
// effect (each layout): the call returns 0, writes none of its outputs,
// frees every stream and leaves the lock, and the next call, from another
// thread, gives the bytes of an undisturbed one. Under AddressSanitizer,
// LeakSanitizer checks at exit that nothing else was left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <utility>

#include "runtime/runtime_control.h"
#include "tests/frame_support.h"
#include "tests/host/effect_calls.h"

namespace {

using namespace corvel::host;

struct Injection {
    const char* what;
    long (*counter)();
    void (*arm)(long);
};

constexpr Injection kInjections[] = {
    {"stream", &brt::testing::streamsCreated, &brt::testing::failStream},
    {"launch", &brt::testing::launchesBegun, &brt::testing::failLaunch},
};

// The first documented call of each method and layout.
std::vector<EffectCall> one_call_per_method_and_layout() {
    std::vector<EffectCall> chosen;
    std::set<std::pair<std::string, bool>> seen;
    for (auto& call : documented_calls())
        if (seen.insert({call.name.substr(0, call.name.find(' ')), call.rgb}).second) chosen.push_back(call);
    return chosen;
}

TEST(FaultInjection, EveryStreamAndLaunchOfEveryEffectFailsCleanly) {
    // More pixels than one task takes, so launches are split over threads.
    const Image rgb{corvel::testing::random_frame(180, 190, 20261224), 180, 190};
    const Image yuv = yuv_image(rgb);
    ICorvel* fx = GetCorvel();
    for (const EffectCall& call : one_call_per_method_and_layout()) {
        const Image& in = call.rgb ? rgb : yuv;
        for (const Injection& injection : kInjections) {
            const long live = brt::testing::liveStreams();
            const long before = injection.counter();
            const Outcome expected = call.run(*fx, in);
            const long count = injection.counter() - before;
            ASSERT_EQ(expected.status, 1) << call.name;
            EXPECT_GT(count, 0) << call.name;
            for (long n = 1; n <= count; ++n) {
                const std::string where = call.name + ", failing " + injection.what + " " + std::to_string(n);
                injection.arm(n);
                const Outcome failed = call.run(*fx, in);
                injection.arm(0);
                EXPECT_EQ(failed.status, 0) << where;
                EXPECT_TRUE(failed.outputs == failed.given) << where << ": a failed call wrote its outputs";
                EXPECT_EQ(brt::testing::liveStreams(), live) << where;
                auto next = std::async(std::launch::async, [&] { return call.run(*fx, in); });
                ASSERT_EQ(next.wait_for(std::chrono::seconds(20)), std::future_status::ready)
                    << where << ": the lock was kept";
                EXPECT_TRUE(next.get() == expected) << where << ": the next call differs";
            }
        }
    }
    ReleaseCorvel(fx);
}

}  // namespace
