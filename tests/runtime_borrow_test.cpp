// Streams read from host memory on the CPU borrow it instead of copying it:
// a write into host memory must first give every stream that borrows any of
// it a copy of its own, so in-place calls and overlapping buffers give what
// separate buffers give; and host frames at any address work.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "interface/corvel.h"
#include "runtime/runtime_control.h"
#include "streams/streams.h"

namespace {

using namespace corvel;
using streams::Stream;
using Frame = std::vector<unsigned int>;

Frame random_frame(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Frame f(n);
    for (auto& p : f) p = rng();
    return f;
}

std::vector<std::int32_t> contents(const Stream& s) {
    std::vector<std::int32_t> v(s.getImplObject()->elementCount());
    s.write(v.data());
    return v;
}

// A write into host memory that a stream borrows, wholly or in part, leaves
// the stream's elements as they were read; the written memory holds the
// writer's elements.
TEST(BorrowedStreams, WriteIntoBorrowedMemoryLeavesTheBorrowerUnchanged) {
    const int n = 1 << 19;  // large enough for copies split over the workers
    const struct {
        const char* what;
        int writeAt;  // element of the host buffer where the written stream starts
        bool writerIsBorrower;
    } cases[] = {
        {"another stream over the whole of it", 0, false},
        {"another stream over its second half", n / 2, false},
        {"another stream over its first part", -n / 3, false},
        {"another stream just past its end", n, false},
        {"itself, shifted by one element", 1, true},
        {"itself, over its own memory", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The host buffer: n elements before and after the borrowed ones.
        std::vector<std::int32_t> host(3 * std::size_t(n));
        for (std::size_t i = 0; i < host.size(); ++i) host[i] = std::int32_t(i);
        const std::vector<std::int32_t> original(host.begin() + n, host.begin() + 2 * n);
        Stream borrower = streams::create_int_stream(1, n);
        borrower.read(host.data() + n);

        std::vector<std::int32_t> written = original;
        if (c.writerIsBorrower) {
            borrower.write(host.data() + n + c.writeAt);
        } else {
            Stream writer = streams::create_int_stream(1, n);
            for (auto& v : written) v = -v - 7;
            writer.read(written.data());
            writer.write(host.data() + n + c.writeAt);
        }
        EXPECT_EQ(contents(borrower), original);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), host.begin() + n + c.writeAt));
    }
}

// Calls whose source and destination may be one buffer, as (name, call on
// src and the outputs). PencilSketch2 writes three layers; src is each in turn.
struct InPlaceCall {
    std::string name;
    int outputs;
    std::function<int(ICorvel&, const unsigned int*, unsigned int* const*, int, int)> run;
};

std::vector<InPlaceCall> in_place_calls() {
    std::vector<InPlaceCall> calls;
    for (bool rgb : {true, false}) {
        const std::string layout = rgb ? " RGB" : " YUV";
        calls.push_back({"Glow" + layout, 1, [rgb](ICorvel& fx, const unsigned int* src, unsigned int* const* out, int w, int h) {
                             return fx.Glow(src, out[0], w, h, 5, 0.7f, rgb ? 1 : 0);
                         }});
        calls.push_back({"Dreamy" + layout, 1, [rgb](ICorvel& fx, const unsigned int* src, unsigned int* const* out, int w, int h) {
                             return fx.Dreamy(src, out[0], w, h, 4, 10, h - 10, w - 20, 20, rgb, 1, 0.3f, false);
                         }});
        calls.push_back({"Kaleidoscope" + layout, 1,
                         [rgb](ICorvel& fx, const unsigned int* src, unsigned int* const* out, int w, int h) {
                             return fx.Kaleidoscope(src, out[0], w, h, 0.3f, 6, w / 2, h / 3, rgb);
                         }});
    }
    for (int layer = 0; layer < 3; ++layer)
        calls.push_back({"PencilSketch2, src as layer " + std::to_string(layer), 3,
                         [](ICorvel& fx, const unsigned int* src, unsigned int* const* out, int w, int h) {
                             return fx.PencilSketch2(src, out[0], w, h, 0, 40, 200, out[1], out[2]);
                         }});
    return calls;
}

TEST(BorrowedStreams, InPlaceCallsGiveTheResultOfSeparateBuffers) {
    ICorvel* fx = GetCorvel();
    ASSERT_NE(fx, nullptr);
    const int w = 301, h = 203;
    const std::size_t n = std::size_t(w) * h;
    const Frame source = random_frame(n, 17);
    int layerOfSource = 0;
    for (const InPlaceCall& call : in_place_calls()) {
        SCOPED_TRACE(call.name);
        std::vector<Frame> expected(3, Frame(n, 0x5A5A5A5Au)), actual = expected;
        unsigned int* expectedOut[3] = {expected[0].data(), expected[1].data(), expected[2].data()};
        ASSERT_EQ(call.run(*fx, source.data(), expectedOut, w, h), 1);

        const int shared = call.outputs == 1 ? 0 : layerOfSource++;
        actual[shared] = source;
        unsigned int* actualOut[3] = {actual[0].data(), actual[1].data(), actual[2].data()};
        ASSERT_EQ(call.run(*fx, actual[shared].data(), actualOut, w, h), 1);
        for (int k = 0; k < call.outputs; ++k) EXPECT_EQ(actual[k], expected[k]) << "output " << k;
    }
    ReleaseCorvel(fx);
}

// Frames at addresses that are no multiple of 4 give the same bytes.
TEST(BorrowedStreams, UnalignedFramesGiveTheResultOfAlignedOnes) {
    ICorvel* fx = GetCorvel();
    ASSERT_NE(fx, nullptr);
    const int w = 257, h = 130;
    const std::size_t n = std::size_t(w) * h, bytes = n * 4;
    const Frame source = random_frame(n, 23);
    for (const InPlaceCall& call : in_place_calls()) {
        SCOPED_TRACE(call.name);
        std::vector<Frame> expected(3, Frame(n, 0));
        unsigned int* expectedOut[3] = {expected[0].data(), expected[1].data(), expected[2].data()};
        ASSERT_EQ(call.run(*fx, source.data(), expectedOut, w, h), 1);

        // Source at byte 1, outputs at bytes 3 of their buffers.
        std::vector<unsigned char> src(bytes + 4), out[3];
        std::memcpy(src.data() + 1, source.data(), bytes);
        unsigned int* actualOut[3];
        for (int k = 0; k < 3; ++k) {
            out[k].assign(bytes + 4, 0);
            actualOut[k] = reinterpret_cast<unsigned int*>(out[k].data() + 3);
        }
        ASSERT_EQ(call.run(*fx, reinterpret_cast<const unsigned int*>(src.data() + 1), actualOut, w, h), 1);
        for (int k = 0; k < call.outputs; ++k)
            EXPECT_EQ(std::memcmp(out[k].data() + 3, expected[k].data(), bytes), 0) << "output " << k;
    }
    ReleaseCorvel(fx);
}

}  // namespace
