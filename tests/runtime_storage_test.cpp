// Stream storage: the pool that hands destroyed streams' memory to new
// streams, and what a new stream then holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels/kernel.h"
#include "runtime/host_storage.h"
#include "runtime/runtime_control.h"
#include "streams/streams.h"
#include "tests/test_kernels.h"

namespace {

using namespace corvel;
using namespace corvel::kernels;
using streams::Stream;

using corvel::testing::TestKernel;
using corvel::testing::run;

std::vector<std::int32_t> contents(const Stream& s) {
    std::vector<std::int32_t> v(s.getImplObject()->elementCount());
    s.write(v.data());
    return v;
}

void write_position(Position at, Int& out) { out = at.x + at.y * 1000 + 1; }
void accumulate_into_output(const Int& in, Int& out) { out += in; }
void negate_gathered(Position at, Gather<Int> in, Int& out) { out = -in(at.x, at.y); }

// A stream of `x` by `y` elements whose own storage holds non-zero values.
Stream dirty_stream(int x, int y) {
    Stream s = streams::create_int_stream(2, x, y);
    TestKernel<&write_position, Codes("O")> k;
    brook::Kernel kernel(k.table, brook::KERNEL_MAP);
    kernel.PushOutput(s.getImplObject());
    run(kernel);
    return s;
}

const std::byte* storage_of(const Stream& s) { return s.getImplObject()->hostElements(); }

// Each test starts from an empty pool and restores the limit it found.
class StreamStorage : public ::testing::Test {
protected:
    void SetUp() override { limit_ = brt::testing::setStreamPoolLimit(0); }
    void TearDown() override { brt::testing::setStreamPoolLimit(limit_); }
    void keepAtMost(std::size_t bytes) { brt::testing::setStreamPoolLimit(bytes); }

private:
    std::size_t limit_ = 0;
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Dirty memory in the pool, then a new stream of its size looked at three
// ways: each sees zeros, and the new stream got the dirty memory.
TEST_F(StreamStorage, NewStreamOnReusedStorageHoldsZeros) {
    keepAtMost(64 * kMiB);
    const int w = 640, h = 480;
    const std::size_t n = std::size_t(w) * h;
    std::vector<std::int32_t> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = std::int32_t(i % 977) - 400;
    Stream in = streams::create_int_stream(2, w, h);
    in.read(values.data());
    std::vector<std::int32_t> negated(n);
    for (std::size_t i = 0; i < n; ++i) negated[i] = -values[i];
    Stream gatheredInto = dirty_stream(w, h);

    auto poolDirtyBlock = [&] {
        Stream dirty = dirty_stream(w, h);
        const std::byte* storage = storage_of(dirty);
        dirty.destroy();
        return storage;
    };
    {
        SCOPED_TRACE("read whole");
        const std::byte* dirty = poolDirtyBlock();
        Stream fresh = streams::create_int_stream(2, w, h);
        EXPECT_EQ(storage_of(fresh), dirty);
        EXPECT_EQ(contents(fresh), std::vector<std::int32_t>(n, 0));
    }
    {
        SCOPED_TRACE("as the output of a rule that adds to it");
        const std::byte* dirty = poolDirtyBlock();
        Stream fresh = streams::create_int_stream(2, w, h);
        TestKernel<&accumulate_into_output, Codes("S O")> k;
        brook::Kernel kernel(k.table, brook::KERNEL_MAP);
        kernel.PushStream(in.getImplObject());
        kernel.PushOutput(fresh.getImplObject());
        run(kernel);
        EXPECT_EQ(storage_of(fresh), dirty);
        EXPECT_EQ(contents(fresh), values);
    }
    {
        SCOPED_TRACE("as a gather input");
        const std::byte* dirty = poolDirtyBlock();
        Stream fresh = streams::create_int_stream(2, w, h);
        TestKernel<&negate_gathered, Codes("G O")> k;
        brook::Kernel kernel(k.table, brook::KERNEL_MAP);
        kernel.PushGatherStream(fresh.getImplObject());
        kernel.PushOutput(gatheredInto.getImplObject());
        run(kernel);
        EXPECT_EQ(storage_of(fresh), dirty);
        EXPECT_EQ(contents(gatheredInto), std::vector<std::int32_t>(n, 0));
    }
}

TEST_F(StreamStorage, PoolTakesTheSmallestBlockNotTwiceTooLarge) {
    keepAtMost(64 * kMiB);
    // Blocks of 2 and 3 MiB (512 x 1024 and 768 x 1024 elements).
    dirty_stream(512, 1024);
    dirty_stream(768, 1024);
    ASSERT_EQ(brt::testing::pooledBytes(), 5 * kMiB);
    {
        // 1.5 MiB: both would do; the 2 MiB block is taken.
        Stream s = dirty_stream(384, 1024);
        EXPECT_EQ(brt::testing::pooledBytes(), 3 * kMiB);
    }
    ASSERT_EQ(brt::testing::pooledBytes(), 5 * kMiB);
    {
        // Just under 1 MiB: neither, the smaller being more than twice as large.
        Stream s = dirty_stream(255, 1024);
        EXPECT_EQ(brt::testing::pooledBytes(), 5 * kMiB);
    }
    EXPECT_EQ(brt::testing::pooledBytes(), 5 * kMiB + 255 * 1024 * 4);
}

TEST_F(StreamStorage, PoolDropsItsOldestBlocksBeyondItsLimit) {
    // 1, 2, 3 and 4 MiB given back in that order, with room for 9 MiB: the
    // 1 MiB block goes; then with room for 5 MiB, the 2 and 3 MiB ones.
    keepAtMost(9 * kMiB);
    for (int rows : {256, 512, 768, 1024}) dirty_stream(1024, rows);
    EXPECT_EQ(brt::testing::pooledBytes(), 9 * kMiB);
    keepAtMost(5 * kMiB);
    EXPECT_EQ(brt::testing::pooledBytes(), 4 * kMiB);
    // A block larger than the limit is not kept, and pushes nothing out.
    dirty_stream(1024, 1536);
    EXPECT_EQ(brt::testing::pooledBytes(), 4 * kMiB);
    keepAtMost(0);
    EXPECT_EQ(brt::testing::pooledBytes(), 0u);
    dirty_stream(1024, 256);
    EXPECT_EQ(brt::testing::pooledBytes(), 0u);
}

#if defined(__linux__)
// Frame-sized storage starts on a 2 MiB boundary, where huge pages can back
// it.
TEST_F(StreamStorage, FrameSizedStorageStartsOnAHugePage) {
    for (const int rows : {512, 2160}) {
        Stream s = dirty_stream(1024, rows);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage_of(s)) % (2 * kMiB), 0u) << rows << " rows";
    }
}
#endif

// Copies and fills split over the workers cover every byte once, whatever
// the size and the thread limit; 6 MiB + 2 over three threads is parts of
// exactly 2 MiB and two bytes left over.
TEST(HostCopies, CopyAndZeroEveryByteOfAnySize) {
    std::mt19937 rng(9);
    for (unsigned threads : {1u, 3u, 0u}) {
        brt::setThreadLimit(threads);
        for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, kMiB - 1, 2 * kMiB + 3, 6 * kMiB + 2, 7 * kMiB + 61}) {
            SCOPED_TRACE(::testing::Message() << bytes << " bytes, thread limit " << threads);
            std::vector<std::uint8_t> source(bytes + 2), target(bytes + 2, 0xA5);
            for (auto& b : source) b = static_cast<std::uint8_t>(rng());
            brt::copy_bytes(target.data() + 1, source.data() + 1, bytes);
            EXPECT_EQ(target[0], 0xA5);
            EXPECT_EQ(target[bytes + 1], 0xA5);
            EXPECT_TRUE(std::equal(source.begin() + 1, source.end() - 1, target.begin() + 1));
            brt::zero_bytes(target.data() + 1, bytes);
            EXPECT_EQ(target[0], 0xA5);
            EXPECT_EQ(target[bytes + 1], 0xA5);
            EXPECT_EQ(std::count(target.begin() + 1, target.end() - 1, 0), static_cast<long>(bytes));
        }
    }
    brt::setThreadLimit(0);
}

}  // namespace
