// What the translation of pass images refuses, and which devices the
// runtime refuses; neither needs an OpenCL device.
#include <gtest/gtest.h>

#include <string>

#include "runtime/image_translator.h"
#include "runtime/opencl_device.h"

namespace {

using brt::ImageError;
using brt::translate_image;

TEST(ImageTranslator, RefusesMalformedImagesNamingTheLine) {
    const struct {
        const char* image;
        const char* message;
    } cases[] = {
        {"", "the first line is not il_ps_2_0"},
        {"il_ps_1_1\nend\n", "the first line is not il_ps_2_0"},
        {"il_ps_2_0\n", "no end"},
        {"il_ps_2_0\nend\nend\n", "line 3: statement after end"},
        {"il_ps_2_0\nfrobnicate t0, t1\nend\n", "line 2: unknown instruction 'frobnicate'"},
        {"il_ps_2_0\ndcl_temps 1\niadd t0, t0, t1\nend\n", "line 3: a temporary 't1' is not declared"},
        {"il_ps_2_0\ndcl_temps 1\ndcl_temps64 1\niadd t0, t0, q0\nend\n", "line 4: 'q0' is no 32-bit source"},
        {"il_ps_2_0\ndcl_temps 1\ndcl_temps64 1\ni64add q0, q0, t0\nend\n", "line 4: 't0' is no 64-bit register"},
        {"il_ps_2_0\ndcl_temps 1\niadd t0, t0\nend\n", "line 3: iadd takes 3 operands"},
        {"il_ps_2_0\ndcl_output o0, int\ndcl_temps 1\nmov t0, o0.y\nend\n", "line 4: bad component in 'o0.y'"},
        {"il_ps_2_0\ndcl_output o0, uchar4\ndcl_temps 1\nmov t0, o0\nend\n", "line 4: 'o0' needs a component"},
        {"il_ps_2_0\ndcl_literal l1, 0x0, 0x0, 0x0, 0x0\nend\n", "line 2: literals are numbered without gaps"},
        {"il_ps_2_0\ndcl_literal l0, 0x0, 0x0, 0x0, 12\nend\n", "line 2: bad literal '12'"},
        {"il_ps_2_0\ndcl_cb cb0[2]\ndcl_temps 1\nmov t0, cb0[2].x\nend\n", "line 4: constant 'cb0[2].x' is not declared"},
        {"il_ps_2_0\ndcl_temps 1\nmov t0, vPos.x\nend\n", "line 3: vPos is not declared"},
        {"il_ps_2_0\ndcl_temps 1\nmov t0, vIndex.z\nend\n", "line 3: vIndex is not declared"},
        {"il_ps_2_0\ndcl_index vIndex\ndcl_temps 1\nmov t0, vIndex.z\nend\n", "line 4: bad component in 'vIndex.z'"},
        {"il_ps_2_0\ndcl_temps 1\nif_nz t0\nend\n", "if_nz not closed"},
        {"il_ps_2_0\ndcl_temps 1\nloop\nendif\nend\n", "line 4: endif outside if_nz"},
        {"il_ps_2_0\ndcl_temps 1\nif_nz t0\nendloop\nend\n", "line 4: endloop outside loop"},
        {"il_ps_2_0\ndcl_temps 1\nelse\nend\n", "line 3: else outside if_nz"},
        {"il_ps_2_0\ndcl_temps 1\nif_nz t0\nbreak_nz t0\nendif\nend\n", "line 4: break_nz outside loop"},
        {"il_ps_2_0\ndcl_resource r0, 2d, uchar4\ndcl_temps 1\nload t0, r0\nend\n", "line 4: load of r0 fills 4 destinations"},
        {"il_ps_2_0\ndcl_resource r0, 3d, int\nend\n", "line 2: a resource is 1d or 2d"},
        {"il_ps_2_0\ndcl_resource r0, 2d, short\nend\n", "line 2: unknown element type 'short'"},
        {"il_ps_2_0\ndcl_resource r0, 2d, int\ndcl_temps 1\ngather t0, r1, t0\nend\n", "line 4: a resource 'r1' is not declared"},
        {"il_ps_2_0\ndcl_resource r0, 2d, int\ndcl_temps 1\ngather t0, r0\nend\n", "line 4: gather takes x or x, y"},
        {"il_ps_2_0\ndcl_resource r0, 2d, int\ndcl_temps 1\nfetch t0, r0, t0, t0\nend\n", "line 4: fetch takes one index"},
        {"il_ps_2_0\ndcl_temps 1\nmov t0, t0\ndcl_temps 2\nend\n", "line 4: declaration after the first instruction"},
    };
    // An image that translates reaches ADD_FAILURE and the loop goes on. An exception of a type
    // other than ImageError's family leaves the loop, so the rows after it would not be tried.
    for (const auto& c : cases) {
        try {
            translate_image(c.image);
            ADD_FAILURE() << "translated: " << c.image;
        } catch (const ImageError& e) {
            // A substring is enough, so the message may carry more text around the expected part.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what() << "\nfor: " << c.image;
        }
    }
}

TEST(ImageTranslator, DescribesTheKernelItsImageDeclares) {
    // This has to be an array, not a pointer: sizeof then counts the characters behind the
    // embedded null as well. The character after \0 must not be an octal digit, or it would become
    // part of the escape.
    static const char text[] =
        "il_ps_2_0 ; comment\n\n"
        "dcl_output o0, uchar4 ; first output\n"
        "dcl_output o1, float\n"
        "dcl_resource r0, 2d, int\n"
        "dcl_resource r1, 1d, uchar4\n"
        "dcl_cb cb0[3]\n"
        "end\n"
        "\0ignored after the null character";
    // The explicit length carries the embedded null and the text after it into the view; built
    // from the bare pointer, the view would end at the null and the translator would not meet the
    // rest. The - 1 drops the terminator the compiler adds.
    const brt::TranslatedImage image = translate_image(std::string_view(text, sizeof text - 1));
    // ASSERT stops the test here if the size is wrong, since the lines below index the vector.
    ASSERT_EQ(image.outputs.size(), 2u);
    EXPECT_EQ(image.outputs[0], brt::ElementType::Uchar4);
    EXPECT_EQ(image.outputs[1], brt::ElementType::Float);
    ASSERT_EQ(image.resources.size(), 2u);
    EXPECT_EQ(image.resources[0].dimensions, 2u);
    EXPECT_EQ(image.resources[1].type, brt::ElementType::Uchar4);
    EXPECT_EQ(image.constantCount, 3u);
    // The image neither declares nor reads vPos.
    EXPECT_FALSE(image.readsPosition);
}

// The first row has everything and must give an empty string. Each later row takes something away
// from it and must name what is lacking.
TEST(OpenClDevices, RefusedWhenTheyLackWhatTheRulesNeed) {
    using namespace brt::cl;
    // Correctly rounded division and square root are demanded of single precision only, so the
    // flag is in this set and not in the double one.
    const cl_device_fp_config single = kFpDenorm | kFpInfNan | kFpRoundToNearest |
                                       kFpCorrectlyRoundedDivideSqrt;
    const cl_device_fp_config twice = kFpDenorm | kFpInfNan | kFpRoundToNearest;
    const struct {
        // The initialisers stand for availability, compiler, single-precision flags and
        // double-precision flags, as the expected messages of the rows show. A double
        // configuration of 0 is how OpenCL reports a device without doubles; losing only the
        // denormal flag gives the same message.
        brt::DeviceCapabilities capabilities;
        const char* missing;
    } cases[] = {
        {{true, true, single, twice}, ""},
        {{true, true, single & ~kFpCorrectlyRoundedDivideSqrt, twice},
         "correctly rounded single-precision division and square root"},
        {{true, true, single & ~kFpDenorm, twice}, "single-precision denormals"},
        {{true, true, single, 0}, "IEEE double precision"},
        {{true, true, single, twice & ~kFpDenorm}, "IEEE double precision"},
        {{true, false, single, twice}, "a compiler"},
        {{false, true, single, twice}, "availability"},
    };
    for (const auto& c : cases) {
        const std::string missing = brt::missing_capabilities(c.capabilities);
        // The empty case needs its own check, because find("") succeeds on any string and would
        // let an unexpected complaint pass.
        if (*c.missing == '\0') {
            EXPECT_EQ(missing, "");
        } else {
            EXPECT_NE(missing.find(c.missing), std::string::npos) << missing;
        }
    }
}

}  // namespace

// The runtime declares the OpenCL API itself; where the Khronos headers are
// installed, its values must be theirs.
#if __has_include(<CL/cl.h>)
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
namespace ours = brt::cl;
// These checks cost nothing at run time: a constant that differs stops the build. The Khronos
// names are macros and unscoped types, so they can stand beside the names in brt::cl.
static_assert(ours::kPlatformName == CL_PLATFORM_NAME);
static_assert(ours::kDeviceTypeGpu == CL_DEVICE_TYPE_GPU && ours::kDeviceTypeAll == CL_DEVICE_TYPE_ALL);
static_assert(ours::kDeviceType == CL_DEVICE_TYPE && ours::kDeviceName == CL_DEVICE_NAME);
// The constants from here to the compiler query select what clGetDeviceInfo returns; a wrong
// number would ask for another property or be refused.
static_assert(ours::kDeviceMaxWorkGroupSize == CL_DEVICE_MAX_WORK_GROUP_SIZE);
static_assert(ours::kDeviceImage2dMaxWidth == CL_DEVICE_IMAGE2D_MAX_WIDTH);
static_assert(ours::kDeviceImage2dMaxHeight == CL_DEVICE_IMAGE2D_MAX_HEIGHT);
static_assert(ours::kDeviceImageSupport == CL_DEVICE_IMAGE_SUPPORT);
static_assert(ours::kDeviceSingleFpConfig == CL_DEVICE_SINGLE_FP_CONFIG);
static_assert(ours::kDeviceDoubleFpConfig == CL_DEVICE_DOUBLE_FP_CONFIG);
static_assert(ours::kDeviceAvailable == CL_DEVICE_AVAILABLE);
static_assert(ours::kDeviceCompilerAvailable == CL_DEVICE_COMPILER_AVAILABLE);
// These are single bits that the capability check masks, so each has to match by itself.
static_assert(ours::kFpDenorm == CL_FP_DENORM && ours::kFpInfNan == CL_FP_INF_NAN);
static_assert(ours::kFpRoundToNearest == CL_FP_ROUND_TO_NEAREST);
static_assert(ours::kFpCorrectlyRoundedDivideSqrt == CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT);
// Memory flags are combined with | into one argument, so a wrong bit would change how a buffer is
// created.
static_assert(ours::kMemReadWrite == CL_MEM_READ_WRITE && ours::kMemReadOnly == CL_MEM_READ_ONLY);
static_assert(ours::kMemCopyHostPtr == CL_MEM_COPY_HOST_PTR);
static_assert(ours::kQueueProfilingEnable == CL_QUEUE_PROFILING_ENABLE);
static_assert(ours::kProgramBuildLog == CL_PROGRAM_BUILD_LOG);
static_assert(ours::kEventCommandExecutionStatus == CL_EVENT_COMMAND_EXECUTION_STATUS);
// Both ends of the interval must match, since an elapsed time is the difference between the two
// counters.
static_assert(ours::kProfilingCommandStart == CL_PROFILING_COMMAND_START);
static_assert(ours::kProfilingCommandEnd == CL_PROFILING_COMMAND_END);
// Only the widths are compared. Context properties are passed as an array, and the floating-point
// configuration is written through a pointer with a byte size, so a different width would misplace
// the data.
static_assert(sizeof(ours::cl_context_properties) == sizeof(cl_context_properties));
static_assert(sizeof(ours::cl_device_fp_config) == sizeof(cl_device_fp_config));
#endif
