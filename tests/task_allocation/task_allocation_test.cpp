// Allocations inside the tasks of CPU launches made to fail. A launch may
// write the host's output while its tasks run (a delivered stream), so its
// tasks must not fail: a row body short of memory has its range redone by
// its rule. With every allocation a task makes failing in turn, every call
// of every effect gives the bytes of an undisturbed one, and so does the
// next call. The global operator new is replaced for this, so these tests
// are a program of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "runtime/runtime_control.h"
#include "tests/frame_support.h"
#include "tests/host/effect_calls.h"

namespace {

thread_local int tasksRunning = 0;
std::atomic<long> taskAllocations{0};
std::atomic<long> failingAllocation{0};

void watch_tasks(bool begins) { tasksRunning += begins ? 1 : -1; }

void* allocate(std::size_t bytes) {
    if (tasksRunning > 0 && ++taskAllocations == failingAllocation.load()) throw std::bad_alloc();
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The forms that return null, so that every allocation and release meets here.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace corvel::host;

TEST(TaskAllocations, EveryFailingOneIsRedoneByTheRule) {
    brt::testing::setTaskHook(&watch_tasks);
    // More pixels than one task takes, so launches are split over threads.
    const Image rgb{corvel::testing::random_frame(180, 190, 20261226), 180, 190};
    const Image yuv = yuv_image(rgb);
    ICorvel* fx = GetCorvel();
    std::set<std::pair<std::string, bool>> seen;
    long failed = 0;
    for (const EffectCall& call : documented_calls()) {
        if (!seen.insert({call.name.substr(0, call.name.find(' ')), call.rgb}).second) continue;
        const Image& in = call.rgb ? rgb : yuv;
        const long before = taskAllocations.load();
        const Outcome expected = call.run(*fx, in);
        const long count = taskAllocations.load() - before;
        ASSERT_EQ(expected.status, 1) << call.name;
        for (long n = 1; n <= count; ++n, ++failed) {
            const std::string where = call.name + ", failing allocation " + std::to_string(n) + " of its tasks";
            failingAllocation.store(taskAllocations.load() + n);
            const Outcome outcome = call.run(*fx, in);
            failingAllocation.store(0);
            EXPECT_TRUE(outcome == expected) << where;
            EXPECT_TRUE(call.run(*fx, in) == expected) << where << ": the next call differs";
        }
    }
    ReleaseCorvel(fx);
    brt::testing::setTaskHook(nullptr);
    // Some row bodies allocate in their tasks; were none to, this would test nothing.
    EXPECT_GT(failed, 0);
}

}  // namespace
