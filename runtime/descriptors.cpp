/*
 * Builds kernel descriptors through chained calls, each returning its own object: passes gather
 * bindings in call order, techniques gather passes, descriptors gather techniques. The descriptor
 * also works out on demand, and caches, whether its kernel sets every output element without
 * reading it.
 */
#include "runtime/brook.h"
#include "runtime/image_outputs.h"

namespace brook {

Pass::Pass(const char* name) : name_(name) {}

Pass& Pass::image(const char* il) {
    image_ = il;
    return *this;
}

Pass& Pass::constant(int parameter, ConstUsage usage) {
    bindings_.push_back({BindingKind::Constant, parameter, usage});
    return *this;
}

Pass& Pass::input(int parameter, int /*index*/, AccessType access) {
    bindings_.push_back({BindingKind::Input, parameter, access});
    return *this;
}

Pass& Pass::output(int parameter, int /*index*/, AccessType access) {
    bindings_.push_back({BindingKind::Output, parameter, access});
    return *this;
}

Technique& Technique::addressTranslation() {
    addressTranslation_ = true;
    return *this;
}

Technique& Technique::pass(Pass& p) {
    passes_.push_back(p);
    return *this;
}

KernelDesc& KernelDesc::operator=(const KernelDesc& other) {
    techniques_ = other.techniques_;
    // The cache is atomic and so not copyable; the next query works the answer out again from the
    // new techniques.
    overwritesOutputs_ = kUnknown;
    return *this;
}

KernelDesc& KernelDesc::technique(Technique& t) {
    techniques_.push_back(t);
    overwritesOutputs_ = kUnknown;
    return *this;
}

bool KernelDesc::overwritesOutputs() const {
    int known = overwritesOutputs_.load(std::memory_order_relaxed);
    if (known == kUnknown) {
        // Reads only the first technique's first pass; with none the answer is false, and the CPU
        // device then keeps or zeroes the outputs' content.
        known = !techniques_.empty() && !techniques_[0].passes().empty() &&
                brt::image_overwrites_outputs(techniques_[0].passes()[0].imageText());
        // Threads racing here derive the same value from the same image, so relaxed order is
        // enough.
        overwritesOutputs_.store(known, std::memory_order_relaxed);
    }
    return known != 0;
}

}  // namespace brook
