// GaussianBlur through the public interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "interface/corvel.h"

namespace {

// Deleter that hands the effect back through ReleaseCorvel instead of delete, so an Effect is
// released on every way out of a test, including an ASSERT that returns early.
struct Release {
    void operator()(ICorvel* p) const { ReleaseCorvel(p); }
};
using Effect = std::unique_ptr<ICorvel, Release>;

// Pixels lie row by row with a border of radius pixels on all four sides. at() counts from the
// buffer's corner and frame() from the picture's, so frame(0, 0) is at(radius, radius). Neither
// checks its range.
struct Padded {
    int width, height, radius;
    std::vector<std::uint32_t> pixels;
    Padded(int w, int h, int r, std::uint32_t fill = 0)
        : width(w), height(h), radius(r), pixels(std::size_t(w + 2 * r) * (h + 2 * r), fill) {}
    int stride() const { return width + 2 * radius; }
    std::uint32_t& at(int x, int y) { return pixels[std::size_t(y) * stride() + x]; }
    // A pixel of the frame proper.
    std::uint32_t& frame(int x, int y) { return at(x + radius, y + radius); }
};

// Copies v into all four bytes, as gray(9) is 0x09090909. v must stay within 0..255, since a
// larger value would carry into the next byte.
std::uint32_t gray(int v) { return std::uint32_t(v) * 0x01010101u; }

// Blurs p in place with a fresh effect. The call passes bare pointers, so the caller must supply 2
// * radius + 1 weights, one column divisor per frame column and one row divisor per frame row.
int blur(Padded& p, const std::vector<int>& weights, const std::vector<int>& columnNorms,
         const std::vector<int>& rowNorms) {
    Effect fx(GetCorvel());
    return fx->GaussianBlur(p.pixels.data(), p.width, p.height, p.radius, weights.data(), columnNorms.data(),
                            rowNorms.data());
}

// One pass, written plainly from the definition.
std::vector<std::uint32_t> reference_pass(const std::vector<std::uint32_t>& in, int w, int h, int r,
                                          const std::vector<int>& weights, const std::vector<int>& norms,
                                          bool horizontal) {
    const int pw = w + 2 * r, ph = h + 2 * r;
    // Pixels outside the frame stay 0 in the result. The vertical pass, fed with the horizontal
    // result, therefore reads zeros above and below the frame whatever the border held at first.
    std::vector<std::uint32_t> out(in.size(), 0);
    for (int y = r; y < h + r; ++y)
        for (int x = r; x < w + r; ++x) {
            std::uint32_t result = 0;
            for (int n = 0; n < 4; ++n) {
                long long sum = 0;
                for (int i = 0; i <= 2 * r; ++i) {
                    int sx = horizontal ? x - r + i : x, sy = horizontal ? y : y - r + i;
                    sum += (long long)weights[i] * ((in[std::size_t(sy) * pw + sx] >> (8 * n)) & 255);
                }
                // Divisors are indexed by frame position, by column in the horizontal pass and by
                // row in the vertical one. They must not be 0 here.
                int d = norms[horizontal ? x - r : y - r];
                // The quotient truncates toward zero and only its low byte is kept, without
                // clamping: 256 becomes 0, and -5 / 2 gives -2, stored as 254.
                result |= std::uint32_t(int(sum / d) & 255) << (8 * n);
            }
            out[std::size_t(y) * pw + x] = result;
        }
    (void)ph;
    return out;
}

// With radius 0 the single weight 9 is divided by 9 in both passes, so each byte v comes back as
// 9v / 9 = v.
TEST(GaussianBlur, RadiusZeroWithMatchingDivisorsKeepsTheFrame) {
    Padded p(5, 3, 0);
    std::mt19937 rng(7);
    for (auto& v : p.pixels) v = rng();
    const auto original = p.pixels;
    EXPECT_EQ(blur(p, {9}, std::vector<int>(5, 9), std::vector<int>(3, 9)), 1);
    EXPECT_EQ(p.pixels, original);
}

// Each pass truncates: the horizontal one turns 255 into 63, 127, 63 (255 / 4 and 510 / 4). The
// vertical one then makes 31, 63, 31 of the 127 and 15, 31, 15 of each 63. Rounding, or one
// division by 16 at the end, would give other numbers.
TEST(GaussianBlur, WhitePixelSpreadsIntoATruncatedThreeByThreePatch) {
    Padded p(5, 5, 1);
    p.frame(2, 2) = gray(255);
    blur(p, {1, 2, 1}, std::vector<int>(5, 4), std::vector<int>(5, 4));
    const int expected[5][5] = {{0, 0, 0, 0, 0},
                                {0, 15, 31, 15, 0},
                                {0, 31, 63, 31, 0},
                                {0, 15, 31, 15, 0},
                                {0, 0, 0, 0, 0}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(p.frame(x, y), gray(expected[y][x])) << x << "," << y;
}

TEST(GaussianBlur, BorderIsZeroedAndQuotientsKeepTheLowByte) {
    // A border of 255 is read by the horizontal pass and cleared afterwards.
    Padded p(4, 3, 2, gray(255));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) p.frame(x, y) = gray(1);
    // Weights summing to 256 with divisor 1: an all-ones window gives 256, stored as 0.
    blur(p, {0, 0, 256, 0, 0}, std::vector<int>(4, 1), std::vector<int>(3, 1));
    for (int y = 0; y < p.height + 4; ++y)
        for (int x = 0; x < p.stride(); ++x) {
            // Only picks the label of the failure message; 0 is expected on both sides. The 4 x 3
            // frame covers x 2..5 and y 2..4 of the padded buffer.
            bool border = x < 2 || y < 2 || x >= 6 || y >= 5;
            EXPECT_EQ(p.at(x, y), 0u) << (border ? "border " : "frame ") << x << "," << y;
        }
}

// Column 0 has divisor 0, so its horizontal results are 0 and the vertical pass can only sum zeros
// there. Column 1 gives 600 / 3 = 200 in both passes, which shows that the zero stays in its own
// column.
TEST(GaussianBlur, ZeroDivisorGivesZero) {
    Padded p(3, 3, 1, gray(200));
    blur(p, {1, 1, 1}, {0, 3, 3}, {3, 3, 3});
    EXPECT_EQ(p.frame(0, 1), 0u);
    EXPECT_NE(p.frame(1, 1), 0u);
}

TEST(GaussianBlur, MatchesThePlainDefinitionOnRandomFrames) {
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 12; ++trial) {
        // Widths from 1 and radii up to 5 include frames narrower than the kernel. The fixed seed
        // repeats the same trials on each run.
        const int w = 1 + rng() % 40, h = 1 + rng() % 30, r = rng() % 6;
        Padded p(w, h, r);
        for (auto& v : p.pixels) v = rng();
        std::vector<int> weights(2 * r + 1), columns(w), rows(h);
        for (auto& v : weights) v = int(rng() % 2000) - 500;
        for (auto& v : columns) v = 1 + int(rng() % 3000);
        // Negative row divisors and partly negative weights exercise truncation toward zero and
        // the low byte of negative quotients.
        for (auto& v : rows) v = -1 - int(rng() % 3000);
        // The expectation has to be computed before blur overwrites p. Horizontal comes first,
        // because each pass truncates and masks and the order can change the result.
        auto expected = reference_pass(p.pixels, w, h, r, weights, columns, true);
        expected = reference_pass(expected, w, h, r, weights, rows, false);
        blur(p, weights, columns, rows);
        ASSERT_EQ(p.pixels, expected) << "trial " << trial << ": " << w << "x" << h << " radius " << r;
    }
}

TEST(GaussianBlur, UnusableArgumentsLeaveTheBufferAlone) {
    Effect fx(GetCorvel());
    // 64 words are exactly the 8 x 8 padded buffer of a 6 x 6 frame with radius 1. Refused calls
    // are expected to return 1 as well, so only the unchanged contents show that nothing was done.
    std::vector<std::uint32_t> buffer(64, 0xDEADBEEF);
    const int weights[3] = {1, 2, 1}, norms[8] = {4, 4, 4, 4, 4, 4, 4, 4};
    const struct {
        const char* what;
        std::uint32_t* buffer;
        int width, height;
        const int *weights, *columns, *rows;
    } cases[] = {
        {"null buffer", nullptr, 6, 6, weights, norms, norms},
        {"null weights", buffer.data(), 6, 6, nullptr, norms, norms},
        {"null column divisors", buffer.data(), 6, 6, weights, nullptr, norms},
        {"null row divisors", buffer.data(), 6, 6, weights, norms, nullptr},
        {"zero width", buffer.data(), 0, 6, weights, norms, norms},
        {"negative height", buffer.data(), 6, -2, weights, norms, norms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fx->GaussianBlur(c.buffer, c.width, c.height, 1, c.weights, c.columns, c.rows), 1) << c.what;
        EXPECT_EQ(buffer, std::vector<std::uint32_t>(64, 0xDEADBEEF)) << c.what;
    }
}

TEST(GaussianBlur, RadiiOutsideTheContractStayInsideTheBuffer) {
    // A negative radius shrinks every stream; a huge one wraps the padded size
    // below zero. Either way nothing outside the buffers is touched.
    Effect fx(GetCorvel());
    const int weights[1] = {1}, norms[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // In wrapping 32-bit arithmetic the padded side 8 + 2 * radius is 6 for -1 and negative for
    // 1073741824, but 8 for INT_MIN and 6 for INT_MAX. The last two look like plausible sizes, so
    // testing the sum alone would not catch them.
    for (int radius : {-1, -3, -100, INT_MIN, 1073741824, INT_MAX}) {
        std::vector<std::uint32_t> buffer(64, gray(9));
        EXPECT_EQ(fx->GaussianBlur(buffer.data(), 8, 8, radius, weights, norms, norms), 1) << radius;
    }
}

}  // namespace
