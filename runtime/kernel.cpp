#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "runtime/brook.h"
#include "runtime/device.h"
#include "runtime/runtime_control.h"

namespace brook {

namespace {

std::atomic<brt::testing::RunHook> runHook{nullptr};
std::atomic<long> launchCount{0};
std::atomic<long> failingLaunch{0};

CpuBody cpuBodyOf(void* const* table) {
    if (table[2] == nullptr || std::strcmp(static_cast<const char*>(table[2]), "cpu") != 0) return nullptr;
    return reinterpret_cast<CpuBody>(table[3]);
}

}  // namespace

// Room for the longest parameter list of the library's kernels, in one allocation.
Kernel::Kernel(void* const* table, KernelType type) : table_(table), type_(type) { arguments_.reserve(16); }
Kernel::~Kernel() = default;

void Kernel::PushStream(StreamImpl* s) { arguments_.push_back({brt::ArgumentKind::Stream, s, nullptr}); }
void Kernel::PushGatherStream(StreamImpl* s) { arguments_.push_back({brt::ArgumentKind::Gather, s, nullptr}); }
void Kernel::PushReduceStream(StreamImpl* s) { arguments_.push_back({brt::ArgumentKind::Reduce, s, nullptr}); }
void Kernel::PushOutput(StreamImpl* s) { arguments_.push_back({brt::ArgumentKind::Output, s, nullptr}); }
void Kernel::PushConstant(ConstImpl* c) { arguments_.push_back({brt::ArgumentKind::Constant, nullptr, c}); }

void Kernel::run(ArgumentInfo* /*info*/) {
    // A delivery is asked of the next launch that writes the stream, whatever becomes of it.
    for (brt::LaunchArgument& a : arguments_)
        if (a.kind == brt::ArgumentKind::Output || a.kind == brt::ArgumentKind::Reduce)
            a.delivery = a.stream->takeDelivery();
    if (brt::testing::RunHook hook = runHook.load()) hook();
    const bool failing = ++launchCount == failingLaunch.load();
    // A stream bound as an output must be bound nowhere else in the launch:
    // its elements would be read after other threads wrote them, or written
    // twice. Chains never do this, so such a launch is the library's fault.
    for (const brt::LaunchArgument& a : arguments_) {
        if (a.kind != brt::ArgumentKind::Output && a.kind != brt::ArgumentKind::Reduce) continue;
        const auto bindings = std::count_if(arguments_.begin(), arguments_.end(),
                                            [&](const brt::LaunchArgument& b) { return b.stream == a.stream; });
        if (bindings > 1) throw std::logic_error("kernel launch binds an output stream as another argument too");
    }
    const bool reduction = type_ == KERNEL_REDUCE;
    const auto has = [&](brt::ArgumentKind kind) {
        return std::any_of(arguments_.begin(), arguments_.end(), [&](const brt::LaunchArgument& a) { return a.kind == kind; });
    };
    if (!has(reduction ? brt::ArgumentKind::Stream : brt::ArgumentKind::Output) ||
        (reduction && !has(brt::ArgumentKind::Reduce)))
        throw std::logic_error("kernel launched without its domain stream");
    const bool named = table_[0] != nullptr && std::strcmp(static_cast<const char*>(table_[0]), "cal") == 0;
    const brt::Launch launch{named ? static_cast<const KernelDesc*>(table_[1]) : nullptr, cpuBodyOf(table_), reduction,
                             arguments_, failing};
    brt::run_launch(launch);
}

}  // namespace brook

namespace brt {

brook::StreamImpl& Launch::domain() const {
    const ArgumentKind kind = reduction ? ArgumentKind::Stream : ArgumentKind::Output;
    return *std::find_if(arguments.begin(), arguments.end(), [&](const LaunchArgument& a) { return a.kind == kind; })
                ->stream;
}

std::string Launch::passName(unsigned technique) const {
    if (descriptor == nullptr || descriptor->techniques().size() <= technique ||
        descriptor->techniques()[technique].passes().empty())
        return "a kernel without technique " + std::to_string(technique);
    std::string name = descriptor->techniques()[technique].passes()[0].name();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

namespace testing {
void setRunHook(RunHook hook) { brook::runHook.store(hook); }
long launchesBegun() { return brook::launchCount.load(); }
void failLaunch(long n) { brook::failingLaunch.store(n == 0 ? 0 : brook::launchCount.load() + n); }
}  // namespace testing

}  // namespace brt
