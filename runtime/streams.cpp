#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/brook.h"
#include "runtime/runtime_control.h"

namespace brook {

namespace {
std::atomic<long> liveStreamCount{0};
std::atomic<long> streamCount{0};
std::atomic<long> failingStream{0};

std::size_t elementCountOf(unsigned dimensions, const unsigned* extents) {
    std::uint64_t count = 1;
    for (unsigned d = 0; d < dimensions; ++d) {
        if (extents[d] == 0) return 0;
        if (count > std::numeric_limits<std::uint64_t>::max() / extents[d]) throw std::bad_alloc();
        count *= extents[d];
    }
    if (count > std::numeric_limits<std::size_t>::max() / StreamImpl::kElementSize) throw std::bad_alloc();
    return static_cast<std::size_t>(count);
}

// Zero-filled storage; memory that cannot be had fails the call with bad_alloc.
std::byte* allocate(std::size_t count) {
    if (++streamCount == failingStream.load()) throw std::bad_alloc();
    if (count == 0) return nullptr;
    void* p = std::calloc(count, StreamImpl::kElementSize);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<std::byte*>(p);
}
}  // namespace

StreamImpl::StreamImpl(unsigned dimensions, const unsigned* extents, BRformat format)
    : dimensions_(dimensions == 2 ? 2 : 1),
      extents_{extents[0], dimensions == 2 ? extents[1] : 1},
      format_(format),
      count_(elementCountOf(dimensions_, extents_)),
      storage_(allocate(count_)) {
    ++liveStreamCount;
}

StreamImpl::~StreamImpl() { --liveStreamCount; }

void StreamImpl::Free::operator()(std::byte* p) const { std::free(p); }

SystemRT* SystemRT::getInstance() {
    static SystemRT instance;
    return &instance;
}

StreamImpl* SystemRT::createStreamImpl(unsigned dimensions, const unsigned* extents, const BRformat* formats,
                                       unsigned /*formatCount*/) {
    return new StreamImpl(dimensions, extents, formats[0]);
}

StreamData::StreamData(StreamImpl* impl) : impl_(impl) { ++impl_->handles_; }

StreamData::~StreamData() {
    if (--impl_->handles_ == 0) delete impl_;
}

void StreamData::read(const void* source, const char* /*flags*/) {
    if (impl_->count_ != 0) std::memcpy(impl_->data(), source, impl_->count_ * StreamImpl::kElementSize);
}

void StreamData::write(void* destination, const char* /*flags*/) const {
    if (impl_->count_ != 0) std::memcpy(destination, impl_->data(), impl_->count_ * StreamImpl::kElementSize);
}

ConstImpl::ConstImpl(const void* value, BRformat format) : format_(format), bits_(0) {
    std::memcpy(&bits_, value, sizeof bits_);
}

ConstData::ConstData(const void* value, BRformat format, BaseDevice* /*device*/, unsigned /*count*/)
    : impl_(value, format) {}

}  // namespace brook

long brt::testing::liveStreams() { return brook::liveStreamCount.load(); }
long brt::testing::streamsCreated() { return brook::streamCount.load(); }
void brt::testing::failStream(long n) { brook::failingStream.store(n == 0 ? 0 : brook::streamCount.load() + n); }
