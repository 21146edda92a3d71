// Delivered streams: the launch that writes a stream last writes it straight
// into the host memory it is meant for. Every other stream borrowing that
// memory keeps what it held, the kernel sees its output's content where it
// reads it, the write afterwards gives what a copy would have, and a launch
// that fails before its tasks start leaves the memory as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/kernel.h"
#include "runtime/runtime_control.h"
#include "streams/streams.h"
#include "tests/device_support.h"
#include "tests/frame_support.h"
#include "tests/host/effect_calls.h"
#include "tests/test_kernels.h"

namespace {

using namespace corvel;
using namespace corvel::kernels;
using corvel::testing::TestKernel;
using streams::Stream;
using Values = std::vector<std::uint32_t>;

// Frames of more elements than one task takes, so launches are split.
constexpr int kW = 512, kH = 300;
constexpr std::size_t kN = std::size_t(kW) * kH;

Values random_values(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Values v(n);
    for (auto& e : v) e = rng();
    return v;
}

Values contents(const Stream& s) {
    Values v(s.getImplObject()->elementCount());
    s.write(v.data());
    return v;
}

const std::byte* storage_of(const Stream& s) { return s.getImplObject()->hostElements(); }
const std::byte* bytes_of(const std::uint32_t* p) { return reinterpret_cast<const std::byte*>(p); }

// Reads the element up and to the left: a walk that wrote its output over
// its input would read what it wrote one row and one element before.
void from_up_left(Position at, Gather<Int> in, Int& out) { out = in(at.x - 1, at.y - 1) * 3 + 1; }
Values up_left_of(const Values& in, int w, int h) {
    Values out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[std::size_t(y) * w + x] = in[std::size_t(std::max(y - 1, 0)) * w + std::max(x - 1, 0)] * 3u + 1u;
    return out;
}

// A kernel without a descriptor may read its output: its content must be there.
void add_into(const Int& in, Int& out) { out += in; }
void add_into_both(const Int& in, Int& first, Int& second) {
    first += in;
    second += in * 2;
}

// One whose image sets its output without reading it: the output's content
// may be anything.
const char* const kPlusOneImage =
    "il_ps_2_0\ndcl_literal l0, 0x1, 0x0, 0x0, 0x0\ndcl_output o0, int\ndcl_resource r0, 2d, int\n"
    "dcl_temps 1\nload t0, r0\niadd t0, t0, l0.x\nmov o0.x, t0\nend\n";
void plus_one(const Int& in, Int& out) { out = in + 1; }
const corvel::testing::ImageKernel& plus_one_kernel() {
    static const corvel::testing::ImageKernel kernel("S O", kPlusOneImage, kPlusOneImage,
                                                     cpu_body<&plus_one, Codes("S O")>);
    return kernel;
}

template <class K>
void launch(K& k, const char* codes, std::initializer_list<const Stream*> streams) {
    brook::Kernel kernel(k.table, brook::KERNEL_MAP);
    auto s = streams.begin();
    for (const char* c = codes; *c != '\0'; ++c) {
        if (*c == ' ') continue;
        brook::StreamImpl* impl = (*s++)->getImplObject();
        if (*c == 'S') kernel.PushStream(impl);
        if (*c == 'G') kernel.PushGatherStream(impl);
        if (*c == 'O') kernel.PushOutput(impl);
    }
    corvel::testing::run(kernel);
}
void launch_up_left(const Stream& in, const Stream& out) {
    TestKernel<&from_up_left, Codes("G O")> k;
    launch(k, "G O", {&in, &out});
}
void launch_add_into(const Stream& in, const Stream& out) {
    TestKernel<&add_into, Codes("S O")> k;
    launch(k, "S O", {&in, &out});
}
void launch_plus_one(const Stream& in, const Stream& out) {
    plus_one_kernel().run({corvel::testing::stream_argument(in), corvel::testing::stream_argument(out)});
}

Stream int_stream() { return streams::create_int_stream(2, kW, kH); }
Stream stream_read_from(const std::uint32_t* host) {
    Stream s = int_stream();
    s.read(host);
    return s;
}
// A stream whose own storage holds `values`.
Stream stream_owning(const Values& values) {
    Stream s = int_stream();
    std::memcpy(s.getImplObject()->hostElementsForWriting(), values.data(), values.size() * 4);
    return s;
}

// The launch's input borrows memory that its delivered output is written
// into, wholly or in part, or another stream does; the output is what
// separate memory gives, and every borrower keeps what it read.
TEST(DeliveredStreams, BorrowersOfTheMemoryKeepWhatTheyRead) {
    const Values original = random_values(kN, 1);
    const Values expected = up_left_of(original, kW, kH);
    const struct {
        const char* what;
        std::ptrdiff_t inputAt;      // element of the host buffer the input is read from
        std::ptrdiff_t bystanderAt;  // and another stream, not in the launch
    } cases[] = {
        {"input read from the delivered memory (in place)", 0, -1},
        {"input over the second half of it", std::ptrdiff_t(kN / 2), -1},
        {"input over its first part", -std::ptrdiff_t(kN / 3), -1},
        {"input one element on", 1, -1},
        {"another stream over it, input elsewhere", -std::ptrdiff_t(kN), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // kN elements either side of the delivered ones, which begin at kN.
        Values host(3 * kN);
        std::uint32_t* const delivered = host.data() + kN;
        std::copy(original.begin(), original.end(), delivered + c.inputAt);
        const Values bystanderRead(delivered + c.bystanderAt, delivered + c.bystanderAt + kN);
        Stream bystander = stream_read_from(delivered + c.bystanderAt);
        Stream in = stream_read_from(delivered + c.inputAt);
        Stream out = int_stream();
        out.deliver_to(delivered);
        launch_up_left(in, out);

        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), delivered)) << "delivered before the write";
        EXPECT_EQ(storage_of(out), bytes_of(delivered));
        const long taken = brt::testing::storageTaken();
        out.write(delivered);
        EXPECT_EQ(brt::testing::storageTaken(), taken) << "the write made a copy";
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), delivered));
        EXPECT_EQ(contents(in), original);
        EXPECT_EQ(contents(bystander), bystanderRead);
    }
}

// A kernel that may read its output sees the output's content, wherever
// that lives; one that sets every element ignores it.
TEST(DeliveredStreams, AKernelThatReadsItsOutputFindsItsContentThere) {
    const Values in = random_values(kN, 2), content = random_values(kN, 3), garbage = random_values(kN, 4);
    Values sum(kN), plusOne(kN);
    for (std::size_t i = 0; i < kN; ++i) {
        sum[i] = content[i] + in[i];
        plusOne[i] = in[i] + 1;
    }
    enum class Output { New, Owning, ReadFromTheMemory, ReadFromOtherMemory, ReadFromOverlappingMemory };
    const struct {
        const char* what;
        Output output;
        bool overwrites;
        const Values& expected;
    } cases[] = {
        {"a new stream, all zeros", Output::New, false, in},
        {"a stream with storage of its own", Output::Owning, false, sum},
        {"a stream read from the delivered memory", Output::ReadFromTheMemory, false, sum},
        {"a stream read from other memory", Output::ReadFromOtherMemory, false, sum},
        {"a stream read from memory half over it", Output::ReadFromOverlappingMemory, false, sum},
        {"a stream with storage of its own, overwritten", Output::Owning, true, plusOne},
        {"a stream read from other memory, overwritten", Output::ReadFromOtherMemory, true, plusOne},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Values host(3 * kN);
        std::uint32_t* const delivered = host.data() + kN;
        std::copy(garbage.begin(), garbage.end(), delivered);
        std::uint32_t* readAt = nullptr;
        if (c.output == Output::ReadFromTheMemory) readAt = delivered;
        if (c.output == Output::ReadFromOtherMemory) readAt = host.data() + 2 * kN;
        if (c.output == Output::ReadFromOverlappingMemory) readAt = delivered + kN / 2;
        if (readAt != nullptr) std::copy(content.begin(), content.end(), readAt);
        Stream input = stream_owning(in);
        Stream out = c.output == Output::Owning ? stream_owning(content) : int_stream();
        if (readAt != nullptr) out.read(readAt);

        out.deliver_to(delivered);
        if (c.overwrites) {
            launch_plus_one(input, out);
        } else {
            launch_add_into(input, out);
        }
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), delivered)) << "delivered before the write";
        EXPECT_EQ(contents(out), c.expected);
        if (c.output == Output::ReadFromOtherMemory) {
            EXPECT_TRUE(std::equal(content.begin(), content.end(), readAt)) << "the memory read from";
        }
    }
}

// Where a launch cannot deliver, the memory is untouched until the write,
// which gives the result.
TEST(DeliveredStreams, ALaunchThatCannotDeliverLeavesTheMemoryToTheWrite) {
    const Values in = random_values(kN, 5), garbage = random_values(kN + 1, 6);
    const Values expected = up_left_of(in, kW, kH);
    const struct {
        const char* what;
        std::size_t byteOffset;  // of the delivered memory in its buffer
        bool readBetween;        // the stream is read after the request
    } cases[] = {
        {"memory one byte past a multiple of 4", 1, false},
        {"memory three bytes past", 3, false},
        {"a read after the request", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Values buffer = garbage;
        std::byte* const at = reinterpret_cast<std::byte*>(buffer.data()) + c.byteOffset;
        const Values before = buffer;
        Stream input = stream_owning(in);
        Stream out = int_stream();
        out.deliver_to(at);
        if (c.readBetween) out.read(garbage.data());
        launch_up_left(input, out);
        EXPECT_EQ(buffer, before) << "written by the launch";
        out.write(at);
        EXPECT_EQ(std::memcmp(at, expected.data(), kN * 4), 0);
    }
}

// The request is the next launch's: one that writes the stream again after
// a delivery writes its own storage, and the memory keeps the delivered
// elements until the write. A destroyed stream leaves the memory alone.
TEST(DeliveredStreams, ALaterLaunchWritesStorageOfTheStreamsOwn) {
    const Values in = random_values(kN, 7);
    Values twice(kN), once = up_left_of(in, kW, kH);
    for (std::size_t i = 0; i < kN; ++i) twice[i] = once[i] + in[i];
    Values host(kN);
    Stream input = stream_owning(in);
    {
        Stream out = int_stream();
        out.deliver_to(host.data());
        launch_up_left(input, out);
        launch_add_into(input, out);
        EXPECT_EQ(host, once);
        EXPECT_NE(storage_of(out), bytes_of(host.data()));
        Values elsewhere(kN);
        out.write(elsewhere.data());
        EXPECT_EQ(elsewhere, twice);
        out.write(host.data());
        EXPECT_EQ(host, twice);

        Stream again = int_stream();
        again.deliver_to(host.data());
        launch_up_left(input, again);
        EXPECT_EQ(host, once);
    }
    // Had the memory gone to the pool, a new stream's kernel would write it.
    const Values kept = host;
    Stream fresh = int_stream();
    launch_plus_one(input, fresh);
    EXPECT_EQ(host, kept);
}

// Two outputs of one launch: each is delivered; where their memory
// overlaps, only the first is, and so is a second output shorter than the
// launch's domain; the writes in turn give what copies give.
TEST(DeliveredStreams, TwoOutputsOfOneLaunch) {
    const Values in = random_values(kN, 8);
    const struct {
        const char* what;
        std::size_t secondAt, secondRows;
        bool secondDelivered;
    } cases[] = {
        {"apart", kN, kH, true},
        {"overlapping", kN / 2, kH, false},
        {"the second shorter", kN, kH / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t secondCount = c.secondRows * kW;
        Values host(2 * kN);
        Stream input = stream_owning(in), a = int_stream(), b = streams::create_int_stream(2, kW, int(c.secondRows));
        a.deliver_to(host.data());
        b.deliver_to(host.data() + c.secondAt);
        TestKernel<&add_into_both, Codes("S O O")> k;
        launch(k, "S O O", {&input, &a, &b});
        EXPECT_TRUE(std::equal(in.begin(), in.end(), host.begin())) << "first, before the writes";
        EXPECT_EQ(storage_of(b) == bytes_of(host.data() + c.secondAt), c.secondDelivered);
        a.write(host.data());
        b.write(host.data() + c.secondAt);
        Values expected(2 * kN);
        std::copy(in.begin(), in.end(), expected.begin());
        for (std::size_t i = 0; i < secondCount; ++i) expected[c.secondAt + i] = in[i] * 2;
        EXPECT_EQ(host, expected);
    }
}

// A launch that fails leaves the delivered memory as it was: one made to
// fail in its CPU body, and one whose storage cannot be had at any point
// before its tasks start (the input's copy of its own, the output's content,
// a second output's zeros).
TEST(DeliveredStreams, AFailedLaunchLeavesTheMemoryUnwritten) {
    const Values in = random_values(kN, 9), other = random_values(kN, 10);
    Values host = random_values(kN, 11);
    const Values before = host;
    struct Launches {
        Stream input, out, second;
    };
    const auto prepare = [&] {
        Launches l{stream_read_from(host.data()), stream_read_from(other.data()), int_stream()};
        l.out.deliver_to(host.data());
        return l;
    };
    const auto run = [](Launches& l) {
        TestKernel<&add_into_both, Codes("S O O")> k;
        launch(k, "S O O", {&l.input, &l.out, &l.second});
    };
    {
        Launches l = prepare();
        const long taken = brt::testing::storageTaken();
        run(l);
        ASSERT_GE(brt::testing::storageTaken() - taken, 2) << "the launch takes storage";
        ASSERT_NE(host, before) << "the launch delivers";
        host = before;
    }
    {
        SCOPED_TRACE("failing in its body");
        Launches l = prepare();
        brt::testing::failLaunch(1);
        EXPECT_THROW(run(l), std::runtime_error);
        brt::testing::failLaunch(0);
        EXPECT_EQ(host, before);
    }
    for (long n = 1;; ++n) {
        SCOPED_TRACE("failing storage " + std::to_string(n));
        Launches l = prepare();
        brt::testing::failStorage(n);
        bool failed = false;
        try {
            run(l);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        brt::testing::failStorage(0);
        if (!failed) break;
        EXPECT_EQ(host, before);
        EXPECT_EQ(contents(l.input), before) << "the input";
    }
}

// Every effect, each layout, with each storage it takes made to fail: the
// call returns 0, writes none of its outputs, and the next gives the bytes
// of an undisturbed call. (A delivered RGB chain of a single launch, read
// and written in place of storage, may take none.)
TEST(DeliveredStreams, EveryEffectFailingAtAnyStorageLeavesItsOutputsUnwritten) {
    using namespace corvel::host;
    const Image rgb{corvel::testing::random_frame(180, 190, 20261225), 180, 190};
    const Image yuv = yuv_image(rgb);
    ICorvel* fx = GetCorvel();
    std::set<std::pair<std::string, bool>> seen;
    for (const EffectCall& call : documented_calls()) {
        if (!seen.insert({call.name.substr(0, call.name.find(' ')), call.rgb}).second) continue;
        const Image& in = call.rgb ? rgb : yuv;
        const long before = brt::testing::storageTaken();
        const Outcome expected = call.run(*fx, in);
        const long count = brt::testing::storageTaken() - before;
        ASSERT_EQ(expected.status, 1) << call.name;
        for (long n = 1; n <= count; ++n) {
            const std::string where = call.name + ", failing storage " + std::to_string(n);
            brt::testing::failStorage(n);
            const Outcome failed = call.run(*fx, in);
            brt::testing::failStorage(0);
            EXPECT_EQ(failed.status, 0) << where;
            EXPECT_TRUE(failed.outputs == failed.given) << where << ": a failed call wrote its outputs";
            EXPECT_TRUE(call.run(*fx, in) == expected) << where << ": the next call differs";
        }
    }
    ReleaseCorvel(fx);
}

// Streams on the OpenCL device are not delivered: the write reads the
// result back, as without a request.
using DeliveredStreamsOnTheDevice = corvel::testing::OnOpenClDevice;
TEST_F(DeliveredStreamsOnTheDevice, TheWriteReadsTheResultBack) {
    const Values in = random_values(kN, 12);
    Values expected(kN), host(kN, 0x5A5A5A5Au);
    for (std::size_t i = 0; i < kN; ++i) expected[i] = in[i] + 1;
    const Values before = host;
    Stream input = stream_read_from(in.data()), out = int_stream();
    brt::resetDeviceTimes();
    out.deliver_to(host.data());
    launch_plus_one(input, out);
    EXPECT_EQ(host, before);
    out.write(host.data());
    EXPECT_EQ(host, expected);
    EXPECT_EQ(brt::deviceTimes().downloads, 1u);
}

}  // namespace
