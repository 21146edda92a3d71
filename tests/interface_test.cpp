// The effect object, the factory and the library lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "interface/corvel.h"
#include "runtime/runtime_control.h"

namespace {

// A deleter that hands the object back through ReleaseCorvel instead of delete, so an Effect is
// released even when a failed ASSERT leaves the test early.
struct Release {
    void operator()(ICorvel* p) const { ReleaseCorvel(p); }
};
using Effect = std::unique_ptr<ICorvel, Release>;

TEST(Factory, ReleaseIgnoresNullAndAlwaysReturnsZero) {
    EXPECT_EQ(ReleaseCorvel(nullptr), 0);
    ICorvel* fx = GetCorvel();
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(ReleaseCorvel(fx), 0);
}

// A 2 x 2 frame blurred with radius 1 by a given object.
std::vector<std::uint32_t> blur_with(ICorvel& fx) {
    // Radius 1 pads the 2 x 2 frame by one pixel on every side, which makes 4 x 4 = 16 elements.
    std::vector<std::uint32_t> buffer(16);
    // No byte carries into the next: element 15 is 0x0F2D4B69. Every byte therefore differs
    // between elements, and a misplaced pixel shows in the comparison.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::uint32_t(i * 0x01030507u);
    // In a frame two pixels wide and high, each pixel has one neighbour outside, so the weights
    // that count sum to 2 + 1 = 3, not 4.
    const int weights[3] = {1, 2, 1}, norms[2] = {3, 3};
    fx.GaussianBlur(buffer.data(), 2, 2, 1, weights, norms, norms);
    return buffer;
}

TEST(Factory, ObjectsAreInterchangeable) {
    // Both objects are alive at once, so neither can depend on the other having been released.
    Effect a(GetCorvel()), b(GetCorvel());
    EXPECT_EQ(blur_with(*a), blur_with(*b));
}

TEST(Factory, EveryMethodReturnsOneOnAOnePixelFrame) {
    Effect fx(GetCorvel());
    std::uint32_t src = 0x00804020, dst = 0, edge = 0, gray = 0;
    std::uint32_t padded[9] = {};
    const int table[8] = {65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536};
    // A braced list is evaluated left to right, so the calls run in the order written and a
    // failing slot number names its call: slot 0 is GaussianBlur, slot 17 PencilSketch2.
    std::vector<int> results = {
        fx->GaussianBlur(padded, 1, 1, 1, table, table, table),
        fx->RadialBlur(&src, &dst, 1, 1, table, table, table, 1, 1),
        fx->LightRay(&src, &dst, 1, 1, 1, 1, 0, 0, table, table, 1),
        fx->Kaleidoscope(&src, &dst, 1, 1, 0.0f, 3, 0, 0, true),
        fx->FishEye(&src, &dst, 1, 1, 1.0f, 0.5f, 0, 0, true, true),
        fx->Glow(&src, &dst, 1, 1, 1, 0.5f, 1),
        fx->Woodcut(&src, &dst, 1, 1, 2.0f, 1),
        fx->MoonLight(&src, &dst, 1, 1, 3, 0, 1, 1, 0, true, 0, 0.5f, false),
        fx->Dreamy(&src, &dst, 1, 1, 2, 0, 1, 1, 0, true, 1, 0.5f, false),
        fx->Abstractionism(&src, &dst, 1, 1, 1.0f, 1, 16, 1),
        fx->ColorEdge(&src, &dst, 1, 1, 1, 1),
        fx->ChinesePainting(&src, &dst, 1, 1, 1, 1),
        fx->ReplaceColor(&src, &dst, 1, 1, 100, 128, 128, 100, 90, 200, 10, 1),
        fx->PenInk(&src, &dst, 1, 1, 0.5f, true),
        fx->Bloom(&src, &dst, 1, 1, 1, 0, 2, 2, 1.0f, 0.0f, 1.0f, true),
        fx->ColorPainting(&src, &dst, 1, 1, 1, 2, 1, 1, 10, 10, 0, true),
        fx->PencilSketch(&src, &dst, 1, 1, 1, 1, 10, table, true),
        fx->PencilSketch2(&src, &dst, 1, 1, 0, 1, 255, &edge, &gray),
    };
    for (std::size_t slot = 0; slot < results.size(); ++slot) EXPECT_EQ(results[slot], 1) << "slot " << slot;
}

// The host thread of every kernel run, in order.
std::mutex runLogMutex;
// Guarded by runLogMutex while threads run, so overlapping calls would show as a wrong order and
// not as a data race on the vector.
std::vector<std::thread::id> runLog;

void log_run() {
    {
        std::lock_guard<std::mutex> hold(runLogMutex);
        runLog.push_back(std::this_thread::get_id());
    }
    // The sleep comes after the log's mutex is released; holding it here would keep the other
    // thread from logging and hide an overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // give the other thread a chance to cut in
}

TEST(LibraryLock, CallsFromTwoThreadsNeverOverlapInsideTheRuntime) {
    // The log is global, so entries from an earlier run would upset the count below.
    runLog.clear();
    brt::testing::setRunHook(&log_run);
    auto caller = [] {
        Effect fx(GetCorvel());
        for (int i = 0; i < 20; ++i) blur_with(*fx);
    };
    std::thread a(caller), b(caller);
    a.join();
    b.join();
    brt::testing::setRunHook(nullptr);
    // Each call runs its two kernels back to back: no run of the other thread comes between.
    ASSERT_EQ(runLog.size(), 80u);
    // Two threads making 20 calls of two runs give 80 entries, and the even count keeps i + 1 in
    // range. Interleaved runs such as A B A B would already differ at entries 0 and 1.
    for (std::size_t i = 0; i < runLog.size(); i += 2) EXPECT_EQ(runLog[i], runLog[i + 1]) << "run " << i;
}

void fail_run() { throw std::runtime_error("injected runtime failure"); }

TEST(LibraryLock, RuntimeFailureReturnsZeroWithStreamsFreedAndTheLockLeft) {
    // Compared as a difference, so streams that were live before this test don't matter.
    const long before = brt::testing::liveStreams();
    Effect fx(GetCorvel());
    brt::testing::setRunHook(&fail_run);
    std::vector<std::uint32_t> buffer(16, 0x11223344);
    const int weights[3] = {1, 2, 1}, norms[2] = {3, 3};
    EXPECT_EQ(fx->GaussianBlur(buffer.data(), 2, 2, 1, weights, norms, norms), 0);
    // Cleared before the later blurs, which would otherwise throw from the hook too.
    brt::testing::setRunHook(nullptr);
    EXPECT_EQ(brt::testing::liveStreams(), before);
    EXPECT_EQ(buffer, std::vector<std::uint32_t>(16, 0x11223344)) << "nothing is written after a failure";

    // Another thread can take the lock at once.
    auto other = std::async(std::launch::async, [] {
        // This has to be a different thread: a recursive lock left held would still let its own
        // thread in.
        Effect fx2(GetCorvel());
        return blur_with(*fx2);
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Effect fx3(GetCorvel());
    EXPECT_EQ(other.get(), blur_with(*fx3));
}

TEST(LibraryLock, FrameTooLargeForMemoryReturnsZeroAndWritesNothing) {
    Effect fx(GetCorvel());
    const std::vector<unsigned> src(4, 0x00808080);
    // Only four pixels back the huge extents, so the calls must fail before they touch a pixel.
    std::vector<unsigned> dst(4, 0x11223344);
    // The streams' byte size does not fit the address space: refused before anything is allocated.
    EXPECT_EQ(fx->Dreamy(src.data(), dst.data(), INT_MAX, INT_MAX, 3, 0, 2, 2, 0, true, 0, 0.5f, false), 0);
    EXPECT_EQ(fx->Glow(src.data(), dst.data(), INT_MAX, INT_MAX, 3, 0.5f, 1), 0);
    EXPECT_EQ(dst, std::vector<unsigned>(4, 0x11223344));
    // This runs after the check of dst, since a successful call may overwrite it.
    EXPECT_EQ(fx->Glow(src.data(), dst.data(), 2, 2, 1, 0.5f, 1), 1) << "the next call works";
}

}  // namespace
