// Test-side references for the geometric effects: frames, and bilinear
// interpolation in double precision at a source point given in pixels.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "interface/corvel.h"

namespace sampling {

struct Release {
    void operator()(ICorvel* p) const { ReleaseCorvel(p); }
};
using Effect = std::unique_ptr<ICorvel, Release>;

inline std::uint32_t pack(int c0, int c1, int c2, int c3 = 0) {
    return std::uint32_t(c0 & 255) | std::uint32_t(c1 & 255) << 8 | std::uint32_t(c2 & 255) << 16 |
           std::uint32_t(c3 & 255) << 24;
}
inline int channel(std::uint32_t p, int c) { return int(p >> (8 * c)) & 255; }

struct Frame {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Frame(int w, int h, std::uint32_t fill = 0) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    std::uint32_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// A frame whose channels change smoothly but at different rates, and whose
// channel 3 marks each pixel.
inline Frame pattern(int w, int h) {
    Frame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.at(x, y) = pack(x + y / 4, y + 3, (x * 3 + y * 5) / 8, x + y * 7);
    return f;
}

// Channel c interpolated at (sx, sy), neighbours past the last column or row
// replaced by the pixel itself.
inline double bilinear(const Frame& f, double sx, double sy, int c) {
    const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
    const double fx = sx - ix, fy = sy - iy;
    const int nx = ix + 1 < f.width ? ix + 1 : ix, ny = iy + 1 < f.height ? iy + 1 : iy;
    const double top = channel(f.at(ix, iy), c) * (1 - fx) + channel(f.at(nx, iy), c) * fx;
    const double bottom = channel(f.at(ix, ny), c) * (1 - fx) + channel(f.at(nx, ny), c) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Fixed-point truncation loses at most one unit per stage.
inline void expect_sampled_at(const Frame& in, std::uint32_t out, double sx, double sy) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(channel(out, c), bilinear(in, sx, sy, c), 1.5) << "channel " << c;
}

// Runs a call that must end; a hang fails the whole test program rather than
// stalling it. The limit leaves room for an emulated build on a busy machine:
// these calls take well under a second.
template <class Call>
void run_bounded(Call call, std::chrono::seconds limit = std::chrono::seconds(90)) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    // A timed wait may come back before its time: the clock decides, and the
    // message says how long was waited.
    const auto start = std::chrono::steady_clock::now();
    while (finished.wait_until(start + limit) != std::future_status::ready) {
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        if (waited < limit) continue;
        std::fprintf(stderr, "an effect call did not end within %lld s (%.1f s waited)\n", (long long)limit.count(),
                     waited.count());
        std::_Exit(1);
    }
}

}  // namespace sampling
