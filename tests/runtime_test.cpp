// The stream runtime and the kernel layer's CPU-body walker, driven with
// small test kernels of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "kernels/kernel.h"
#include "runtime/runtime_control.h"
#include "streams/streams.h"
#include "tests/test_kernels.h"

namespace {

using namespace corvel;
using namespace corvel::kernels;
using streams::Stream;

using corvel::testing::TestKernel;
using corvel::testing::run;

// Runs small CPU rules through the stream runtime and compares the results with values worked out
// in the test. A typical test fills streams from host memory, pushes them in the order of the
// rule's code letters, runs the kernel and copies the output back through a helper whose count
// must match the stream's elements. Many rules add to their output instead of replacing it, so a
// skipped element, a repeated one or a wrong starting content shows up in the sum. The gather
// tests at the end bypass launches and hand address records straight to the accessor.
std::vector<std::int32_t> contents(const Stream& s, std::size_t n) {
    std::vector<std::int32_t> v(n);
    s.write(v.data());
    return v;
}

// The result depends on what the output held before, which makes this rule sensitive to the number
// of times an element is computed.
void accumulate_into_output(const Int& in, Int& out) { out += in; }
// The second parameter is the running total, bound through code R and pushed as a reduce stream
// rather than as an ordinary output.
void sum_ints(const Int& in, Int& total) { total += in; }
void sum_floats(const float& in, float& total) { total += in; }
// Packs both coordinates into one number, which stays unambiguous while the column is below 1000.
void write_position(Position at, Int& out) { out = at.x + at.y * 1000; }

TEST(Runtime, EveryElementIsComputedOnceFromItsCurrentOutput) {
    // Large enough to be split over all workers.
    const int w = 1920, h = 1080;
    Stream in = streams::create_int_stream(2, w, h);
    Stream out = streams::create_int_stream(2, w, h);
    std::vector<std::int32_t> values(std::size_t(w) * h);
    // Each input value equals its element index, so a value that lands on the wrong element is
    // noticed too.
    std::iota(values.begin(), values.end(), 0);
    in.read(values.data());
    // A non-zero starting content tells a rule that sees the current output from one that is given
    // zeros.
    std::vector<std::int32_t> five(values.size(), 5);
    out.read(five.data());

    TestKernel<&accumulate_into_output, Codes("S O")> k;
    brook::Kernel kernel(k.table, brook::KERNEL_MAP);
    kernel.PushStream(in.getImplObject());
    kernel.PushOutput(out.getImplObject());
    run(kernel);

    auto result = contents(out, values.size());
    // Element 10 must give 15: skipped it would stay 5, computed twice it would be 25, and started
    // from zero it would be 10.
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(result[i], values[i] + 5) << "element " << i;
}

TEST(Runtime, PositionIsColumnAndRowOfTheOutput) {
    // The second case is a one-dimensional stream, whose row must read as 0 throughout. In the 7 x
    // 5 case element 9 is column 2 of row 1 and holds 1002.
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
    // Never filled by the test, so the sums below also rely on a new stream holding zeros.
    Stream out = streams::create_int_stream(1, 6);
    const std::int32_t values[3] = {1, 2, 3};
    in.read(values);
    TestKernel<&accumulate_into_output, Codes("S O")> k;
    brook::Kernel kernel(k.table, brook::KERNEL_MAP);
    kernel.PushStream(in.getImplObject());
    kernel.PushOutput(out.getImplObject());
    run(kernel);
    // The last three elements lie past the input's end and receive 0 + 0.
    EXPECT_EQ(contents(out, 6), (std::vector<std::int32_t>{1, 2, 3, 0, 0, 0}));
}

TEST(Runtime, EmptyAndNegativeExtentStreamsDoNothing) {
    // Each extent has to count as empty by itself. Multiplying the last pair would give a positive
    // 2^62 elements, or 0 if cut to 32 bits, so the product alone cannot be relied on.
    for (auto [x, y] : {std::pair{0, 4}, std::pair{-3, 4}, std::pair{5, -1}, std::pair{INT_MIN, INT_MIN}}) {
        Stream s = streams::create_image_stream(x, y);
        EXPECT_EQ(s.getImplObject()->elementCount(), 0u);
        s.read(nullptr);  // nothing to copy, so the host pointer is never touched
        s.write(nullptr);
        TestKernel<&write_position, Codes("O")> k;
        brook::Kernel kernel(k.table, brook::KERNEL_MAP);
        kernel.PushOutput(s.getImplObject());
        // A launch over an empty output must return normally without calling the rule on any
        // element.
        run(kernel);
    }
}

TEST(Runtime, SharedStreamLivesUntilItsLastHandle) {
    // Other streams may be alive already, so the test compares against this count and not against
    // zero.
    const long before = brt::testing::liveStreams();
    Stream first = streams::create_int_stream(1, 4);
    const std::int32_t values[4] = {7, 8, 9, 10};
    first.read(values);
    // Makes a second handle on the same stream, not a copy: the live count below is one more than
    // before, not two.
    Stream second = streams::share_stream(first);
    first.destroy();
    first.destroy();  // a destroyed handle destroys nothing
    EXPECT_EQ(brt::testing::liveStreams(), before + 1);
    EXPECT_EQ(contents(second, 4), (std::vector<std::int32_t>{7, 8, 9, 10}));
    // The last handle goes here, and only now does the stream count fall back.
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
        // The product is cut to its low 32 bits, read as signed and shifted, which spreads the
        // values over both signs. For i = 1 it gives -1640531535, and after the shift -205066442.
        for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<std::int32_t>(i * 2654435761u) >> 3;
        if (n == 6) values = {1, 2, 3, 4, 5, 6};
        // Summed as unsigned so that overflow wraps modulo 2^32 in a defined way; the kernel's
        // total is converted before the comparison for the same reason.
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
            // A constant worked out by hand, 1 + 2 + ... + 6, which does not depend on the loop
            // that computes the expected sum.
            EXPECT_EQ(contents(total, 1)[0], 21);
        }
    }
}

TEST(Runtime, FloatReductionAddsInElementOrder) {
    // 1e8 + 1 rounds back to 1e8, so only the sequential order gives exactly 1e8.
    std::vector<float> values(200000, 1.0f);
    // Neighbouring floats near 1e8 are 8 apart, so each later 1 is lost when added singly. Partial
    // sums would keep them: 100000 ones added as one block would give 100100000.
    values[0] = 1e8f;
    float expected = 0.0f;
    for (float v : values) expected += v;
    // Makes sure the host's own sequential sum shows the rounding the test depends on.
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
    // With the 1024 x 512 frame below this is element 410300 of 524288, well away from both ends.
    // The rule writes nothing, so the output keeps its zeros for the launch that follows.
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
        // The exception must arrive on the calling thread with its own type, not merely stop a
        // worker.
        EXPECT_THROW(run(kernel), std::runtime_error);
    }
    TestKernel<&accumulate_into_output, Codes("S O")> k;
    std::vector<std::int32_t> ones(std::size_t(w) * h, 1);
    in.read(ones.data());
    brook::Kernel kernel(k.table, brook::KERNEL_MAP);
    kernel.PushStream(in.getImplObject());
    kernel.PushOutput(out.getImplObject());
    // Uses the same streams again after the failure. Every output element is still 0, so a
    // complete second launch leaves exactly 1 in each.
    run(kernel);
    auto result = contents(out, ones.size());
    EXPECT_EQ(std::count(result.begin(), result.end(), 1), static_cast<long>(ones.size()));
}

// --- Paths of the runtime: two outputs, image reductions, short inputs -----

void add_and_subtract(const Int& in, Int& sum, Int& difference) {
    // The two outputs change in opposite directions, so swapped bindings cannot give the expected
    // numbers.
    sum += in;
    difference -= in;
}

// Both outputs start from their current content. The domain is the first
// output; a shorter second output keeps its own elements only, a longer one
// keeps its elements beyond the domain.
TEST(RuntimePaths, KernelWithTwoOutputsWritesBothForEveryElement) {
    struct Case {
        int domainX, domainY, secondX, secondY;
    };
    // In order: equal sizes, a second output of 5 elements against a domain of 24, one of 12
    // against 8, and one of 50000 against 60000 with another row width, which shows that elements
    // pair up by index and not by column and row.
    for (Case c : {Case{1920, 1080, 1920, 1080}, Case{8, 3, 5, 1}, Case{4, 2, 12, 1}, Case{300, 200, 500, 100}}) {
        SCOPED_TRACE(::testing::Message() << c.domainX << "x" << c.domainY << ", second " << c.secondX << "x"
                                          << c.secondY);
        const std::size_t n = std::size_t(c.domainX) * c.domainY, n2 = std::size_t(c.secondX) * c.secondY;
        std::vector<std::int32_t> in(n), first(n), second(n2);
        for (std::size_t i = 0; i < n; ++i) in[i] = std::int32_t(i * 7 + 1), first[i] = std::int32_t(i % 13);
        // The large offset sets the second output's starting values well apart from the small ones
        // in the first.
        for (std::size_t i = 0; i < n2; ++i) second[i] = std::int32_t(1000000 + i);
        Stream inStream = streams::create_int_stream(2, c.domainX, c.domainY);
        Stream firstStream = streams::create_int_stream(2, c.domainX, c.domainY);
        // A single row becomes a one-dimensional stream, so some cases mix dimensions within one
        // launch.
        Stream secondStream = streams::create_int_stream(c.secondY == 1 ? 1 : 2, c.secondX, c.secondY);
        inStream.read(in.data());
        firstStream.read(first.data());
        secondStream.read(second.data());

        TestKernel<&add_and_subtract, Codes("S O O")> k;
        brook::Kernel kernel(k.table, brook::KERNEL_MAP);
        kernel.PushStream(inStream.getImplObject());
        // The output pushed first sets the domain, so these two pushes cannot change places.
        kernel.PushOutput(firstStream.getImplObject());
        kernel.PushOutput(secondStream.getImplObject());
        run(kernel);

        const auto sums = contents(firstStream, n), differences = contents(secondStream, n2);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(sums[i], first[i] + in[i]) << "element " << i;
        // In the 4 x 2 case element 7 becomes 1000007 - 50 = 999957, while element 8 lies beyond
        // the domain and stays 1000008.
        for (std::size_t i = 0; i < n2; ++i)
            ASSERT_EQ(differences[i], i < n ? second[i] - in[i] : second[i]) << "element " << i;
    }
}

// Channel 0 corresponds to the low byte of the 32-bit elements packed by the test below.
void sum_channel_zero(const Pixel& in, Int& total) { total += Int(in[0]); }

// An image stream reduced into a 1 x 1 integer stream: the sum of channel 0
// of every element, whatever the other channels and the output's former
// content, also when the input is split over all workers.
TEST(RuntimePaths, ReductionOverAnImageStreamSumsChannelZero) {
    struct Case {
        int w, h;
    };
    std::mt19937 rng(5);
    // The single-element, one-row and one-column shapes cover the degenerate ways an input can be
    // divided. The largest total possible here is 255 * 2073600 = 528768000, which fits the 32-bit
    // result.
    for (Case c : {Case{3, 2}, Case{1, 1}, Case{1920, 1080}, Case{2000, 1}, Case{1, 700}}) {
        const std::size_t n = std::size_t(c.w) * c.h;
        std::vector<std::uint32_t> pixels(n);
        std::int64_t expected = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // In the six-element case the other three channels are all 255, so adding any of them
            // would move the sum far from 21.
            pixels[i] = n == 6 ? 0xFFFFFF00u | std::uint32_t(i + 1) : std::uint32_t(rng());
            expected += pixels[i] & 255;
        }
        if (n == 6) {
            ASSERT_EQ(expected, 21);
        }

        Stream in = streams::create_image_stream(c.w, c.h);
        Stream total = streams::create_int_stream(2, 1, 1);
        in.read(pixels.data());
        // A reduction has to start from zero and not from this value: the six-element case must
        // give 21, not 12366.
        const std::int32_t formerContent = 12345;
        total.read(&formerContent);
        TestKernel<&sum_channel_zero, Codes("S R")> k;
        brook::Kernel kernel(k.table, brook::KERNEL_REDUCE);
        kernel.PushStream(in.getImplObject());
        kernel.PushReduceStream(total.getImplObject());
        run(kernel);
        EXPECT_EQ(contents(total, 1)[0], expected) << c.w << "x" << c.h;
    }
}

// A plain copy, so the output shows exactly what the streamed input delivered for each element.
void copy_pixel(const Pixel& in, Pixel& out) { out = in; }

// A streamed input is read by element index, not by position: a shorter one
// gives its elements in order and zero beyond its end.
TEST(RuntimePaths, ShortStreamedImageInputReadsZeroBeyondItsEnd) {
    struct Case {
        int inX, inY, outX, outY;
    };
    // In the first case output element 4 is column 0 of row 1 and takes input element 4; reading
    // by position would take input element 3. The second case has no input at all, so every output
    // must become zero.
    for (Case c : {Case{3, 2, 4, 3}, Case{0, 0, 5, 2}, Case{1000, 1000, 1920, 1080}, Case{7, 1, 3, 3}}) {
        SCOPED_TRACE(::testing::Message() << "input " << c.inX << "x" << c.inY << ", output " << c.outX << "x"
                                          << c.outY);
        const std::size_t nIn = std::size_t(c.inX) * c.inY, nOut = std::size_t(c.outX) * c.outY;
        std::vector<std::int32_t> pixels(nIn);
        // The lowest bit is set so that no input value is zero and a real element cannot be
        // mistaken for one past the end.
        for (std::size_t i = 0; i < nIn; ++i) pixels[i] = std::int32_t(i * 2654435761u | 1u);
        Stream in = streams::create_image_stream(c.inX, c.inY);
        Stream out = streams::create_image_stream(c.outX, c.outY);
        in.read(pixels.data());
        // Starts the output at -1, so zeros past the input's end count only if the launch wrote
        // them.
        const std::vector<std::int32_t> canary(nOut, -1);
        out.read(canary.data());
        TestKernel<&copy_pixel, Codes("S O")> k;
        brook::Kernel kernel(k.table, brook::KERNEL_MAP);
        kernel.PushStream(in.getImplObject());
        kernel.PushOutput(out.getImplObject());
        run(kernel);
        const auto result = contents(out, nOut);
        for (std::size_t i = 0; i < nOut; ++i) ASSERT_EQ(result[i], i < nIn ? pixels[i] : 0) << "element " << i;
    }
}

void negate_gathered(Position at, Gather<Int> in, Int& out) { out = -in(at.x, at.y); }

// A launch that binds an output stream as any other argument as well is
// refused before any element is computed, whether the stream comes as the
// same handle or as a second handle on it.
TEST(RuntimePaths, OutputBoundAsAnotherArgumentIsRefused) {
    Stream a = streams::create_int_stream(2, 4, 3);
    Stream b = streams::create_int_stream(2, 4, 3);
    // A separate handle on the same stream, so a check that compared handles instead of the
    // underlying stream would miss the clash.
    Stream alias = streams::share_stream(a);
    // One known value everywhere, so that a rule that ran even partly before the refusal would
    // leave a visible change.
    const std::vector<std::int32_t> values(12, 9);
    a.read(values.data());
    b.read(values.data());
    // Builds a new kernel for each launch, so the arguments pushed for a refused one never carry
    // over to the next.
    auto launch = [](auto& table, brook::KernelType type, auto push) {
        brook::Kernel kernel(table, type);
        push(kernel);
        run(kernel);
    };
    TestKernel<&accumulate_into_output, Codes("S O")> streamed;
    TestKernel<&negate_gathered, Codes("G O")> gathered;
    TestKernel<&add_and_subtract, Codes("S O O")> twoOutputs;
    TestKernel<&sum_ints, Codes("S R")> reduction;
    const struct {
        const char* binding;
        std::function<void()> launch;
    } cases[] = {
        {"streamed input and output", [&] {
             launch(streamed.table, brook::KERNEL_MAP, [&](brook::Kernel& k) {
                 k.PushStream(a.getImplObject());
                 k.PushOutput(a.getImplObject());
             });
         }},
        {"gather input and output, through a second handle", [&] {
             launch(gathered.table, brook::KERNEL_MAP, [&](brook::Kernel& k) {
                 k.PushGatherStream(alias.getImplObject());
                 k.PushOutput(a.getImplObject());
             });
         }},
        {"two outputs", [&] {
             launch(twoOutputs.table, brook::KERNEL_MAP, [&](brook::Kernel& k) {
                 // The input is the unrelated stream here, which leaves the repeated output as the
                 // only clash.
                 k.PushStream(b.getImplObject());
                 k.PushOutput(a.getImplObject());
                 k.PushOutput(a.getImplObject());
             });
         }},
        {"reduced input and reduction output", [&] {
             launch(reduction.table, brook::KERNEL_REDUCE, [&](brook::Kernel& k) {
                 k.PushStream(a.getImplObject());
                 k.PushReduceStream(a.getImplObject());
             });
         }},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.launch(), std::logic_error) << c.binding;
        // The accumulating rule would have left 18 and the gathering one -9, so unchanged nines
        // show that the refusal came before any element was computed.
        EXPECT_EQ(contents(a, 12), values) << c.binding;
    }
    // The same streams in separate roles run.
    launch(streamed.table, brook::KERNEL_MAP, [&](brook::Kernel& k) {
        k.PushStream(b.getImplObject());
        k.PushOutput(a.getImplObject());
    });
    // With input and output apart, the same rule runs and gives 9 + 9, so the refusals came from
    // the bindings and not from the rule or its table.
    EXPECT_EQ(contents(a, 12), std::vector<std::int32_t>(12, 18));
}

TEST(GatherAddressing, RoundsDownAtAQuarterAndClampsPerDimension) {
    std::int32_t row[10];
    std::iota(std::begin(row), std::end(row), 0);
    // The record is filled in by hand over a host array, so addressing is tested without a launch.
    // Its first extent is the length of the row.
    brt::GatherRecord record{1, 4, {10, 0}, {0, 0}, {10, 0}, reinterpret_cast<const std::byte*>(row)};
    const Gather<Int> g(record);
    // Infinities, NaN and 3e9 have no int value, and converting them directly would be undefined
    // in C++; the table expects the nearer end for the large ones and element 0 for NaN.
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x;
        int element;
    } cases[] = {{-3.0f, 0}, {12.0f, 9}, {4.8f, 5}, {4.7f, 4}, {2.75f, 3}, {-0.2f, 0}, {-0.3f, 0},
                 {9.9f, 9},  {inf, 9},   {-inf, 0}, {std::nanf(""), 0},   {3e9f, 9}};
    // The results match adding 0.25 and rounding down: 4.8 gives 5.05 and so 5, 4.7 gives 4.95 and
    // so 4, and 2.75 gives exactly 3. At the upper end 9.9 rounds to 10 and is then clamped to 9.
    for (const auto& c : cases) EXPECT_EQ(g(c.x).value(), c.element) << "x = " << c.x;
    // Integer coordinates need no rounding and are only clamped, up to the extreme values of int.
    for (int x : {-3, 0, 9, 12, INT_MIN, INT_MAX}) EXPECT_EQ(g(x).value(), std::clamp(x, 0, 9)) << x;

    // 2-D: 4 columns, 3 rows; each coordinate clamps on its own axis.
    std::int32_t grid[12];
    std::iota(std::begin(grid), std::end(grid), 0);
    // The extents are given as rows, then columns, whereas the accessor takes the column first.
    brt::GatherRecord record2{2, 4, {3, 4}, {0, 0}, {3, 4}, reinterpret_cast<const std::byte*>(grid)};
    const Gather<Int> g2(record2);
    EXPECT_EQ(g2(-1, 1).value(), 4);
    // The column clamps to 3 before the row is added, giving 1 * 4 + 3 = 7. Clamping only the
    // flattened index 13 would give 11.
    EXPECT_EQ(g2(9, 1).value(), 7);
    EXPECT_EQ(g2(2, -5).value(), 2);
    // Column 2.75 rounds to 3 and row 9 clamps to 2, so the element is 2 * 4 + 3 = 11.
    EXPECT_EQ(g2(2.75f, 9.0f).value(), 11);
}

TEST(GatherAddressing, EmptyStreamReadsZero) {
    Stream empty = streams::create_int_stream(1, 0);
    // With zero extents there is no element to clamp to, and the data pointer is null, so the
    // accessor has to return zero without reading memory.
    brt::GatherRecord record{1, 4, {0, 0}, {0, 0}, {0, 0}, nullptr};
    const Gather<Int> g(record);
    EXPECT_EQ(g(0).value(), 0);
    // Two coordinates on a one-dimensional record must end in the same zero result.
    EXPECT_EQ(g(5, 5).value(), 0);
    const Gather<Pixel> p(record);
    // The same record read as pixels through a float coordinate gives a value-initialised pixel,
    // so the zero result does not depend on the element type or the kind of coordinate.
    EXPECT_EQ(p(1.5f), Pixel{});
}

}  // namespace
