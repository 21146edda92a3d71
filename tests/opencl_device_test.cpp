// The OpenCL device running hand-written pass images: reads and their
// addressing, control flow, output registers, positions, reductions, the
// choice of technique, and what happens when a pass cannot run.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "interface/corvel.h"
#include "device_support.h"
#include "kernels/element_types.h"

namespace {

using namespace corvel;
using namespace corvel::testing;
using streams::Stream;
using u32 = std::uint32_t;

// The tests build kernels from pass images written as text, bind streams to them in the order
// given by one-letter argument codes, run them, and compare the words read back with values worked
// out on the host. An ImageKernel takes one image per technique, and many tests pass the same text
// twice so that the result does not depend on which is picked. Tests that need a certain technique
// or device set it through brt before they run the kernel. The last groups go through GetCorvel
// instead, where a failure shows as status 0 and a line on stderr rather than an exception.
// Element data travels as 32-bit words, so floats and signed values are converted by bit pattern
// on the way in and out.
u32 B(float f) { return std::bit_cast<u32>(f); }
u32 U(int v) { return static_cast<u32>(v); }

// Gathers, float gathers, fetches and extents, on 2-D, 1-D, four-channel and
// empty streams, at coordinates inside, outside and at the rounding edge.
TEST_F(OnOpenClDevice, ReadsClampTheirCoordinatesToTheStream) {
    // The domain streams r4 to r7 supply one coordinate pair per element, and each output records
    // one kind of read. Output o5 packs the extents into decimal places: 5 * 1000 + 3 * 100 + 7 *
    // 10 + 1 = 5371, and the gather from the empty r3 must then add 0.
    const std::string image = R"(il_ps_2_0
dcl_literal l0, 0x000003e8, 0x00000064, 0x0000000a, 0x00000000 ; 1000 100 10
dcl_output o0, int
dcl_output o1, int
dcl_output o2, int
dcl_output o3, int
dcl_output o4, uchar4
dcl_output o5, int
dcl_resource r0, 2d, int
dcl_resource r1, 1d, int
dcl_resource r2, 2d, uchar4
dcl_resource r3, 2d, int
dcl_resource r4, 1d, int
dcl_resource r5, 1d, int
dcl_resource r6, 1d, float
dcl_resource r7, 1d, float
dcl_temps 8
load t0, r4
load t1, r5
load t2, r6
load t3, r7
gather o0.x, r0, t0, t1
gatherf o1.x, r0, t2, t3
fetch o2.x, r0, t0
gather o3.x, r1, t0
gather o4.x, o4.y, o4.z, o4.w, r2, t0, t1
resinfo t4, t5, r0
resinfo t6, t7, r1
imul t4, t4, l0.x
imul t5, t5, l0.y
imul t6, t6, l0.z
iadd t4, t4, t5
iadd t4, t4, t6
iadd t4, t4, t7
gather t5, r3, t0, t1
iadd o5.x, t4, t5
end
)";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<int> ints = {-3, -1, 0, 1, 4, 5, 6, 12, 100, INT32_MIN, INT32_MAX};
    // The values sit on both sides of the quarter: 2.75 gives index 3 but 2.7 gives 2, and 4.75
    // passes the last column of a width of 5 while 4.74 does not.
    const std::vector<float> floats = {2.75f, 2.7f, -0.3f, -0.25f, 0.74f, 4.75f, 4.74f, nan, inf, -inf, 1e20f, -1e20f};
    std::vector<u32> xi, yi, xf, yf;
    // There are 11 * 12 = 132 samples. The x index moves fastest and y steps once per full round
    // of x, so each integer pair occurs at least once; the second modulo wraps y for the last 11
    // samples.
    for (std::size_t n = 0; n < ints.size() * floats.size(); ++n) {
        xi.push_back(U(ints[n % ints.size()]));
        yi.push_back(U(ints[(n / ints.size()) % ints.size()]));
        xf.push_back(B(floats[n % floats.size()]));
        yf.push_back(B(floats[(n / floats.size()) % floats.size()]));
    }
    const int n = static_cast<int>(xi.size());
    std::vector<u32> grid(5 * 3), row(7), pixels(4 * 2);
    // Each element gets a different value, 1, 8, 15 and so on, so a read from a wrong address
    // cannot match by chance.
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<u32>(i * 7 + 1);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<u32>(100 + i);
    // The four bytes of each word differ and the largest factor is 8, so no byte carries into the
    // next. A swapped channel or a wrong pixel therefore changes the word.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x01020304u * static_cast<u32>(i + 1);
    // r3 has no columns, so no coordinate lies inside it; the gather from it must yield 0 instead
    // of clamping to an element.
    Stream r0 = int_stream_of(grid, 5, 3), r1 = int_stream_of(row, 7), r3 = int_stream_of({}, 0, 3);
    Stream r2 = streams::create_image_stream(4, 2);
    r2.read(pixels.data());
    Stream r4 = int_stream_of(xi, n), r5 = int_stream_of(yi, n);
    Stream r6 = streams::create_float_stream(n), r7 = streams::create_float_stream(n);
    r6.read(xf.data());
    r7.read(yf.data());
    // The types follow the dcl_output lines: o4 is uchar4 and needs an image stream, made n x 1 so
    // that it has as many elements as the 1-D integer streams beside it.
    Stream o[6] = {streams::create_int_stream(1, n), streams::create_int_stream(1, n), streams::create_int_stream(1, n),
                   streams::create_int_stream(1, n), streams::create_image_stream(n, 1), streams::create_int_stream(1, n)};
    ImageKernel kernel("G G G G S S S S O O O O O O", image, image);
    std::vector<KernelArgument> arguments;
    // The order has to follow the code string: four gathered streams r0 to r3, four domain streams
    // r4 to r7, then the six outputs.
    for (Stream* s : {&r0, &r1, &r2, &r3, &r4, &r5, &r6, &r7, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]})
        arguments.push_back(stream_argument(*s));
    kernel.run(arguments);

    std::vector<std::vector<u32>> out;
    for (const Stream& s : o) out.push_back(contents_of(s));
    // Clamped to [0, extent - 1]; a float coordinate rounds down at a quarter
    // and NaN reads index 0.
    auto clamp = [](int c, int extent) { return c < 0 ? 0 : c >= extent ? extent - 1 : c; };
    auto clampf = [](float c, int extent) {
        const float v = std::floor(c + 0.25f);
        // The negated test sends NaN to 0 along with the negatives, since every ordered comparison
        // with NaN is false. The upper bound is tested while v is still a float, because
        // converting infinity or 1e20 to int is undefined.
        return !(v >= 0.0f) ? 0 : v >= float(extent - 1) ? extent - 1 : static_cast<int>(v);
    };
    for (int i = 0; i < n; ++i) {
        // The words go back to signed int first; left unsigned, -3 would look like a huge
        // coordinate and clamp to the far edge instead of 0.
        const int x = static_cast<int>(xi[i]), y = static_cast<int>(yi[i]);
        const float fx = std::bit_cast<float>(xf[i]), fy = std::bit_cast<float>(yf[i]);
        EXPECT_EQ(out[0][i], grid[clamp(y, 3) * 5 + clamp(x, 5)]) << "gather at " << x << ", " << y;
        EXPECT_EQ(out[1][i], grid[clampf(fy, 3) * 5 + clampf(fx, 5)]) << "gatherf at " << fx << ", " << fy;
        // A fetch takes one linear index over all 15 elements, row after row, so index 6 is column
        // 1 of row 1 and reads 6 * 7 + 1 = 43.
        EXPECT_EQ(out[2][i], grid[clamp(x, 15)]) << "fetch at " << x;
        EXPECT_EQ(out[3][i], row[clamp(x, 7)]) << "1-D gather at " << x;
        EXPECT_EQ(out[4][i], pixels[clamp(y, 2) * 4 + clamp(x, 4)]) << "four channels at " << x << ", " << y;
        EXPECT_EQ(out[5][i], 5371u) << "extents (5, 3) and (7, 1), and 0 from an empty stream";
    }
}

// Loops ended by break_z and break_nz, nested in each other and in branches.
TEST_F(OnOpenClDevice, LoopsAndBranchesNest) {
    // t1 holds the sum and t2 the counter. Neither is set before the loop, so the image relies on
    // temporaries starting at 0. The inner counter t5 is reset on each even pass, and break_nz
    // must leave the inner loop only. For a count of 3 the passes add -3, 1 and -3, giving -5.
    const std::string image = R"(il_ps_2_0
dcl_literal l0, 0x00000001, 0x00000003, 0x00000000, 0x00000000
dcl_output o0, int
dcl_resource r0, 1d, int
dcl_temps 7
load t0, r0
loop
  ilt t3, t2, t0
  break_z t3
  iand t4, t2, l0.x
  if_nz t4
    iadd t1, t1, t2
  else
    mov t5, l0.z
    loop
      ieq t6, t5, l0.y
      break_nz t6
      isub t1, t1, l0.x
      iadd t5, t5, l0.x
    endloop
  endif
  iadd t2, t2, l0.x
endloop
mov o0.x, t1
end
)";
    // -5 and 0 must leave at the first break_z with a sum of 0. A count of 101 makes many passes
    // through both branches: the odd values add 2500 and the 51 even ones take away 153, giving
    // 2347.
    const std::vector<u32> counts = {U(-5), 0, 1, 2, 3, 10, 101};
    Stream in = int_stream_of(counts, static_cast<int>(counts.size()));
    Stream out = streams::create_int_stream(1, static_cast<int>(counts.size()));
    ImageKernel("S O", image, image).run({stream_argument(in), stream_argument(out)});
    const std::vector<u32> result = contents_of(out);
    for (std::size_t k = 0; k < counts.size(); ++k) {
        int expected = 0;
        // The cast keeps -5 negative, so the host loop does not run for it, matching the signed
        // ilt in the image.
        for (int i = 0; i < static_cast<int>(counts[k]); ++i) expected += i % 2 == 1 ? i : -3;
        EXPECT_EQ(static_cast<int>(result[k]), expected) << "count " << static_cast<int>(counts[k]);
    }
}

// An output register starts with its element's content; a channel keeps the
// low 8 bits. A streamed input shorter than the domain reads 0 past its end,
// and a second output shorter than the domain keeps only its own elements.
TEST_F(OnOpenClDevice, OutputsStartWithTheirContentAndKeepTheirElements) {
    // Values outside a byte are written to the channels on purpose: 300.7 truncates to 300 and
    // keeps 44, and -1.5 truncates to -1 and keeps 255. The second iadd on o1.x reads back what
    // the first one wrote, so the register must be readable after a write.
    const std::string image = R"(il_ps_2_0
dcl_literal l0, 0x0000012c, 0xffffffff, 0x43964ccd, 0xbfc00000 ; 300, -1, 300.7f, -1.5f
dcl_literal l1, 0x00000001, 0x00000002, 0x00000000, 0x00000000
dcl_output o0, uchar4
dcl_output o1, int
dcl_resource r0, 1d, int
dcl_temps 2
load t0, r0
iadd o0.x, o0.x, l0.x
iadd o0.y, o0.y, l0.y
ftoi o0.z, l0.z
ftoi t1, l0.w
mov o0.w, t1
iadd o1.x, t0, l1.y
iadd o1.x, o1.x, o1.x
end
)";
    // The input has 3 elements for a domain of 3 x 2 = 6, so elements 3 to 5 load 0.
    Stream in = int_stream_of({10, 20, 30}, 3);
    Stream pixels = streams::create_image_stream(3, 2);
    const std::vector<u32> start = {0x01020304u, 0x00000000u, 0xFFFFFFFFu, 0x80808080u, 0x7F7F7F7Fu, 0x00FF00FFu};
    pixels.read(start.data());
    // The four 9s never show in the result, because o1.x is written before it is read.
    Stream second = int_stream_of({9, 9, 9, 9}, 4);
    ImageKernel("S O O", image, image).run({stream_argument(in), stream_argument(pixels), stream_argument(second)});
    const std::vector<u32> p = contents_of(pixels);
    for (std::size_t i = 0; i < start.size(); ++i) {
        // Unsigned arithmetic wraps, so a zero second byte minus 1 becomes 255 after the mask. For
        // the first pixel, channel x is 4 + 300 = 304, which keeps 48.
        const u32 c0 = (start[i] + 300) & 255, c1 = ((start[i] >> 8) - 1) & 255;
        EXPECT_EQ(p[i], c0 | c1 << 8 | 44u << 16 | 255u << 24) << "pixel " << i;
    }
    // Each value is (input + 2) * 2: 10 gives 24, 20 gives 44, 30 gives 64. The fourth element
    // lies past the input, loads 0 and gives 4.
    EXPECT_EQ(contents_of(second), (std::vector<u32>{24, 44, 64, 4}));
}

// Technique 0 positions are (column + 0.5, row + 0.5) in vPos and (column,
// row) in vIndex; technique 1 runs over the linear index and finds column
// and row from the x extent of its output's translation constant (entry 1;
// entry 0 is the domain minimum, all zeros).
std::string position_image(bool translated, bool integerRegister) {
    std::string s = "il_ps_2_0\n"
                    "dcl_literal l0, 0x3f000000, 0x000003e8, 0x00000000, 0x00000000\n"
                    "dcl_output o0, int\n";
    s += integerRegister ? "dcl_index vIndex\n" : "dcl_position vPos\n";
    // Only the technique 1 image declares the constants, since only it has to turn a linear index
    // into a column and row.
    if (translated) s += "dcl_cb cb0[2]\n";
    s += "dcl_temps 3\n";
    for (const char* c : {"x", "y"}) {
        const std::string t = c[0] == 'x' ? "t0" : "t1";
        // vPos is at the element's centre, so 0.5 comes off before the conversion to an integer;
        // vIndex is whole already.
        s += integerRegister ? "mov " + t + ", vIndex." + c + "\n"
                             : "fsub " + t + ", vPos." + c + ", l0.x\nftoi " + t + ", " + t + "\n";
    }
    if (translated) {
        // The division has to come before the modulo, which overwrites t0. With an x extent of 7,
        // index 16 gives row 2 and column 2. The remaining instructions add 0 as long as the count
        // equals the product of the extents and the two entries of the domain minimum are 0, so a
        // wrong constant shifts the result.
        s += "idiv t1, t0, cb0[1].x\n"
             "imod t0, t0, cb0[1].x\n"
             // The count is x extent times y extent (1 for a 1-D stream).
             "imul t2, cb0[1].x, cb0[1].y\n"
             "ine t2, t2, cb0[1].z\n"
             "iadd t0, t0, t2\n"
             "iadd t0, t0, cb0[0].x\n"
             "iadd t0, t0, cb0[0].w\n";
    }
    // The result is column + 1000 * row, which stays unambiguous because the tested widths are far
    // below 1000.
    return s + "imul t1, t1, l0.y\n"
               "iadd o0.x, t0, t1\n"
               "end\n";
}

TEST_F(OnOpenClDevice, PositionsOfBothTechniques) {
    for (bool integerRegister : {false, true}) {
        const ImageKernel kernel("O", position_image(false, integerRegister), position_image(true, integerRegister));
        for (int technique : {0, 1}) {
            brt::setTechnique(technique);
            // A height of 0 stands for a 1-D stream here. The shapes cover several full rows, a
            // 1-D stream and a single column, where every step changes the row.
            for (auto [w, h] : {std::pair{7, 5}, std::pair{9, 0}, std::pair{1, 6}}) {
                Stream out = h == 0 ? streams::create_int_stream(1, w) : streams::create_int_stream(2, w, h);
                kernel.run({stream_argument(out)});
                const std::vector<u32> result = contents_of(out);
                for (int y = 0; y < std::max(h, 1); ++y)
                    for (int x = 0; x < w; ++x)
                        EXPECT_EQ(result[std::size_t(y) * w + x], U(x + 1000 * y))
                            << (integerRegister ? "vIndex" : "vPos") << ", technique " << technique << ", " << w
                            << "x" << h << " at " << x << ", " << y;
            }
        }
    }
}

// A reduction image sums blocks of B = cb0[0].x elements; the runtime adds
// the partial sums: integers in any order, floats as one block in order.
const char* const kSumOfFirstChannels = R"(il_ps_2_0
dcl_literal l0, 0x3f000000, 0x00000001, 0x00000000, 0x00000000
dcl_output o0, int
dcl_resource r0, 2d, uchar4
dcl_position vPos
dcl_cb cb0[1]
dcl_temps 10
fsub t0, vPos.x, l0.x
ftoi t0, t0
imul t1, t0, cb0[0].x
iadd t2, t1, cb0[0].x
resinfo t3, t4, r0
imul t3, t3, t4
imin t2, t2, t3
loop
  ilt t5, t1, t2
  break_z t5
  fetch t6, t7, t8, t9, r0, t1
  iadd o0.x, o0.x, t6
  iadd t1, t1, l0.y
endloop
end
)";

// The column of vPos is the block number, and the block covers the B elements from t0 * B, cut off
// at the stream's length so that the last block may be short. The loop adds to o0.x without
// setting it, so the partial sum has to start at 0. The stream is 1-D, so its x extent alone is
// the element count.
const char* const kFloatSum = R"(il_ps_2_0
dcl_literal l0, 0x3f000000, 0x00000001, 0x00000000, 0x00000000
dcl_output o0, float
dcl_resource r0, 1d, float
dcl_position vPos
dcl_cb cb0[1]
dcl_temps 8
fsub t0, vPos.x, l0.x
ftoi t0, t0
imul t1, t0, cb0[0].x
iadd t2, t1, cb0[0].x
resinfo t3, t4, r0
imin t2, t2, t3
loop
  ilt t5, t1, t2
  break_z t5
  fetch t6, r0, t1
  fadd o0.x, o0.x, t6
  iadd t1, t1, l0.y
endloop
end
)";

TEST_F(OnOpenClDevice, ReductionsGiveTheCpuSums) {
    for (int technique : {0, 1}) {
        brt::setTechnique(technique);
        // The sizes range from a few pixels to a full frame, plus a stream with no columns, whose
        // sum must be 0.
        for (auto [w, h] : {std::pair{3, 2}, std::pair{1920, 1080}, std::pair{17, 1}, std::pair{0, 5}}) {
            std::vector<u32> pixels(std::size_t(w) * h);
            // The seed depends on the size alone, so both techniques sum the same pixels.
            std::mt19937 engine(static_cast<u32>(w * 31 + h));
            for (u32& p : pixels) p = engine();
            u32 expected = 0;
            // The low byte is the first channel, the only one that the image adds up. The largest
            // possible total, 1920 * 1080 * 255, still fits in 32 bits.
            for (u32 p : pixels) expected += p & 255;
            Stream in = streams::create_image_stream(w, h);
            if (!pixels.empty()) in.read(pixels.data());
            // The target starts at 12345 to show that its old content does not enter the sum.
            Stream total = int_stream_of({12345}, 1, 1);
            ImageKernel("S R", kSumOfFirstChannels, kSumOfFirstChannels).run({stream_argument(in), stream_argument(total)});
            EXPECT_EQ(contents_of(total)[0], expected) << "technique " << technique << ", " << w << "x" << h;
        }
        // 1e8 + 1 rounds back to 1e8: only the sum in element order gives 1e8.
        std::vector<float> values(200000, 1.0f);
        // Floats near 1e8 are 8 apart, so each single 1 added to it is lost. A block of ones
        // summed by itself first would be large enough to move the total, which exposes any split
        // or reordering.
        values[0] = 1e8f;
        Stream in = streams::create_float_stream(static_cast<int>(values.size()));
        in.read(values.data());
        Stream total = streams::create_float_stream(1);
        ImageKernel("S R", kFloatSum, kFloatSum).run({stream_argument(in), stream_argument(total)});
        EXPECT_EQ(std::bit_cast<float>(contents_of(total)[0]), 1e8f) << "technique " << technique;
    }
}

// Which image runs: 0 from technique 0, 1 from technique 1.
const char* const kWritesZero = "il_ps_2_0\ndcl_literal l0, 0x0, 0x0, 0x0, 0x0\ndcl_output o0, int\nmov o0.x, l0.x\nend\n";
const char* const kWritesOne = "il_ps_2_0\ndcl_literal l0, 0x1, 0x0, 0x0, 0x0\ndcl_output o0, int\nmov o0.x, l0.x\nend\n";

TEST_F(OnOpenClDevice, TechniqueOneWhereAStreamExceedsTheTwoDimensionalLimits) {
    const ImageKernel kernel("O", kWritesZero, kWritesOne);
    // A forced value of -1 leaves the choice of technique to the runtime; 0 and 1 demand that
    // technique.
    struct Case {
        int forced, width;
        u32 expected;
    };
    // Every device allows 2-D images of at least 2048 x 2048 elements (or
    // none, when technique 1 always runs); no device 2^24.
    const int large = 1 << 24;
    // At the same large width the free choice lands on technique 1 and the forced one stays at 0.
    // The narrow stream fits either way, so its 1 comes from the forced setting alone.
    for (Case c : {Case{-1, large, 1}, Case{0, large, 0}, Case{1, 100, 1}}) {
        brt::setTechnique(c.forced);
        Stream out = streams::create_int_stream(1, c.width);
        kernel.run({stream_argument(out)});
        const std::vector<u32> result = contents_of(out);
        // Counting over the whole stream checks that each element was written, not just the first.
        EXPECT_EQ(std::count(result.begin(), result.end(), c.expected), c.width)
            << "forced " << c.forced << ", width " << c.width;
    }
}

// The device runs the image and not the CPU body: an image with one
// instruction changed computes something else.
void add_one(const Int& in, Int& out) { out = in + 1; }

TEST_F(OnOpenClDevice, RunsTheImageItIsGiven) {
    const std::string image = "il_ps_2_0\ndcl_literal l0, 0x1, 0x0, 0x0, 0x0\ndcl_output o0, int\ndcl_resource r0, 1d, int\n"
                              "dcl_temps 1\nload t0, r0\niadd o0.x, t0, l0.x\nend\n";
    std::string changed = image;
    // Both names have four letters and only the first match changes, so the rest of the text,
    // operands included, stays as it was.
    changed.replace(changed.find("iadd"), 4, "isub");
    // The values include both wrap-arounds: INT32_MAX + 1 and 0 - 1, which the unsigned
    // expectations below reproduce.
    const std::vector<u32> values = {5, 0, U(-7), U(INT32_MAX)};
    auto run = [&](const std::string& text) {
        Stream in = int_stream_of(values, 4);
        Stream out = streams::create_int_stream(1, 4);
        // The CPU body adds 1 whatever the text says, so a result of minus 1 can come only from
        // the image.
        ImageKernel("S O", text, text, kernels::cpu_body<&add_one, kernels::Codes("S O")>)
            .run({stream_argument(in), stream_argument(out)});
        return contents_of(out);
    };
    const std::vector<u32> original = run(image), mutated = run(changed);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(original[i], values[i] + 1);
        EXPECT_EQ(mutated[i], values[i] - 1);
    }
    // The switch to the CPU comes after both device runs, because run uses whichever device is set
    // when it is called.
    brt::setDeviceSetting("cpu");
    EXPECT_EQ(run(changed), original) << "the CPU runs the body";
}

// A pass that cannot run on the device demanded stops the launch with an
// error naming the pass and the reason.
TEST_F(OnOpenClDevice, APassThatCannotRunThrowsNamingIt) {
    // Each reason is matched as a part of the message. Line numbers in it count from 1 and include
    // the il_ps_2_0 line. The last image is well formed but declares two outputs, while the code
    // string "O" binds one.
    const struct {
        const char* image;
        const char* reason;
    } cases[] = {
        {"", "the pass has no image"},
        {"il_ps_1_0\nend\n", "the first line is not il_ps_2_0"},
        {"il_ps_2_0\ndcl_output o0, int\nmov o0.x, t0\nend\n", "line 3: a temporary 't0' is not declared"},
        {"il_ps_2_0\ndcl_output o0, int\nfsin o0.x, l0.x\nend\n", "line 3: a literal 'l0' is not declared"},
        {"il_ps_2_0\ndcl_output o0, int\ndcl_temps 1\nif_nz t0\nend\n", "if_nz not closed"},
        {"il_ps_2_0\ndcl_output o0, int\ndcl_output o1, int\nend\n", "do not match"},
    };
    for (const auto& c : cases) {
        Stream out = streams::create_int_stream(1, 4);
        try {
            ImageKernel("O", c.image, c.image).run({stream_argument(out)});
            // This is reached only if run returned normally. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "no error for: " << c.image;
        } catch (const brook::DeviceError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("__Test_Kernel_cal_desc_tech0_pass0"), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}

// Through the interface: with BRT_DEVICE=opencl, a call whose pass cannot
// run returns 0, leaves its output unwritten and says why in one line.
TEST_F(OnOpenClDevice, AnEffectWhosePassCannotRunLeavesItsOutputUnwritten) {
    // The entry is held by reference, so replacing its descriptor changes what the interface call
    // below will launch.
    kernels::KernelEntry& entry = kernels::kernel_entry(kernels::KernelId::RadialBlur_Kernel);
    const brook::KernelDesc saved = entry.descriptor;
    // Only the first image holds the bad instruction, so the expected message names tech0.
    entry.descriptor = kernels::make_descriptor(kernels::kernel_info(kernels::KernelId::RadialBlur_Kernel),
                                                "il_ps_2_0\nnot_an_instruction\nend\n", "il_ps_2_0\nend\n");
    const int w = 40, h = 30, taps = 4;
    // The fill value of dst serves as a marker: any word the call writes would most likely lose
    // it, and the count below must still find all 1200.
    std::vector<unsigned> src(w * h, 0x00808080u), dst(w * h, 0xDEADBEEFu);
    const int tableLength = taps * w;
    std::vector<int> x(tableLength, 65536), y(tableLength, 65536), offsets(tableLength, 0);
    ICorvel* fx = GetCorvel();
    ::testing::internal::CaptureStderr();
    const int status = fx->RadialBlur(src.data(), dst.data(), w, h, x.data(), y.data(), offsets.data(), tableLength, taps);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ReleaseCorvel(fx);
    // The saved descriptor goes back before the checks, so later tests in this process see the
    // original images whatever the checks find.
    entry.descriptor = saved;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xDEADBEEFu), w * h);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("__RadialBlur_Kernel_cal_desc_tech0_pass0 on opencl:0"), std::string::npos) << said;
    EXPECT_NE(said.find("unknown instruction 'not_an_instruction'"), std::string::npos) << said;
}

}  // namespace

namespace {

const char* const kAddOne =
    "il_ps_2_0\ndcl_literal l0, 0x1, 0x0, 0x0, 0x0\ndcl_output o0, int\ndcl_resource r0, 2d, int\n"
    "dcl_temps 1\nload t0, r0\niadd o0.x, t0, l0.x\nend\n";

// Streams stay on the device through a chain: one copy in at read, one
// out at write, none between the launches.
TEST_F(OnOpenClDevice, StreamsStayOnTheDeviceBetweenLaunches) {
    // The same kernel runs three times, each adding 1, so the final offset of 3 shows that each
    // launch saw the result of the one before.
    const ImageKernel addOne("S O", kAddOne, kAddOne);
    const int w = 64, h = 48;
    std::vector<u32> values(w * h);
    std::iota(values.begin(), values.end(), 0u);
    // The counters are cleared before the streams are made, so the copy that fills a is counted.
    brt::resetDeviceTimes();
    Stream a = int_stream_of(values, w, h), b = streams::create_int_stream(2, w, h), c = streams::create_int_stream(2, w, h);
    addOne.run({stream_argument(a), stream_argument(b)});
    addOne.run({stream_argument(b), stream_argument(c)});
    // The chain ends in a, the stream that was filled from the host. Its new content is on the
    // device, so reading a stale host copy would give the starting values.
    addOne.run({stream_argument(c), stream_argument(a)});
    const std::vector<u32> result = contents_of(a);
    // The counters are read after contents_of, which causes the single download.
    const brt::DeviceTimes times = brt::deviceTimes();
    EXPECT_EQ(times.uploads, 1u);
    EXPECT_EQ(times.downloads, 1u);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(result[i], values[i] + 3) << i;
}

// In `auto`, a pass the device cannot run runs on its CPU body, said once;
// the streams move to the host for it and back for the next pass.
TEST_F(OnOpenClDevice, AutoRunsAFailingPassOnItsCpuBodyAndSaysSoOnce) {
    // The switch is on only while the setting is applied. The assertion below confirms that a
    // device was chosen and is still in use after the switch is off again.
    brt::testing::setAutoTakesAnyDevice(true);
    brt::setDeviceSetting("auto");
    brt::testing::setAutoTakesAnyDevice(false);
    ASSERT_EQ(brt::deviceName().rfind("opencl:", 0), 0u) << brt::deviceName();
    const ImageKernel addOne("S O", kAddOne, kAddOne);
    // The CPU body adds 1 just as the device image does, so the three launches below take 1 to 4
    // whichever side runs the middle one.
    const ImageKernel broken("S O", "il_ps_2_0\nbroken\nend\n", "il_ps_2_0\nbroken\nend\n",
                             kernels::cpu_body<&add_one, kernels::Codes("S O")>);
    std::vector<std::string> said;
    // The second round uses the same kernels with new streams and must print nothing, which shows
    // that the message is tied to the pass and not to the data.
    for (int round = 0; round < 2; ++round) {
        Stream a = int_stream_of({1, 2, 3, 4, 5, 6}, 3, 2), b = streams::create_int_stream(2, 3, 2);
        ::testing::internal::CaptureStderr();
        addOne.run({stream_argument(a), stream_argument(b)});
        // The broken pass reads b, which the device has just written, and writes a, which the
        // device reads next, so stale copies in either direction would spoil the sum.
        broken.run({stream_argument(b), stream_argument(a)});
        addOne.run({stream_argument(a), stream_argument(b)});
        said.push_back(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(contents_of(b), (std::vector<u32>{4, 5, 6, 7, 8, 9}));
    }
    EXPECT_EQ(std::count(said[0].begin(), said[0].end(), '\n'), 1) << said[0];
    EXPECT_NE(said[0].find("__Test_Kernel_cal_desc_tech0_pass0"), std::string::npos) << said[0];
    EXPECT_EQ(said[1], "");
}

// A device the setting names but that cannot be used: every call returns 0,
// writes nothing and says why.
TEST_F(OnOpenClDevice, AMissingDeviceStopsEveryCall) {
    brt::setDeviceSetting("opencl:999");
    // Setting an unusable device does not throw; the reason is kept and can be asked for before
    // any call is made.
    EXPECT_NE(brt::deviceRefusal().find("no OpenCL device 999"), std::string::npos) << brt::deviceRefusal();
    const int w = 8, h = 4;
    std::vector<unsigned> src(w * h, 0x00808080u), dst(w * h, 0xDEADBEEFu);
    ICorvel* fx = GetCorvel();
    ::testing::internal::CaptureStderr();
    const int status = fx->Glow(src.data(), dst.data(), w, h, 2, 0.5f, 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ReleaseCorvel(fx);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xDEADBEEFu), w * h);
    EXPECT_NE(said.find("no OpenCL device 999"), std::string::npos) << said;
}

}  // namespace
