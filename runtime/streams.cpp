/*
 * Keeps a stream's elements in memory borrowed from the host, in storage of its own, or in a copy
 * on a device. hostCurrent_ and deviceCurrent_ tell which side holds the present values, and
 * asking for the outdated side refreshes it from the other. On the host side borrowed memory goes
 * before own storage, and having neither reads as zeros. Borrowing streams are linked in one
 * shared list, so that before host memory is overwritten the streams borrowing it get copies of
 * their own; prepareDelivery therefore comes before a delivery and deliveredInto after it.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "runtime/brook.h"
#include "runtime/device.h"
#include "runtime/runtime_control.h"

namespace brook {

namespace {
std::atomic<long> liveStreamCount{0};
std::atomic<long> streamCount{0};
std::atomic<long> failingStream{0};

// Checks before each multiplication, so a size that cannot be held fails with bad_alloc instead of
// wrapping. Extents 3 and 0 give 0, an empty stream.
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
brt::HostStorage zeros(std::size_t count) {
    brt::HostStorage storage(count * StreamImpl::kElementSize);
    brt::zero_bytes(storage.data(), count * StreamImpl::kElementSize);
    return storage;
}
}  // namespace

// A dimension count other than 2 is taken as 1, so an extent of 5 is kept as 5 by 1. The class
// must declare count_ after dimensions_ and extents_, which it is computed from.
StreamImpl::StreamImpl(unsigned dimensions, const unsigned* extents, BRformat format)
    : dimensions_(dimensions == 2 ? 2 : 1),
      extents_{extents[0], dimensions == 2 ? extents[1] : 1},
      format_(format),
      count_(elementCountOf(dimensions_, extents_)) {
    if (++streamCount == failingStream.load()) throw std::bad_alloc();
    // Counted only once nothing can throw: a constructor that throws runs no destructor to count
    // the stream down again.
    ++liveStreamCount;
}

StreamImpl::~StreamImpl() {
    stopBorrowing();
    --liveStreamCount;
}

namespace {
// The streams that borrow host memory now: a list through the streams.
struct Borrowers {
    std::mutex mutex;
    StreamImpl* first = nullptr;
};
Borrowers& borrowers() {
    static Borrowers instance;
    return instance;
}
}  // namespace

// A stream that already borrows keeps its place in the list and only changes its pointer; linking
// it twice would corrupt the list.
void StreamImpl::borrow(const void* host) noexcept {
    Borrowers& b = borrowers();
    std::lock_guard<std::mutex> hold(b.mutex);
    if (borrowed_ == nullptr) {
        nextBorrower_ = b.first;
        if (b.first != nullptr) b.first->previousBorrower_ = this;
        b.first = this;
    }
    borrowed_ = static_cast<const std::byte*>(host);
}

void StreamImpl::stopBorrowing() noexcept {
    if (borrowed_ == nullptr) return;
    Borrowers& b = borrowers();
    std::lock_guard<std::mutex> hold(b.mutex);
    (previousBorrower_ != nullptr ? previousBorrower_->nextBorrower_ : b.first) = nextBorrower_;
    if (nextBorrower_ != nullptr) nextBorrower_->previousBorrower_ = previousBorrower_;
    previousBorrower_ = nextBorrower_ = nullptr;
    borrowed_ = nullptr;
}

void StreamImpl::copyToOwnStorage(const void* source) {
    if (!host_) host_ = brt::HostStorage(count_ * kElementSize);
    brt::copy_bytes(host_.data(), source, count_ * kElementSize);
}

// The ranges are half-open: for bytes 100 to 116, a borrower starting at 112 is copied and one
// starting at 116 is not. Each round searches from the head again, since the list may have changed
// while unlocked, and unlinks the stream it found.
void StreamImpl::copyBorrowersOf(const void* first, std::size_t bytes, const StreamImpl* kept) {
    // Compared as integers: the memory of different hosts' objects has no order otherwise.
    const auto begin = reinterpret_cast<std::uintptr_t>(first), end = begin + bytes;
    // The copies are made outside the registry's lock, which stopBorrowing takes.
    for (;;) {
        StreamImpl* found = nullptr;
        {
            Borrowers& b = borrowers();
            std::lock_guard<std::mutex> hold(b.mutex);
            for (StreamImpl* s = b.first; s != nullptr && found == nullptr; s = s->nextBorrower_) {
                const auto borrowedBegin = reinterpret_cast<std::uintptr_t>(s->borrowed_);
                if (s != kept && borrowedBegin < end && begin < borrowedBegin + s->count_ * kElementSize) found = s;
            }
        }
        if (found == nullptr) return;
        found->copyToOwnStorage(found->borrowed_);
        found->stopBorrowing();
    }
}

void StreamImpl::prepareDelivery(const std::byte* host) {
    // A stream borrowing exactly this address is spared, since the delivery replaces its elements
    // there; if it borrows an overlapping but shifted range, it is copied like the others.
    copyBorrowersOf(host, count_ * kElementSize, borrowed_ == host ? this : nullptr);
}

void StreamImpl::deliveredInto(const std::byte* host) noexcept {
    if (borrowed_ != host) {
        stopBorrowing();
        borrow(host);
    }
    hostCurrent_ = true;
    deviceCurrent_ = false;
}

const std::byte* StreamImpl::hostElements() {
    if (borrowed_ != nullptr) return borrowed_;
    // The present values are only on the device here. The flag is set after the download, so a
    // failed one leaves the device copy current.
    if (!hostCurrent_) {
        if (!host_) host_ = brt::HostStorage(count_ * kElementSize);
        device_->download(host_.data(), count_ * kElementSize);
        hostCurrent_ = true;
    } else if (!host_) {
        host_ = zeros(count_);
    }
    return host_.data();
}

std::byte* StreamImpl::hostElementsForWriting() {
    if (borrowed_ != nullptr) {
        copyToOwnStorage(borrowed_);
        stopBorrowing();
    }
    hostElements();
    deviceCurrent_ = false;
    return host_.data();
}

// Marks the host side current without fetching the old elements, so the caller must fill every one
// of them.
std::byte* StreamImpl::hostElementsForOverwriting() {
    stopBorrowing();
    if (!host_) host_ = brt::HostStorage(count_ * kElementSize);
    hostCurrent_ = true;
    deviceCurrent_ = false;
    return host_.data();
}

brt::DeviceCopy& StreamImpl::copyOn(brt::Device& device) {
    if (device_ && &device_->device() != &device) {
        // The old device may hold the only present values, so they reach host memory before its
        // copy is dropped.
        hostElements();
        device_.reset();
        deviceCurrent_ = false;
    }
    if (!device_) device_ = device.createCopy(count_ * kElementSize);
    return *device_;
}

brt::DeviceCopy& StreamImpl::deviceElements(brt::Device& device) {
    brt::DeviceCopy& copy = copyOn(device);
    if (!deviceCurrent_) {
        if (borrowed_ != nullptr) {
            copy.upload(borrowed_, count_ * kElementSize);
        } else if (host_) {
            copy.upload(host_.data(), count_ * kElementSize);
        } else {
            copy.clear(count_ * kElementSize);
        }
        deviceCurrent_ = true;
    }
    return copy;
}

brt::DeviceCopy& StreamImpl::deviceElementsForWriting(brt::Device& device) {
    brt::DeviceCopy& copy = deviceElements(device);
    // Borrowing ends only now because deviceElements may have had to upload from the borrowed
    // memory.
    stopBorrowing();
    hostCurrent_ = false;
    return copy;
}

void StreamImpl::read(const void* source) {
    delivery_ = nullptr;  // the read is the next writer
    if (count_ == 0) return;
    if (brt::Device* device = brt::stream_device()) {
        try {
            copyOn(*device).upload(source, count_ * kElementSize);
            stopBorrowing();
            deviceCurrent_ = true;
            hostCurrent_ = false;
            return;
        } catch (const DeviceError&) {
            if (!brt::may_fall_back()) throw;
            // Dropping the copy loses nothing that is needed: source still holds the new elements,
            // and the code below makes the host side current.
            device_.reset();
            deviceCurrent_ = false;
        }
    }
    // Row bodies read elements as 32-bit words: a frame not aligned to them
    // is copied into the stream's own storage instead of borrowed.
    if (reinterpret_cast<std::uintptr_t>(source) % alignof(std::uint32_t) == 0) {
        borrow(source);
    } else {
        stopBorrowing();
        copyToOwnStorage(source);
    }
    hostCurrent_ = true;
    deviceCurrent_ = false;
}

void StreamImpl::write(void* destination) {
    if (count_ == 0) return;
    // Nothing has written borrowed memory since: it would have stopped borrowing.
    if (borrowed_ != nullptr && borrowed_ == destination) return;
    // This stream is not exempt: if it borrows memory one element away from destination, it moves
    // to its own storage first, so the copy below never reads bytes it has already overwritten.
    copyBorrowersOf(destination, count_ * kElementSize);
    if (!hostCurrent_) {
        device_->download(destination, count_ * kElementSize);
    } else if (borrowed_ != nullptr) {
        brt::copy_bytes(destination, borrowed_, count_ * kElementSize);
    } else if (host_) {
        brt::copy_bytes(destination, host_.data(), count_ * kElementSize);
    } else {
        brt::zero_bytes(destination, count_ * kElementSize);
    }
}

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

void StreamData::read(const void* source, const char* /*flags*/) { impl_->read(source); }

void StreamData::write(void* destination, const char* /*flags*/) const { impl_->write(destination); }

// Copies the bytes at once, so value may be unaligned but must have sizeof bits_ readable bytes.
ConstImpl::ConstImpl(const void* value, BRformat format) : format_(format), bits_(0) {
    std::memcpy(&bits_, value, sizeof bits_);
}

ConstData::ConstData(const void* value, BRformat format, BaseDevice* /*device*/, unsigned /*count*/)
    : impl_(value, format) {}

}  // namespace brook

long brt::testing::liveStreams() { return brook::liveStreamCount.load(); }
long brt::testing::streamsCreated() { return brook::streamCount.load(); }
// Stored as an absolute count: after 7 streams, n = 1 stores 8, which the next constructor
// reaches. 0 never matches, as the count is raised before it is compared.
void brt::testing::failStream(long n) { brook::failingStream.store(n == 0 ? 0 : brook::streamCount.load() + n); }
