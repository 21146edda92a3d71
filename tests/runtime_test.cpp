// The stream runtime and the kernel layer's CPU-body walker, driven with
// small test kernels of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "kernels/kernel.h"
#include "runtime/runtime_control.h"
#include "streams/streams.h"

namespace {

using namespace corvel;
using namespace corvel::kernels;
using streams::Stream;

// A kernel table for a test rule, as a launcher would fill it.
template <auto Rule, Codes C>
struct TestKernel {
    void* table[6] = {const_cast<char*>("cal"), nullptr, const_cast<char*>("cpu"),
                      reinterpret_cast<void*>(cpu_body<Rule, C>), nullptr, nullptr};
};

void run(brook::Kernel& kernel) {
    brook::ArgumentInfo info{nullptr, nullptr};
    kernel.run(&info);
}

std::vector<std::int32_t> contents(const Stream& s, std::size_t n) {
    std::vector<std::int32_t> v(n);
    s.write(v.data());
    return v;
}

void accumulate_into_output(const Int& in, Int& out) { out += in; }
void sum_ints(const Int& in, Int& total) { total += in; }
void sum_floats(const float& in, float& total) { total += in; }
void write_position(Position at, Int& out) { out = at.x + at.y * 1000; }

TEST(Runtime, EveryElementIsComputedOnceFromItsCurrentOutput) {
    // Large enough to be split over all workers.
    const int w = 1920, h = 1080;
    Stream in = streams::create_int_stream(2, w, h);
    Stream out = streams::create_int_stream(2, w, h);
    std::vector<std::int32_t> values(std::size_t(w) * h);
    std::iota(values.begin(), values.end(), 0);
    in.read(values.data());
    std::vector<std::int32_t> five(values.size(), 5);
    out.read(five.data());

    TestKernel<&accumulate_into_output, Codes("S O")> k;
    brook::Kernel kernel(k.table, brook::KERNEL_MAP);
    kernel.PushStream(in.getImplObject());
    kernel.PushOutput(out.getImplObject());
    run(kernel);

    auto result = contents(out, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(result[i], values[i] + 5) << "element " << i;
}

TEST(Runtime, PositionIsColumnAndRowOfTheOutput) {
    for (auto [dims, w, h] : {std::tuple{2, 7, 5}, std::tuple{1, 9, 1}}) {
        Stream out = streams::create_int_stream(dims, w, h);
        TestKernel<&write_position, Codes("O")> k;
        brook::Kernel kernel(k.table, brook::KERNEL_MAP);
        kernel.PushOutput(out.getImplObject());
        run(kernel);
        auto result = contents(out, std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(result[std::size_t(y) * w + x], x + 1000 * y);
    }
}

TEST(Runtime, ShortStreamedInputReadsZeroBeyondItsEnd) {
    Stream in = streams::create_int_stream(1, 3);
    Stream out = streams::create_int_stream(1, 6);
    const std::int32_t values[3] = {1, 2, 3};
    in.read(values);
    TestKernel<&accumulate_into_output, Codes("S O")> k;
    brook::Kernel kernel(k.table, brook::KERNEL_MAP);
    kernel.PushStream(in.getImplObject());
    kernel.PushOutput(out.getImplObject());
    run(kernel);
    EXPECT_EQ(contents(out, 6), (std::vector<std::int32_t>{1, 2, 3, 0, 0, 0}));
}

TEST(Runtime, EmptyAndNegativeExtentStreamsDoNothing) {
    for (auto [x, y] : {std::pair{0, 4}, std::pair{-3, 4}, std::pair{5, -1}, std::pair{INT_MIN, INT_MIN}}) {
        Stream s = streams::create_image_stream(x, y);
        EXPECT_EQ(s.getImplObject()->elementCount(), 0u);
        s.read(nullptr);  // nothing to copy, so the host pointer is never touched
        s.write(nullptr);
        TestKernel<&write_position, Codes("O")> k;
        brook::Kernel kernel(k.table, brook::KERNEL_MAP);
        kernel.PushOutput(s.getImplObject());
        run(kernel);
    }
}

TEST(Runtime, SharedStreamLivesUntilItsLastHandle) {
    const long before = brt::testing::liveStreams();
    Stream first = streams::create_int_stream(1, 4);
    const std::int32_t values[4] = {7, 8, 9, 10};
    first.read(values);
    Stream second = streams::share_stream(first);
    first.destroy();
    first.destroy();  // a destroyed handle destroys nothing
    EXPECT_EQ(brt::testing::liveStreams(), before + 1);
    EXPECT_EQ(contents(second, 4), (std::vector<std::int32_t>{7, 8, 9, 10}));
    second.destroy();
    EXPECT_EQ(brt::testing::liveStreams(), before);
}

TEST(Runtime, IntegerReductionIsExact) {
    struct Case {
        int w, h;
    };
    for (Case c : {Case{3, 2}, Case{1920, 1080}}) {
        const std::size_t n = std::size_t(c.w) * c.h;
        std::vector<std::int32_t> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<std::int32_t>(i * 2654435761u) >> 3;
        if (n == 6) values = {1, 2, 3, 4, 5, 6};
        std::uint32_t expected = 0;
        for (auto v : values) expected += static_cast<std::uint32_t>(v);

        Stream in = streams::create_int_stream(2, c.w, c.h);
        Stream total = streams::create_int_stream(2, 1, 1);
        in.read(values.data());
        TestKernel<&sum_ints, Codes("S R")> k;
        brook::Kernel kernel(k.table, brook::KERNEL_REDUCE);
        kernel.PushStream(in.getImplObject());
        kernel.PushReduceStream(total.getImplObject());
        run(kernel);
        EXPECT_EQ(static_cast<std::uint32_t>(contents(total, 1)[0]), expected) << c.w << "x" << c.h;
        if (n == 6) {
            EXPECT_EQ(contents(total, 1)[0], 21);
        }
    }
}

TEST(Runtime, FloatReductionAddsInElementOrder) {
    // 1e8 + 1 rounds back to 1e8, so only the sequential order gives exactly 1e8.
    std::vector<float> values(200000, 1.0f);
    values[0] = 1e8f;
    float expected = 0.0f;
    for (float v : values) expected += v;
    ASSERT_EQ(expected, 1e8f);

    Stream in = streams::create_float_stream(static_cast<int>(values.size()));
    Stream total = streams::create_float_stream(1);
    in.read(values.data());
    TestKernel<&sum_floats, Codes("S R")> k;
    brook::Kernel kernel(k.table, brook::KERNEL_REDUCE);
    kernel.PushStream(in.getImplObject());
    kernel.PushReduceStream(total.getImplObject());
    run(kernel);
    float result;
    total.write(&result);
    EXPECT_EQ(result, expected);
}

// Throws from one element deep inside the frame, on whichever worker gets it.
void fail_at_one_element(Position at, const Int&, Int&) {
    if (at.x == 700 && at.y == 400) throw std::runtime_error("injected");
}

TEST(Runtime, ExceptionInACpuBodyReachesTheCallerAndThePoolKeepsWorking) {
    const int w = 1024, h = 512;
    Stream in = streams::create_int_stream(2, w, h);
    Stream out = streams::create_int_stream(2, w, h);
    {
        TestKernel<&fail_at_one_element, Codes("S O")> failing;
        brook::Kernel kernel(failing.table, brook::KERNEL_MAP);
        kernel.PushStream(in.getImplObject());
        kernel.PushOutput(out.getImplObject());
        EXPECT_THROW(run(kernel), std::runtime_error);
    }
    TestKernel<&accumulate_into_output, Codes("S O")> k;
    std::vector<std::int32_t> ones(std::size_t(w) * h, 1);
    in.read(ones.data());
    brook::Kernel kernel(k.table, brook::KERNEL_MAP);
    kernel.PushStream(in.getImplObject());
    kernel.PushOutput(out.getImplObject());
    run(kernel);
    auto result = contents(out, ones.size());
    EXPECT_EQ(std::count(result.begin(), result.end(), 1), static_cast<long>(ones.size()));
}

TEST(GatherAddressing, RoundsDownAtAQuarterAndClampsPerDimension) {
    std::int32_t row[10];
    std::iota(std::begin(row), std::end(row), 0);
    brt::GatherRecord record{1, 4, {10, 0}, {0, 0}, {10, 0}, reinterpret_cast<const std::byte*>(row)};
    const Gather<Int> g(record);
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x;
        int element;
    } cases[] = {{-3.0f, 0}, {12.0f, 9}, {4.8f, 5}, {4.7f, 4}, {2.75f, 3}, {-0.2f, 0}, {-0.3f, 0},
                 {9.9f, 9},  {inf, 9},   {-inf, 0}, {std::nanf(""), 0},   {3e9f, 9}};
    for (const auto& c : cases) EXPECT_EQ(g(c.x).value(), c.element) << "x = " << c.x;
    for (int x : {-3, 0, 9, 12, INT_MIN, INT_MAX}) EXPECT_EQ(g(x).value(), std::clamp(x, 0, 9)) << x;

    // 2-D: 4 columns, 3 rows; each coordinate clamps on its own axis.
    std::int32_t grid[12];
    std::iota(std::begin(grid), std::end(grid), 0);
    brt::GatherRecord record2{2, 4, {3, 4}, {0, 0}, {3, 4}, reinterpret_cast<const std::byte*>(grid)};
    const Gather<Int> g2(record2);
    EXPECT_EQ(g2(-1, 1).value(), 4);
    EXPECT_EQ(g2(9, 1).value(), 7);
    EXPECT_EQ(g2(2, -5).value(), 2);
    EXPECT_EQ(g2(2.75f, 9.0f).value(), 11);
}

TEST(GatherAddressing, EmptyStreamReadsZero) {
    Stream empty = streams::create_int_stream(1, 0);
    brt::GatherRecord record{1, 4, {0, 0}, {0, 0}, {0, 0}, nullptr};
    const Gather<Int> g(record);
    EXPECT_EQ(g(0).value(), 0);
    EXPECT_EQ(g(5, 5).value(), 0);
    const Gather<Pixel> p(record);
    EXPECT_EQ(p(1.5f), Pixel{});
}

}  // namespace
