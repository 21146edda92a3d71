/*
 * Runs kernel launches on OpenCL devices and lists the devices present. A launch picks a
 * technique, gets its pass image translated and built once per image text, checks the image's
 * declarations against the arguments, binds buffers in the order the translated kernel expects,
 * and waits for the end. A reduction takes two steps: the pass fills a buffer of partial sums,
 * then run_reduction_sum folds them into the output element. Stream contents live in OpenClCopy
 * buffers, whose commands go through the device's one queue. Commands are waited for in
 * complete(), which also feeds the process-wide time counters.
 */
#include "runtime/opencl_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "runtime/image_translator.h"
#include "runtime/runtime_control.h"

namespace brt {

namespace {

using namespace cl;
using brook::DeviceError;
using brook::StreamImpl;

// Shared by all devices and changed outside any one device's mutex, hence atomic. Uploads and
// downloads count as transfer time; kernels, fills and buffer copies count as compute time.
std::atomic<std::uint64_t> transferNanoseconds{0};
std::atomic<std::uint64_t> computeNanoseconds{0};
std::atomic<std::uint64_t> uploads{0};
std::atomic<std::uint64_t> downloads{0};

// vPos holds position + 0.5 as a float: exact below 2^23.
constexpr std::size_t kExactPositions = std::size_t{1} << 23;

// Sums the partial sums of an integer reduction, wrapping.
constexpr const char* kIntegerSumSource = R"(
__kernel void corvel_sum(__global const uint* partials, const uint count, __global uint* result) {
    uint sum = 0u;
    for (uint i = 0u; i < count; ++i) sum += partials[i];
    result[0] = sum;
}
)";

// Asks for the length first, then for the bytes. The length includes the closing NUL, so the
// string is cut at its first NUL afterwards. A failed query gives an empty string.
std::string device_string(const Api& api, cl_device_id id, cl_device_info what) {
    std::size_t size = 0;
    if (api.GetDeviceInfo(id, what, 0, nullptr, &size) != kSuccess || size == 0) return {};
    std::string s(size, '\0');
    if (api.GetDeviceInfo(id, what, size, s.data(), nullptr) != kSuccess) return {};
    s.resize(std::strlen(s.c_str()));
    return s;
}

// T must have the size OpenCL defines for the query; one that is too small makes the query fail. A
// failure reads as zero, which callers take as a missing capability or a limit of 0.
template <class T>
T device_value(const Api& api, cl_device_id id, cl_device_info what) {
    T value{};
    if (api.GetDeviceInfo(id, what, sizeof value, &value, nullptr) != kSuccess) return T{};
    return value;
}

// One line of a build log: its first line that reports an error, or its first line.
std::string first_error(const std::string& log) {
    std::size_t at = log.find("error");
    // rfind steps back from the match to the newline before it: in a log of "1 warning", newline,
    // "3:5: error: x", the line taken is "3:5: error: x". A match on the very first line has no
    // newline before it, and the line then starts at 0.
    at = at == std::string::npos ? 0 : log.rfind('\n', at);
    at = at == std::string::npos ? 0 : at + 1;
    std::string line = log.substr(at, log.find('\n', at) - at);
    return line.size() > 300 ? line.substr(0, 300) : line;
}

// The constant buffer of a launch: entry n for the n-th constant binding of
// the pass, four lanes each. A reduction's domain maximum is that of its
// partial sums.
std::vector<cl_uint> constant_buffer(const brook::Pass& pass, const Launch& launch, std::size_t block,
                                     std::size_t partials, const std::function<DeviceError(const std::string&)>& failure) {
    std::vector<cl_uint> constants;
    for (const brook::Binding& b : pass.bindings()) {
        if (b.kind != brook::BindingKind::Constant) continue;
        if (b.parameter < 0 || static_cast<std::size_t>(b.parameter) >= launch.arguments.size())
            throw failure("a constant binding names no parameter");
        const LaunchArgument& a = launch.arguments[static_cast<std::size_t>(b.parameter)];
        // Lanes that a mode does not set stay 0.
        cl_uint entry[4] = {0, 0, 0, 0};
        switch (b.mode) {
            case brook::CONST_VALUE:
                if (a.kind != ArgumentKind::Constant) throw failure("a value binding names a stream");
                // The value's four bytes are copied without conversion, so a float keeps its bit
                // pattern in the uint lane.
                std::memcpy(&entry[0], a.constant->value(), 4);
                break;
            case brook::CONST_REDUCE_BLOCK:
                entry[0] = static_cast<cl_uint>(block);
                break;
            // Domains start at the origin, so the minimum is the all-zero entry.
            case brook::CONST_DOMAIN_MIN:
                break;
            case brook::CONST_DOMAIN_MAX:
                // The lanes are x extent, y extent and element count. A stream of 640 by 480 gives
                // 640, 480, 307200, 0; a reduction with 4 partial sums gives 4, 1, 4, 0.
                if (a.kind == ArgumentKind::Reduce) {
                    entry[0] = entry[2] = static_cast<cl_uint>(partials);
                    entry[1] = 1;
                } else if (a.stream != nullptr) {
                    entry[0] = a.stream->extent(0);
                    entry[1] = a.stream->dimensions() == 2 ? a.stream->extent(1) : 1;
                    entry[2] = static_cast<cl_uint>(a.stream->elementCount());
                } else {
                    throw failure("a domain binding names a constant");
                }
                break;
            default:
                throw failure("a constant binding of unknown usage");
        }
        constants.insert(constants.end(), entry, entry + 4);
    }

    return constants;
}

class OpenClDevice;

// One stream's buffer on one device. It owns the cl_mem and releases it through the device, so the
// device must outlive it. Its commands start at offset 0 and have ended when the methods return.
class OpenClCopy final : public DeviceCopy {
public:
    OpenClCopy(OpenClDevice& device, cl_mem memory) : device_(device), memory_(memory) {}
    ~OpenClCopy() override;
    Device& device() const override;
    void upload(const void* host, std::size_t bytes) override;
    void download(void* host, std::size_t bytes) override;
    void clear(std::size_t bytes) override;
    cl_mem memory() const { return memory_; }

private:
    OpenClDevice& device_;
    cl_mem memory_;
};

// A context and a profiling queue on one device, with the programs built for it. run() holds
// mutex_ from start to end, which guards programs_, sum_ and the arguments set on their kernels.
// The mutex is not recursive, so nothing called from run() may launch on the same device again.
class OpenClDevice final : public Device {
public:
    OpenClDevice(const OpenClDeviceInfo& info, unsigned index);
    ~OpenClDevice() override;
    OpenClDevice(const OpenClDevice&) = delete;
    OpenClDevice& operator=(const OpenClDevice&) = delete;

    std::string name() const override { return name_; }
    std::unique_ptr<DeviceCopy> createCopy(std::size_t bytes) override;
    void run(const Launch& launch) override;

    const Api& api() const { return api_; }
    cl_command_queue queue() const { return queue_; }
    // Throws DeviceError naming `what` unless status is kSuccess.
    void check(cl_int status, const std::string& what) const {
        if (status != kSuccess) throw DeviceError(what + ": " + error_name(status));
    }
    // Waits for the command, checks how it ended and adds its time to `total`.
    void complete(cl_event event, std::atomic<std::uint64_t>& total, const std::string& what) const;

private:
    // After build(), either failure is empty and kernel can be launched, or failure tells why not.
    // The handles are plain values without a destructor: copies share them, and only ~OpenClDevice
    // releases them.
    struct Program {
        cl_program program = nullptr;
        cl_kernel kernel = nullptr;
        TranslatedImage layout;
        std::string failure;  // why it cannot be built, or empty
    };

    Program& program_for(const std::string& image);
    Program build(const std::string& source, const char* kernelName) const;
    unsigned technique_for(const Launch& launch) const;
    void run_reduction_sum(const Launch& launch, cl_mem partials, std::size_t count, bool floatSum);

    const Api& api_;
    std::string name_;
    cl_device_id id_;
    cl_context context_ = nullptr;
    cl_command_queue queue_ = nullptr;
    std::size_t maxWidth_ = 0, maxHeight_ = 0, maxGroup_ = 0;
    // Rehashing does not move the mapped values, so the reference program_for returns stays valid
    // while others are added.
    std::unordered_map<std::string, Program> programs_;  // by image text
    // Built by the first integer reduction that needs it; a null kernel with an empty failure
    // means it has not been tried.
    Program sum_;
    std::mutex mutex_;
};

OpenClCopy::~OpenClCopy() { device_.api().ReleaseMemObject(memory_); }
Device& OpenClCopy::device() const { return device_; }

void OpenClCopy::upload(const void* host, std::size_t bytes) {
    if (bytes == 0) return;
    cl_event event = nullptr;
    // The write blocks, so host may be reused on return. The event is still needed for the
    // command's status and time.
    device_.check(device_.api().EnqueueWriteBuffer(device_.queue(), memory_, kTrue, 0, bytes, host, 0, nullptr, &event),
                  "copying a stream to " + device_.name());
    device_.complete(event, transferNanoseconds, "copying a stream to " + device_.name());
    // Reached only when nothing above has thrown, so a failed transfer is not counted.
    ++uploads;
}

void OpenClCopy::download(void* host, std::size_t bytes) {
    if (bytes == 0) return;
    cl_event event = nullptr;
    device_.check(device_.api().EnqueueReadBuffer(device_.queue(), memory_, kTrue, 0, bytes, host, 0, nullptr, &event),
                  "copying a stream from " + device_.name());
    device_.complete(event, transferNanoseconds, "copying a stream from " + device_.name());
    ++downloads;
}

void OpenClCopy::clear(std::size_t bytes) {
    if (bytes == 0) return;
    const cl_uint zero = 0;
    cl_event event = nullptr;
    // The pattern is 4 bytes long, so bytes has to be a multiple of 4, as it is for 32-bit
    // elements.
    device_.check(device_.api().EnqueueFillBuffer(device_.queue(), memory_, &zero, sizeof zero, 0, bytes, 0, nullptr,
                                                  &event),
                  "clearing a stream on " + device_.name());
    device_.complete(event, computeNanoseconds, "clearing a stream on " + device_.name());
}

// Needs cl::api() to be non-null, which holds for an info that opencl_devices() returned. The
// index serves only to tell devices apart by name.
OpenClDevice::OpenClDevice(const OpenClDeviceInfo& info, unsigned index)
    : api_(*cl::api()), name_("opencl:" + std::to_string(index) + " (" + info.name + ")"), id_(info.id) {
    cl_int status = kSuccess;
    context_ = api_.CreateContext(nullptr, 1, &id_, nullptr, nullptr, &status);
    check(status, "creating a context on " + name_);
    queue_ = api_.CreateCommandQueue(context_, id_, kQueueProfilingEnable, &status);
    check(status, "creating a queue on " + name_);
    // Without image support both limits stay 0, and technique_for then chooses technique 1 for any
    // stream that has elements.
    if (device_value<cl_bool>(api_, id_, kDeviceImageSupport)) {
        maxWidth_ = device_value<std::size_t>(api_, id_, kDeviceImage2dMaxWidth);
        maxHeight_ = device_value<std::size_t>(api_, id_, kDeviceImage2dMaxHeight);
    }
    maxGroup_ = device_value<std::size_t>(api_, id_, kDeviceMaxWorkGroupSize);
}

OpenClDevice::~OpenClDevice() {
    auto release = [&](Program& p) {
        // A build that failed part way leaves one or both handles null, hence the tests.
        if (p.kernel) api_.ReleaseKernel(p.kernel);
        if (p.program) api_.ReleaseProgram(p.program);
    };
    for (auto& entry : programs_) release(entry.second);
    release(sum_);
    if (queue_) api_.ReleaseCommandQueue(queue_);
    if (context_) api_.ReleaseContext(context_);
}

// Takes over the event and releases it on success and failure alike, which is why check() comes
// last: it may throw.
void OpenClDevice::complete(cl_event event, std::atomic<std::uint64_t>& total, const std::string& what) const {
    cl_int status = api_.WaitForEvents(1, &event);
    cl_int execution = kSuccess;
    // WaitForEvents reports a failed command only in general terms, while the event's own negative
    // status names the cause, so that one replaces it.
    if (api_.GetEventInfo(event, kEventCommandExecutionStatus, sizeof execution, &execution, nullptr) ==
            kSuccess &&
        execution < 0)
        status = execution;
    cl_ulong start = 0, end = 0;
    // The times are unsigned, so an end before the start would wrap to a huge sum; such a pair
    // adds nothing. A failure to read the times is not an error of the command.
    if (status == kSuccess &&
        api_.GetEventProfilingInfo(event, kProfilingCommandStart, sizeof start, &start, nullptr) == kSuccess &&
        api_.GetEventProfilingInfo(event, kProfilingCommandEnd, sizeof end, &end, nullptr) == kSuccess &&
        end > start)
        total += end - start;
    api_.ReleaseEvent(event);
    check(status, what);
}

// The contents of a new buffer are undefined until it is uploaded, cleared or written by a kernel.
std::unique_ptr<DeviceCopy> OpenClDevice::createCopy(std::size_t bytes) {
    cl_int status = kSuccess;
    // An empty stream still has a buffer: kernels take one for every argument.
    cl_mem memory = api_.CreateBuffer(context_, kMemReadWrite, std::max<std::size_t>(bytes, 4), nullptr, &status);
    check(status, "allocating a stream of " + std::to_string(bytes) + " bytes on " + name_);
    return std::make_unique<OpenClCopy>(*this, memory);
}

// Failures are returned in the Program and not thrown, so that the caller can keep them and report
// the same reason at a later launch without building again.
OpenClDevice::Program OpenClDevice::build(const std::string& source, const char* kernelName) const {
    Program p;
    const char* text = source.c_str();
    cl_int status = kSuccess;
    p.program = api_.CreateProgramWithSource(context_, 1, &text, nullptr, &status);
    if (status != kSuccess) {
        p.failure = error_name(status);
        return p;
    }
    // Division and square root correctly rounded; no contraction (the
    // source's pragma), no relaxed or fast maths, denormals kept.
    status = api_.BuildProgram(p.program, 1, &id_, "-cl-fp32-correctly-rounded-divide-sqrt", nullptr, nullptr);
    if (status != kSuccess) {
        std::string log;
        std::size_t size = 0;
        // The log only adds detail; when it cannot be read, the failure is the status name alone.
        if (api_.GetProgramBuildInfo(p.program, id_, kProgramBuildLog, 0, nullptr, &size) == kSuccess && size) {
            log.resize(size);
            api_.GetProgramBuildInfo(p.program, id_, kProgramBuildLog, size, log.data(), nullptr);
        }
        p.failure = error_name(status) + (log.empty() ? "" : " (" + first_error(log) + ")");
        return p;
    }
    p.kernel = api_.CreateKernel(p.program, kernelName, &status);
    if (status != kSuccess) p.failure = error_name(status);
    return p;
}

// The key is the whole image text, so passes with equal text share one program. Translation and
// build failures are stored just like successes.
OpenClDevice::Program& OpenClDevice::program_for(const std::string& image) {
    const auto found = programs_.find(image);
    if (found != programs_.end()) return found->second;
    Program p;
    try {
        TranslatedImage translated = translate_image(image);
        p = build(translated.source, "corvel_pass");
        // Moved only now because build() reads the source from it.
        p.layout = std::move(translated);
    } catch (const ImageError& e) {
        p.failure = e.what();
    }
    return programs_.emplace(image, std::move(p)).first->second;
}

// Technique 0 unless a stream of the launch exceeds the device's 2-D image
// limits (a 1-D stream counts as one row), or the setting forces one.
unsigned OpenClDevice::technique_for(const Launch& launch) const {
    // A forced technique skips the size test; run() still checks that the kernel has it.
    if (const int forced = forced_technique(); forced >= 0) return static_cast<unsigned>(forced);
    for (const LaunchArgument& a : launch.arguments) {
        if (a.stream == nullptr) continue;
        const std::size_t y = a.stream->dimensions() == 2 ? a.stream->extent(1) : 1;
        if (a.stream->extent(0) > maxWidth_ || y > maxHeight_) return 1;
    }
    return 0;
}

void OpenClDevice::run(const Launch& launch) {
    // Held until the launch has ended, because arguments are state of the shared kernel object:
    // another launch between setting them and the enqueue would replace the buffers.
    std::lock_guard<std::mutex> hold(mutex_);
    const unsigned technique = technique_for(launch);
    const std::string passName = launch.passName(technique);
    if (launch.descriptor == nullptr || launch.descriptor->techniques().size() <= technique ||
        launch.descriptor->techniques()[technique].passes().empty())
        throw DeviceError(passName + ": no pass to run on " + name_);
    const brook::Pass& pass = launch.descriptor->techniques()[technique].passes()[0];
    auto failure = [&](const std::string& what) { return DeviceError(passName + " on " + name_ + ": " + what); };

    StreamImpl& domain = launch.domain();
    const std::size_t count = domain.elementCount();
    // The kernels take counts and indices as 32-bit uint, so a larger count would be cut off by
    // the casts below.
    if (count > 0xFFFFFFFFu) throw failure("more than 2^32 - 1 elements");
    const StreamImpl* result = nullptr;
    for (const LaunchArgument& a : launch.arguments)
        if (a.kind == ArgumentKind::Reduce) result = a.stream;
    const bool floatSum = launch.reduction && result->format() == brook::BR_FORMAT_FLOAT_1;
    // An integer reduction sums blocks of about sqrt(count) elements; a float
    // sum is one block, added in element order.
    const std::size_t block = !launch.reduction ? 0
                              : floatSum        ? std::max<std::size_t>(count, 1)
                                                : std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(double(count)))));
    // Rounds up, so the last block may be short: 10 integers make blocks of 4 and 3 partial sums,
    // 10 floats make one block and 1 partial sum. For an empty domain block is still 1, which
    // avoids a division by zero, and partials is 0.
    const std::size_t partials = launch.reduction ? (count + block - 1) / block : 0;
    // Only technique 0 keeps a 2-D domain's shape. For a domain of 640 by 480 it runs over 640 by
    // 480, while technique 1 runs over 307200 by 1.
    std::size_t rangeX = count, rangeY = 1;
    if (launch.reduction) {
        rangeX = partials;
    } else if (technique == 0 && domain.dimensions() == 2) {
        rangeX = domain.extent(0);
        rangeY = domain.extent(1);
    }

    if (pass.imageText().empty()) throw failure("the pass has no image");
    Program& program = program_for(pass.imageText());
    if (!program.failure.empty()) throw failure(program.failure);
    const TranslatedImage& layout = program.layout;
    // A range of exactly 2^23 passes: its last position is 8388607.5, which a float still holds
    // exactly.
    if (layout.readsPosition && (rangeX > kExactPositions || rangeY > kExactPositions))
        throw failure("vPos cannot tell apart more than 2^23 positions along a dimension");

    // The image's declarations against the launch's arguments. Element
    // types need not match: every element is 32 bits, read as the image says.
    std::vector<const LaunchArgument*> outputs, inputs;
    for (const LaunchArgument& a : launch.arguments) {
        if (a.kind == ArgumentKind::Output || a.kind == ArgumentKind::Reduce) outputs.push_back(&a);
        if (a.kind == ArgumentKind::Stream || a.kind == ArgumentKind::Gather) inputs.push_back(&a);
    }
    std::size_t constantBindings = 0;
    for (const brook::Binding& b : pass.bindings()) constantBindings += b.kind == brook::BindingKind::Constant;
    // Outputs and resources must match one for one, since each takes a fixed run of kernel
    // parameters. The pass may bind more constants than the image declares, but not fewer.
    if (layout.outputs.size() != outputs.size() || layout.resources.size() != inputs.size() ||
        layout.constantCount > constantBindings)
        throw failure("the image's outputs, resources or constants do not match the kernel's");
    std::vector<cl_uint> constants = constant_buffer(pass, launch, block, partials, failure);

    // Buffers that live for this launch only.
    struct Buffer {
        // Releases the buffer however run() is left, also when a check throws; a buffer that was
        // not needed stays null.
        const Api& api;
        cl_mem memory = nullptr;
        ~Buffer() {
            if (memory) api.ReleaseMemObject(memory);
        }
    };
    cl_int status = kSuccess;
    Buffer partialSums{api_};
    if (launch.reduction) {
        // OpenCL refuses buffers of size 0, so an empty reduction still gets room for one sum.
        partialSums.memory = api_.CreateBuffer(context_, kMemReadWrite, std::max<std::size_t>(partials, 1) * 4,
                                               nullptr, &status);
        check(status, passName + ": allocating partial sums");
        // A reduction's output register starts at 0.
        const cl_uint zero = 0;
        cl_event event = nullptr;
        check(api_.EnqueueFillBuffer(queue_, partialSums.memory, &zero, 4, 0, std::max<std::size_t>(partials, 1) * 4, 0,
                                     nullptr, &event),
              passName + ": clearing partial sums");
        complete(event, computeNanoseconds, passName + ": clearing partial sums");
    }
    Buffer constantBuffer{api_};
    // constants cannot be empty here, because the check above found at least constantCount
    // constant bindings.
    if (layout.constantCount != 0) {
        constantBuffer.memory = api_.CreateBuffer(context_, kMemReadOnly | kMemCopyHostPtr,
                                                  constants.size() * 4, constants.data(), &status);
        check(status, passName + ": the constant buffer");
    }

    // Each call of argument() fills the next parameter, so the order of the calls below is the
    // translated kernel's parameter order: outputs, resources, constant buffer, range. The
    // constant parameter exists only when the image declares entries; setting it otherwise would
    // shift the two extents.
    cl_uint index = 0;
    auto argument = [&](const auto& value) {
        check(api_.SetKernelArg(program.kernel, index++, sizeof value, &value), passName + ": setting its arguments");
    };
    auto memoryOf = [](DeviceCopy& copy) { return static_cast<OpenClCopy&>(copy).memory(); };
    for (const LaunchArgument* a : outputs) {
        if (a->kind == ArgumentKind::Reduce) {
            // The pass writes its partial sums here; the reduction's own stream is written later
            // by run_reduction_sum.
            argument(partialSums.memory);
            argument(static_cast<cl_uint>(partials));
        } else {
            argument(memoryOf(a->stream->deviceElementsForWriting(*this)));
            argument(static_cast<cl_uint>(a->stream->elementCount()));
        }
    }
    for (const LaunchArgument* a : inputs) {
        argument(memoryOf(a->stream->deviceElements(*this)));
        argument(static_cast<cl_uint>(a->stream->extent(0)));
        argument(static_cast<cl_uint>(a->stream->dimensions() == 2 ? a->stream->extent(1) : 1));
        argument(static_cast<cl_uint>(a->stream->elementCount()));
    }
    if (layout.constantCount != 0) argument(constantBuffer.memory);
    argument(static_cast<cl_uint>(rangeX));
    argument(static_cast<cl_uint>(rangeY));

    if (rangeX != 0 && rangeY != 0) {
        // Both shapes hold 64 work items, so the one test of maxGroup_ covers both. A device that
        // allows fewer chooses its own grouping.
        std::size_t local[2] = {rangeY > 1 ? 16u : 64u, rangeY > 1 ? 4u : 1u};
        const bool grouped = maxGroup_ >= 64;
        std::size_t global[2] = {rangeX, rangeY};
        // The global size must be a multiple of the group size: 100 by 30 in groups of 16 by 4
        // becomes 112 by 32. The kernel was given the unrounded extents and uses them to skip the
        // surplus items.
        if (grouped)
            for (int d = 0; d < 2; ++d) global[d] = (global[d] + local[d] - 1) / local[d] * local[d];
        cl_event event = nullptr;
        check(api_.EnqueueNDRangeKernel(queue_, program.kernel, 2, nullptr, global, grouped ? local : nullptr, 0,
                                        nullptr, &event),
              passName + " on " + name_);
        complete(event, computeNanoseconds, passName + " on " + name_);
    }
    // Runs for an empty domain too, so that the output element still gets its 0.
    if (launch.reduction) run_reduction_sum(launch, partialSums.memory, partials, floatSum);
}

// The sum of the partial sums into the reduction's single output element.
void OpenClDevice::run_reduction_sum(const Launch& launch, cl_mem partials, std::size_t count, bool floatSum) {
    StreamImpl* result = nullptr;
    for (const LaunchArgument& a : launch.arguments)
        if (a.kind == ArgumentKind::Reduce) result = a.stream;
    if (result->elementCount() == 0) return;
    cl_mem target = static_cast<OpenClCopy&>(result->deviceElementsForWriting(*this)).memory();
    const std::string what = launch.passName() + ": adding partial sums on " + name_;
    cl_event event = nullptr;
    // The sum of no elements is 0. It has to be written, as the partial sums buffer then holds no
    // result to copy.
    if (count == 0) {
        const cl_uint zero = 0;
        check(api_.EnqueueFillBuffer(queue_, target, &zero, 4, 0, 4, 0, nullptr, &event), what);
    } else if (floatSum) {
        // A float sum has exactly one partial sum, its block being the whole domain, so copying
        // that element finishes it.
        check(api_.EnqueueCopyBuffer(queue_, partials, target, 0, 0, 4, 0, nullptr, &event), what);
    } else {
        if (sum_.kernel == nullptr && sum_.failure.empty()) sum_ = build(kIntegerSumSource, "corvel_sum");
        if (!sum_.failure.empty()) throw DeviceError(what + ": " + sum_.failure);
        const cl_uint n = static_cast<cl_uint>(count);
        check(api_.SetKernelArg(sum_.kernel, 0, sizeof partials, &partials), what);
        check(api_.SetKernelArg(sum_.kernel, 1, sizeof n, &n), what);
        check(api_.SetKernelArg(sum_.kernel, 2, sizeof target, &target), what);
        // One work item adds all the partial sums in a loop. Wrapping uint addition gives the same
        // bits as two's complement int addition, so signed elements need no kernel of their own.
        const std::size_t one = 1;
        check(api_.EnqueueNDRangeKernel(queue_, sum_.kernel, 1, nullptr, &one, nullptr, 0, nullptr, &event), what);
    }
    complete(event, computeNanoseconds, what);
}

}  // namespace

// An empty result means that the device meets every requirement tested here. Otherwise the gaps
// are joined in a fixed order, as in "a compiler, single-precision denormals".
std::string missing_capabilities(const DeviceCapabilities& c) {
    std::string missing;
    auto lacks = [&](const char* what) { missing += (missing.empty() ? "" : ", ") + std::string(what); };
    if (!c.available) lacks("availability");
    if (!c.compiler) lacks("a compiler");
    if (!(c.single & kFpCorrectlyRoundedDivideSqrt))
        lacks("correctly rounded single-precision division and square root");
    if (!(c.single & kFpDenorm)) lacks("single-precision denormals");
    if (!(c.single & kFpRoundToNearest) || !(c.single & kFpInfNan)) lacks("IEEE single precision");
    const cl_device_fp_config ieee = kFpDenorm | kFpRoundToNearest | kFpInfNan;
    // All three bits are needed at once; a device without double precision reports 0 and fails the
    // test.
    if ((c.twice & ieee) != ieee) lacks("IEEE double precision");
    return missing;
}

// Having no loader or no platform gives an empty list, not an error, and a platform that fails or
// has no devices is passed over without hiding the others. Devices that lack a capability stay in
// the list, with the gaps named in their last field.
std::vector<OpenClDeviceInfo> opencl_devices() {
    std::vector<OpenClDeviceInfo> devices;
    const Api* api = cl::api();
    if (api == nullptr) return devices;
    cl_uint platformCount = 0;
    if (api->GetPlatformIDs(0, nullptr, &platformCount) != kSuccess || platformCount == 0) return devices;
    std::vector<cl_platform_id> platforms(platformCount);
    if (api->GetPlatformIDs(platformCount, platforms.data(), nullptr) != kSuccess) return devices;
    for (cl_platform_id platform : platforms) {
        cl_uint count = 0;
        if (api->GetDeviceIDs(platform, kDeviceTypeAll, 0, nullptr, &count) != kSuccess || count == 0) continue;
        std::vector<cl_device_id> ids(count);
        if (api->GetDeviceIDs(platform, kDeviceTypeAll, count, ids.data(), nullptr) != kSuccess) continue;
        for (cl_device_id id : ids) {
            const DeviceCapabilities capabilities{device_value<cl_bool>(*api, id, kDeviceAvailable) != 0,
                                                  device_value<cl_bool>(*api, id, kDeviceCompilerAvailable) != 0,
                                                  device_value<cl_device_fp_config>(*api, id, kDeviceSingleFpConfig),
                                                  device_value<cl_device_fp_config>(*api, id, kDeviceDoubleFpConfig)};
            devices.push_back({id, device_string(*api, id, kDeviceName),
                               (device_value<cl_device_type>(*api, id, kDeviceType) & kDeviceTypeGpu) != 0,
                               missing_capabilities(capabilities)});
        }
    }
    return devices;
}

std::unique_ptr<Device> open_opencl_device(const OpenClDeviceInfo& info, unsigned index) {
    return std::make_unique<OpenClDevice>(info, index);
}

// Converts nanoseconds to seconds. The counters are read one by one, so values taken while a
// launch is running may not belong to the same moment.
DeviceTimes deviceTimes() {
    return {transferNanoseconds.load() * 1e-9, computeNanoseconds.load() * 1e-9, uploads.load(), downloads.load()};
}

void resetDeviceTimes() {
    transferNanoseconds = 0;
    computeNanoseconds = 0;
    uploads = 0;
    downloads = 0;
}

}  // namespace brt
