// Outputs that need no zeros: which pass images set every output element
// without reading it first, and that the runtime's launches give the same
// bytes whether or not it zeroed an output's memory beforehand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "images/kernel_bindings.h"
#include "kernels/box_blur.h"
#include "kernels/kernel.h"
#include "kernels/kernel_registry.h"
#include "runtime/image_outputs.h"
#include "runtime/runtime_control.h"
#include "streams/streams.h"
#include "tests/images/image_interpreter.h"
#include "tests/images/random_launch.h"

namespace {

using namespace corvel;
using streams::Stream;

// Checks the decision to skip zeroing an output, first on image text and then on bytes. Small
// images wrapped in a common prologue go to the analysis and its verdict is compared with a table;
// kernels it accepts are then run on the CPU from differing output contents and must agree. The
// last tests launch kernels into a stream that has just taken over non-zero pooled memory, so the
// order matters: the dirty block has to enter the pool right before the new stream is created.
std::string image_of(const std::string& declarations, const std::string& code) {
    return "il_ps_2_0\n" + declarations + "dcl_resource r0, 2d, uchar4\ndcl_index vIndex\ndcl_temps 8\n" +
           "load t0, t1, t2, t3, r0\n" + code + "end\n";
}

// The expected answers lean towards false: a loop body does not count as setting anything, a read
// disqualifies an output even after it was set, and malformed or empty text is refused. A wrong
// true would expose old memory, while a wrong false only costs a fill.
TEST(ImageOutputs, EveryComponentMustBeSetOnEveryPathWithoutBeingRead) {
    const std::string uchar4 = "dcl_output o0, uchar4\n";
    // Writes each of the four uchar4 channels once from a loaded temporary, so a row can put
    // reads, branches or loops around a complete set of writes.
    const std::string all = "mov o0.x, t0\nmov o0.y, t1\nmov o0.z, t2\nmov o0.w, t3\n";
    const struct {
        const char* what;
        std::string image;
        bool overwrites;
    } cases[] = {
        {"four channels set", image_of(uchar4, all), true},
        {"comments and blank lines", image_of(uchar4, "; a comment\n\n" + all + "  ; o0.x read in a comment\n"), true},
        {"three of four channels", image_of(uchar4, "mov o0.x, t0\nmov o0.y, t1\nmov o0.z, t2\n"), false},
        {"read before set", image_of(uchar4, "iadd t4, o0.x, t0\n" + all), false},
        {"read after set", image_of(uchar4, all + "iadd t4, o0.x, t0\n"), false},
        {"set from itself", image_of(uchar4, "mov o0.x, o0.x\nmov o0.y, t1\nmov o0.z, t2\nmov o0.w, t3\n"), false},
        {"set by an instruction other than mov", image_of(uchar4, "iadd o0.x, t0, t1\nmov o0.y, t1\nmov o0.z, t2\nmov o0.w, t3\n"), false},
        {"set inside if_nz only", image_of(uchar4, "if_nz t0\n" + all + "endif\n"), false},
        {"set on both sides of if_nz", image_of(uchar4, "if_nz t0\n" + all + "else\n" + all + "endif\n"), true},
        {"one side misses a channel",
         image_of(uchar4, "if_nz t0\n" + all + "else\nmov o0.x, t0\nmov o0.y, t1\nmov o0.z, t2\nendif\n"), false},
        {"else side of nested blocks",
         image_of(uchar4, "if_nz t0\n" + all + "else\nif_nz t1\n" + all + "else\n" + all + "endif\nendif\n"), true},
        {"set inside a loop", image_of(uchar4, "loop\n" + all + "break_nz t0\nendloop\n"), false},
        {"set before a loop that reads it", image_of(uchar4, all + "loop\nmov t5, o0.y\nbreak_nz t5\nendloop\n"), false},
        {"one int output", image_of("dcl_output o0, int\n", "mov o0.x, t0\n"), true},
        {"int output's .y", image_of("dcl_output o0, int\n", "mov o0.x, t0\nmov o0.y, t1\n"), false},
        {"two outputs, both set", image_of(uchar4 + "dcl_output o1, float\n", all + "mov o1.x, t2\n"), true},
        {"two outputs, the second not set", image_of(uchar4 + "dcl_output o1, float\n", all), false},
        {"an undeclared output", image_of(uchar4, all + "mov o1.x, t2\n"), false},
        {"no output declared", image_of("", "mov t4, t0\n"), false},
        {"unbalanced blocks", image_of(uchar4, all + "else\n"), false},
        {"no image", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(brt::image_overwrites_outputs(c.image), c.overwrites) << c.what;
}

namespace k = corvel::kernels;
using namespace corvel::images_test;

// Every kernel whose image is said to set its outputs computes, through its
// CPU body, the same bytes whatever its outputs held before.
TEST(ImageOutputs, KernelsThatOverwriteIgnoreTheirOutputsPriorContent) {
    // Counts the kernels really compared, since the loop would also pass if the analysis accepted
    // none.
    int overwriting = 0;
    corvel::effects::bindings::for_each_binding([&](k::KernelId id, const auto& binding) {
        using B = std::remove_cvref_t<decltype(binding)>;
        if constexpr (has_images<B>() && !B::kReduction) {
            const brook::KernelDesc& descriptor = k::kernel_entry(id).descriptor;
            // Leaves the lambda for this kernel only; the walk over the bindings goes on.
            if (!descriptor.overwritesOutputs()) return;
            ++overwriting;
            const ImageProgram image(descriptor.techniques()[0].passes()[0].imageText());
            // The seed depends only on the kernel id, so a failing launch comes back on the next
            // run whatever other kernels exist.
            Draw draw(static_cast<std::uint32_t>(id) * 104729u + 3u);
            for (int round = 0; round < 20; ++round) {
                const Launch l = random_launch(id, image, draw);
                Launch other = l;
                // Only output parameters are changed, because the inputs must stay equal for the
                // results to be comparable. Even rounds start the second launch from zeros, odd
                // rounds from the complement, where every bit differs from the first launch.
                for (std::size_t n = 0; n < l.codes.size(); ++n)
                    if (l.codes[n] == 'O')
                        for (std::uint32_t& e : other.streams[n].elements) e = round % 2 == 0 ? 0u : ~e;
                const std::vector<StreamData> expected = run_rule(B::kBody, l), actual = run_rule(B::kBody, other);
                int output = 0;
                for (std::size_t n = 0; n < l.codes.size(); ++n) {
                    if (l.codes[n] != 'O') continue;
                    // The image numbers its outputs alone while n counts all parameters, hence the
                    // separate counter: with codes S O O, parameters 1 and 2 are outputs 0 and 1.
                    const ElementType type = image.outputs().at(static_cast<std::size_t>(output++));
                    for (std::size_t i = 0; i < expected[n].count(); ++i)
                        ASSERT_PRED3(same_element, type, actual[n].elements[i], expected[n].elements[i])
                            << k::kernel_info(id).name << ", output parameter " << n << ", element " << i << ", "
                            << describe(l);
                }
            }
        }
    });
    EXPECT_GT(overwriting, 0);
}

std::vector<std::uint32_t> contents(const Stream& s) {
    std::vector<std::uint32_t> v(s.getImplObject()->elementCount());
    s.write(v.data());
    return v;
}

// Gives the pool the non-zero memory of an x by y stream, whose address it returns.
const std::byte* pool_dirty_block(int x, int y) {
    // The stream is local, so its memory goes back to the pool on return. The address handed out
    // is for comparing only.
    Stream s = streams::create_image_stream(x, y);
    std::vector<std::uint32_t> garbage(std::size_t(x) * y);
    std::mt19937 rng(11);
    // Setting the lowest bit keeps every element non-zero, so no element can look zeroed by
    // chance.
    for (auto& g : garbage) g = rng() | 1u;
    std::byte* storage = s.getImplObject()->hostElementsForWriting();
    std::memcpy(storage, garbage.data(), garbage.size() * 4);
    return storage;
}

const std::byte* storage_of(const Stream& s) { return s.getImplObject()->hostElements(); }

// Each test starts from an empty pool.
class FreshOutputs : public ::testing::Test {
protected:
    // The inner call sets the limit to 0, which empties the pool, and returns the former limit;
    // the outer call puts that limit back so that the test can pool blocks again.
    void SetUp() override { brt::testing::setStreamPoolLimit(brt::testing::setStreamPoolLimit(0)); }
};

// A real kernel that overwrites its output, launched into a new stream on
// dirty pooled memory and into one read from zeros: the same bytes.
TEST_F(FreshOutputs, OverwritingKernelGivesTheZeroFilledResult) {
    // Without this the launch would take the zero-filling path and the comparison below would show
    // nothing.
    ASSERT_TRUE(k::kernel_entry(k::KernelId::Glow_Kernel_Blur_X).descriptor.overwritesOutputs());
    const int w = 333, h = 250, radius = 4;
    std::vector<std::uint32_t> frame(std::size_t(w) * h);
    std::mt19937 rng(3);
    for (auto& p : frame) p = rng();
    Stream in = streams::create_image_stream(w, h);
    in.read(frame.data());

    Stream zeroed = streams::create_image_stream(w, h);
    const std::vector<std::uint32_t> zeros(frame.size(), 0);
    // Fills the reference output explicitly, so its content does not depend on how new streams are
    // prepared.
    zeroed.read(zeros.data());
    k::Glow_Kernel_Blur_X(in, zeroed, w, h, radius);

    // Comes after the input and the reference stream have their memory, so neither of them can
    // take the dirty block meant for the next stream.
    const std::byte* dirty = pool_dirty_block(w, h);
    Stream fresh = streams::create_image_stream(w, h);
    k::Glow_Kernel_Blur_X(in, fresh, w, h, radius);
    // Confirms that the new stream really got the dirty block; on other memory, equal bytes would
    // prove little.
    EXPECT_EQ(storage_of(fresh), dirty);
    EXPECT_EQ(contents(fresh), contents(zeroed));
}

// Each channel wraps modulo 256, for example 200 + 100 gives 44. From a zero output the result is
// the input itself.
void accumulate_into_output(const k::Pixel& in, k::Pixel& out) {
    for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(out[c] + in[c]);
}

// A kernel whose image reads its output, launched into a new stream on dirty
// pooled memory, large enough to be split over the workers: it adds to zeros.
TEST_F(FreshOutputs, KernelThatReadsItsOutputSeesZeros) {
    brook::Pass pass("__Accumulate_cal_desc_tech0_pass0 ");
    // The image does the same addition as the CPU body, and its reads of o0 are what make the
    // analysis refuse it.
    const std::string text = image_of("dcl_output o0, uchar4\n",
                                      "iadd t0, t0, o0.x\niadd t1, t1, o0.y\niadd t2, t2, o0.z\niadd t3, t3, o0.w\n"
                                      "mov o0.x, t0\nmov o0.y, t1\nmov o0.z, t2\nmov o0.w, t3\n");
    // The first numbers are argument positions: the input is argument 0 and the output argument 1,
    // matching the codes S O and the order of the pushes below.
    pass.image(text.c_str()).input(0, 0, brook::ACCESS_STREAM).output(1, 0, brook::ACCESS_STREAM);
    brook::Technique technique;
    technique.pass(pass);
    brook::KernelDesc descriptor;
    descriptor.technique(technique);
    ASSERT_FALSE(descriptor.overwritesOutputs());
    // Name and pointer pairs closed by a null pair. The table holds the address of the local
    // descriptor, which therefore has to outlive the kernel.
    void* table[6] = {const_cast<char*>("cal"), &descriptor, const_cast<char*>("cpu"),
                      reinterpret_cast<void*>(k::cpu_body<&accumulate_into_output, k::Codes("S O")>), nullptr, nullptr};

    const int w = 1024, h = 600;
    std::vector<std::uint32_t> frame(std::size_t(w) * h);
    std::mt19937 rng(5);
    for (auto& p : frame) p = rng();
    Stream in = streams::create_image_stream(w, h);
    in.read(frame.data());
    const std::byte* dirty = pool_dirty_block(w, h);
    Stream fresh = streams::create_image_stream(w, h);
    brook::Kernel kernel(table, brook::KERNEL_MAP);
    kernel.PushStream(in.getImplObject());
    kernel.PushOutput(fresh.getImplObject());
    brook::ArgumentInfo info{nullptr, nullptr};
    kernel.run(&info);
    EXPECT_EQ(storage_of(fresh), dirty);
    // Adding to zeros returns the input unchanged. Any element left dirty would differ, as its
    // garbage is never zero and so changes at least one channel.
    EXPECT_EQ(contents(fresh), frame);
}

}  // namespace
