// The CPU device: the kernel's CPU body on the worker threads, over host
// copies of the streams.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "runtime/device.h"
#include "runtime/host_storage.h"
#include "runtime/runtime_control.h"
#include "runtime/worker_pool.h"

namespace brt {

namespace {

std::atomic<testing::TaskHook> taskHook{nullptr};

// Tells the task hook, if any, that a task runs while it lives.
class TaskWatch {
public:
    TaskWatch() : hook_(taskHook.load(std::memory_order_relaxed)) {
        if (hook_ != nullptr) hook_(true);
    }
    ~TaskWatch() {
        if (hook_ != nullptr) hook_(false);
    }
    TaskWatch(const TaskWatch&) = delete;
    TaskWatch& operator=(const TaskWatch&) = delete;

private:
    testing::TaskHook hook_;
};

// Below this many elements a run stays on the calling thread.
constexpr std::size_t kMinElementsPerTask = 16384;

GatherRecord gatherRecordOf(brook::StreamImpl& s) {
    GatherRecord r{};
    r.elementSize = brook::StreamImpl::kElementSize;
    r.data = s.hostElements();
    if (s.dimensions() == 2) {
        r.dimensions = 2;
        r.extent[0] = s.extent(1);
        r.extent[1] = s.extent(0);
    } else {
        r.dimensions = 1;
        r.extent[0] = s.extent(0);
        r.extent[1] = 0;
    }
    if (s.elementCount() == 0) r.extent[0] = r.extent[1] = 0;
    for (unsigned d = 0; d < r.dimensions; ++d) {
        r.domainMin[d] = 0;
        r.domainMax[d] = r.extent[d];
    }
    return r;
}

// A streamed input or extra output shorter than the domain is read and
// written through a zeroed buffer of the domain's size.
struct Staging {
    brook::StreamImpl* stream;
    std::unique_ptr<std::byte[]> buffer;
    bool copyBack;
};

// An output written straight into host memory: `content` is what the
// stream holds now, copied there before the tasks start, when the kernel
// may read it and it is not there already.
struct Delivery {
    brook::StreamImpl* stream;
    std::byte* host;
    const std::byte* content;
};

bool overlaps(const std::byte* a, const std::byte* b, std::size_t bytes) {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

// The deliveries a launch can honour. Host memory is written from the
// moment its tasks start, so a failure after that would leave it part
// written: a launch made to fail (testing::failLaunch) delivers nothing,
// and a body that can fail in its tasks is not to be delivered by its
// caller (Stream::deliver_to).
// So does one whose streams live on a device (its CPU body runs as the
// fallback of a failed pass), and an output that is not of the domain's
// size, that sits at an address row bodies cannot read as 32-bit words, or
// whose memory overlaps another delivered output's.
std::vector<Delivery> deliveriesOf(const Launch& launch, std::size_t size) {
    std::vector<Delivery> deliveries;
    if (launch.failing || stream_device() != nullptr || size == 0) return deliveries;
    const std::size_t bytes = size * brook::StreamImpl::kElementSize;
    for (const LaunchArgument& a : launch.arguments) {
        if (a.kind != ArgumentKind::Output || a.delivery == nullptr || a.stream->elementCount() != size ||
            reinterpret_cast<std::uintptr_t>(a.delivery) % alignof(std::uint32_t) != 0)
            continue;
        if (std::none_of(deliveries.begin(), deliveries.end(),
                         [&](const Delivery& d) { return overlaps(d.host, a.delivery, bytes); }))
            deliveries.push_back({a.stream, a.delivery, nullptr});
    }
    return deliveries;
}

class CpuDevice final : public Device {
public:
    std::string name() const override { return "cpu"; }
    std::unique_ptr<DeviceCopy> createCopy(std::size_t) override {
        throw std::logic_error("the CPU works on host copies");
    }
    void run(const Launch& launch) override;
};

void CpuDevice::run(const Launch& launch) {
    if (launch.body == nullptr) throw std::logic_error("kernel table has no CPU body");
    const bool reduction = launch.reduction;
    brook::StreamImpl& domain = launch.domain();
    const auto reduceArg = std::find_if(launch.arguments.begin(), launch.arguments.end(),
                                        [](const LaunchArgument& a) { return a.kind == ArgumentKind::Reduce; });
    const std::size_t size = domain.elementCount();
    const std::size_t rowLength = size == 0 ? 1 : domain.extent(0);

    // Outputs of the domain's size need no zeros where the kernel sets every
    // element without reading it; a new one that does read it is zeroed by
    // each task for its own elements.
    const bool overwrites = launch.descriptor != nullptr && launch.descriptor->overwritesOutputs();
    std::vector<std::byte*> zeroedByTasks;
    // The arguments as the body sees them; the library's kernels take at most 15.
    const std::size_t argumentCount = launch.arguments.size();
    std::array<Argument, 16> fewArgs;
    std::vector<Argument> manyArgs(argumentCount > fewArgs.size() ? argumentCount : 0);
    Argument* const args = manyArgs.empty() ? fewArgs.data() : manyArgs.data();
    std::vector<Staging> staged;
    // Every stream that borrows memory a delivered output is written into,
    // the launch's inputs among them, first gets a copy of its own.
    std::vector<Delivery> deliveries = deliveriesOf(launch, size);
    for (const Delivery& d : deliveries) d.stream->prepareDelivery(d.host);
    for (std::size_t n = 0; n < argumentCount; ++n) {
        const LaunchArgument& a = launch.arguments[n];
        Argument& out = args[n];
        out = Argument{};
        out.kind = a.kind;
        switch (a.kind) {
            case ArgumentKind::Stream:
            case ArgumentKind::Output: {
                const bool output = a.kind == ArgumentKind::Output;
                const auto delivery = std::find_if(deliveries.begin(), deliveries.end(),
                                                   [&](const Delivery& d) { return d.stream == a.stream; });
                if (output && delivery != deliveries.end()) {
                    out.elements = delivery->host;
                    if (overwrites) break;
                    if (a.stream->zerosWithoutStorage()) {
                        zeroedByTasks.push_back(out.elements);
                    } else if (const std::byte* content = a.stream->hostElements(); content != delivery->host) {
                        delivery->content = content;
                    }
                    break;
                }
                if (output && a.stream->elementCount() == size && (overwrites || a.stream->zerosWithoutStorage())) {
                    out.elements = a.stream->hostElementsForOverwriting();
                    if (!overwrites) zeroedByTasks.push_back(out.elements);
                    break;
                }
                std::byte* elements = output ? a.stream->hostElementsForWriting()
                                             : const_cast<std::byte*>(a.stream->hostElements());
                if (a.stream->elementCount() >= size) {
                    out.elements = elements;
                } else {
                    Staging s{a.stream, std::unique_ptr<std::byte[]>(new std::byte[size * 4]()), output};
                    if (a.stream->elementCount() != 0) std::memcpy(s.buffer.get(), elements, a.stream->elementCount() * 4);
                    out.elements = s.buffer.get();
                    staged.push_back(std::move(s));
                }
                break;
            }
            case ArgumentKind::Gather:
                out.gather = gatherRecordOf(*a.stream);
                break;
            case ArgumentKind::Constant:
                out.constant = a.constant->value();
                break;
            case ArgumentKind::Reduce:
                break;
        }
    }

    // Tasks are runs of whole rows (or, for a single row, of elements).
    const unsigned threads = threadCount();
    const std::size_t unit = size > rowLength ? rowLength : 1;
    std::size_t units = size / unit;
    std::size_t tasks = 1;
    const bool floatSum = reduction && reduceArg->stream->format() == brook::BR_FORMAT_FLOAT_1;
    if (!floatSum && threads > 1 && size >= 2 * kMinElementsPerTask) {
        tasks = std::min<std::size_t>(units, std::max<std::size_t>(1, size / kMinElementsPerTask));
        tasks = std::min<std::size_t>(tasks, std::size_t{threads} * 4);
    }
    const std::size_t unitsPerTask = (units + tasks - 1) / std::max<std::size_t>(tasks, 1);

    // One partial sum per task of a reduction; integers wrap, so their order
    // does not matter, and the float sum is a single task in element order.
    std::vector<std::uint32_t> partial(reduction ? tasks : 0, 0);
    // Nothing that can fail is left before the tasks: now host memory may be written.
    for (const Delivery& d : deliveries) {
        if (d.content != nullptr) copy_bytes(d.host, d.content, size * brook::StreamImpl::kElementSize);
        d.stream->deliveredInto(d.host);
    }
    auto task = [&](std::size_t k) {
        std::size_t first = k * unitsPerTask * unit;
        std::size_t end = std::min(size, (k + 1) * unitsPerTask * unit);
        if (first >= end) return;
        const TaskWatch watch;
        for (std::byte* elements : zeroedByTasks) std::memset(elements + first * 4, 0, (end - first) * 4);
        KernelContext context(args, argumentCount, size, rowLength, reduction ? &partial[k] : nullptr);
        launch.body(context, first, end);
        if (launch.failing && end == size) throw std::runtime_error("injected failure in a CPU body");
    };
    if (size != 0) WorkerPool::instance().run(tasks, task);

    for (auto& s : staged)
        if (s.copyBack) std::memcpy(s.stream->hostElementsForWriting(), s.buffer.get(), s.stream->elementCount() * 4);

    if (reduction) {
        brook::StreamImpl* result = reduceArg->stream;
        std::uint32_t sum = 0;
        if (floatSum) {
            sum = partial[0];
        } else {
            for (std::uint32_t p : partial) sum += p;
        }
        if (result->elementCount() != 0) std::memcpy(result->hostElementsForWriting(), &sum, sizeof sum);
    }
}

}  // namespace

Device& cpu_device() {
    static CpuDevice device;
    return device;
}

void testing::setTaskHook(TaskHook hook) { taskHook.store(hook); }

void setThreadLimit(unsigned threads) { WorkerPool::instance().setThreadLimit(threads); }
unsigned threadCount() { return WorkerPool::instance().threadCount(); }

}  // namespace brt
