#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "runtime/brook.h"
#include "runtime/kernel_context.h"
#include "runtime/runtime_control.h"
#include "runtime/worker_pool.h"

namespace brook {

struct Kernel::Argument {
    brt::ArgumentKind kind;
    StreamImpl* stream;
    ConstImpl* constant;
};

namespace {

std::atomic<brt::testing::RunHook> runHook{nullptr};
std::atomic<long> launchCount{0};
std::atomic<long> failingLaunch{0};

// Below this many elements a run stays on the calling thread.
constexpr std::size_t kMinElementsPerTask = 16384;

CpuBody cpuBodyOf(void* const* table) {
    if (table[2] == nullptr || std::strcmp(static_cast<const char*>(table[2]), "cpu") != 0 || table[3] == nullptr)
        throw std::logic_error("kernel table has no CPU body");
    return reinterpret_cast<CpuBody>(table[3]);
}

brt::GatherRecord gatherRecordOf(StreamImpl* s) {
    brt::GatherRecord r{};
    r.elementSize = StreamImpl::kElementSize;
    r.data = s->data();
    if (s->dimensions() == 2) {
        r.dimensions = 2;
        r.extent[0] = s->extent(1);
        r.extent[1] = s->extent(0);
    } else {
        r.dimensions = 1;
        r.extent[0] = s->extent(0);
        r.extent[1] = 0;
    }
    if (s->elementCount() == 0) r.extent[0] = r.extent[1] = 0;
    for (unsigned d = 0; d < r.dimensions; ++d) {
        r.domainMin[d] = 0;
        r.domainMax[d] = r.extent[d];
    }
    return r;
}

// A streamed input or extra output shorter than the domain is read and
// written through a zeroed buffer of the domain's size.
struct Staging {
    StreamImpl* stream;
    std::unique_ptr<std::byte[]> buffer;
    bool copyBack;
};

}  // namespace

Kernel::Kernel(void* const* table, KernelType type) : table_(table), type_(type) {}
Kernel::~Kernel() = default;

void Kernel::PushStream(StreamImpl* s) { arguments_.push_back({brt::ArgumentKind::Stream, s, nullptr}); }
void Kernel::PushGatherStream(StreamImpl* s) { arguments_.push_back({brt::ArgumentKind::Gather, s, nullptr}); }
void Kernel::PushReduceStream(StreamImpl* s) { arguments_.push_back({brt::ArgumentKind::Reduce, s, nullptr}); }
void Kernel::PushOutput(StreamImpl* s) { arguments_.push_back({brt::ArgumentKind::Output, s, nullptr}); }
void Kernel::PushConstant(ConstImpl* c) { arguments_.push_back({brt::ArgumentKind::Constant, nullptr, c}); }

void Kernel::run(ArgumentInfo* /*info*/) {
    if (brt::testing::RunHook hook = runHook.load()) hook();
    const bool failing = ++launchCount == failingLaunch.load();
    CpuBody body = cpuBodyOf(table_);
    // A stream bound as an output must be bound nowhere else in the launch:
    // its elements would be read after other threads wrote them, or written
    // twice. Chains never do this, so such a launch is the library's fault.
    for (const Argument& a : arguments_) {
        if (a.kind != brt::ArgumentKind::Output && a.kind != brt::ArgumentKind::Reduce) continue;
        const auto bindings = std::count_if(arguments_.begin(), arguments_.end(),
                                            [&](const Argument& b) { return b.stream == a.stream; });
        if (bindings > 1) throw std::logic_error("kernel launch binds an output stream as another argument too");
    }
    const bool reduction = type_ == KERNEL_REDUCE;

    // The domain is the first output, or the reduced input of a reduction.
    const brt::ArgumentKind domainKind = reduction ? brt::ArgumentKind::Stream : brt::ArgumentKind::Output;
    auto domainArg = std::find_if(arguments_.begin(), arguments_.end(),
                                  [&](const Argument& a) { return a.kind == domainKind; });
    auto reduceArg = std::find_if(arguments_.begin(), arguments_.end(),
                                  [](const Argument& a) { return a.kind == brt::ArgumentKind::Reduce; });
    if (domainArg == arguments_.end() || (reduction && reduceArg == arguments_.end()))
        throw std::logic_error("kernel launched without its domain stream");
    StreamImpl* domain = domainArg->stream;
    const std::size_t size = domain->elementCount();
    const std::size_t rowLength = size == 0 ? 1 : domain->extent(0);

    std::vector<brt::Argument> args(arguments_.size());
    std::vector<Staging> staged;
    for (std::size_t n = 0; n < arguments_.size(); ++n) {
        const Argument& a = arguments_[n];
        brt::Argument& out = args[n];
        out.kind = a.kind;
        switch (a.kind) {
            case brt::ArgumentKind::Stream:
            case brt::ArgumentKind::Output:
                if (a.stream->elementCount() >= size) {
                    out.elements = a.stream->data();
                } else {
                    Staging s{a.stream, std::unique_ptr<std::byte[]>(new std::byte[size * 4]()),
                              a.kind == brt::ArgumentKind::Output};
                    if (a.stream->elementCount() != 0)
                        std::memcpy(s.buffer.get(), a.stream->data(), a.stream->elementCount() * 4);
                    out.elements = s.buffer.get();
                    staged.push_back(std::move(s));
                }
                break;
            case brt::ArgumentKind::Gather:
                out.gather = gatherRecordOf(a.stream);
                break;
            case brt::ArgumentKind::Constant:
                out.constant = a.constant->value();
                break;
            case brt::ArgumentKind::Reduce:
                break;
        }
    }

    // Tasks are runs of whole rows (or, for a single row, of elements).
    const unsigned threads = brt::threadCount();
    const std::size_t unit = size > rowLength ? rowLength : 1;
    std::size_t units = size / unit;
    std::size_t tasks = 1;
    const bool floatSum = reduction && reduceArg->stream->format() == BR_FORMAT_FLOAT_1;
    if (!floatSum && threads > 1 && size >= 2 * kMinElementsPerTask) {
        tasks = std::min<std::size_t>(units, std::max<std::size_t>(1, size / kMinElementsPerTask));
        tasks = std::min<std::size_t>(tasks, std::size_t{threads} * 4);
    }
    const std::size_t unitsPerTask = (units + tasks - 1) / std::max<std::size_t>(tasks, 1);

    // One partial sum per task; integers wrap, so their order does not matter,
    // and the float sum is a single task in element order.
    std::vector<std::uint32_t> partial(tasks, 0);
    auto task = [&](std::size_t k) {
        std::size_t first = k * unitsPerTask * unit;
        std::size_t end = std::min(size, (k + 1) * unitsPerTask * unit);
        if (first >= end) return;
        brt::KernelContext context(args.data(), args.size(), size, rowLength, &partial[k]);
        body(context, first, end);
        if (failing && end == size) throw std::runtime_error("injected failure in a CPU body");
    };
    if (size != 0) brt::WorkerPool::instance().run(tasks, task);

    for (auto& s : staged)
        if (s.copyBack) std::memcpy(s.stream->data(), s.buffer.get(), s.stream->elementCount() * 4);

    if (reduction) {
        StreamImpl* result = reduceArg->stream;
        std::uint32_t sum = 0;
        if (floatSum) {
            sum = partial[0];
        } else {
            for (std::uint32_t p : partial) sum += p;
        }
        if (result->elementCount() != 0) std::memcpy(result->data(), &sum, sizeof sum);
    }
}

}  // namespace brook

namespace brt {

void setThreadLimit(unsigned threads) { WorkerPool::instance().setThreadLimit(threads); }
unsigned threadCount() { return WorkerPool::instance().threadCount(); }

namespace testing {
void setRunHook(RunHook hook) { brook::runHook.store(hook); }
long launchesBegun() { return brook::launchCount.load(); }
void failLaunch(long n) { brook::failingLaunch.store(n == 0 ? 0 : brook::launchCount.load() + n); }
}  // namespace testing

}  // namespace brt
