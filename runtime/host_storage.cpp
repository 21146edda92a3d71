#include "runtime/host_storage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "runtime/runtime_control.h"
#include "runtime/worker_pool.h"

namespace brt {

namespace {

// The BRT_STREAM_POOL_MB setting in bytes: a decimal count of MiB, 0 keeping
// nothing; anything else, or no setting, gives the default.
constexpr std::size_t kMiB = std::size_t{1} << 20;
// A 32-bit process has a 2 GiB address space: it keeps less.
constexpr std::size_t kDefaultPoolMiB = sizeof(void*) == 4 ? 256 : 512;
std::size_t poolLimitOf(const char* setting) {
    if (setting == nullptr || *setting == '\0') return kDefaultPoolMiB * kMiB;
    std::size_t mib = 0;
    for (const char* c = setting; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return kDefaultPoolMiB * kMiB;
        mib = std::min<std::size_t>(mib * 10 + std::size_t(*c - '0'), std::numeric_limits<std::size_t>::max() / kMiB);
    }
    return mib * kMiB;
}

// Blocks kept, oldest first. The count is bounded too, so that a search is a
// short scan.
constexpr std::size_t kMaxBlocks = 64;

class StoragePool {
public:
    StoragePool() : limit_(poolLimitOf(std::getenv("BRT_STREAM_POOL_MB"))) {}
    ~StoragePool() {
        for (const HostStorage::Block& b : blocks_) std::free(b.data);
    }
    StoragePool(const StoragePool&) = delete;
    StoragePool& operator=(const StoragePool&) = delete;

    // A pooled block of at least `bytes` and at most about twice that, the
    // smallest there is; else new memory.
    HostStorage::Block take(std::size_t bytes) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            auto best = blocks_.end();
            for (auto b = blocks_.begin(); b != blocks_.end(); ++b)
                if (b->capacity >= bytes && b->capacity / 2 <= bytes && (best == blocks_.end() || b->capacity < best->capacity))
                    best = b;
            if (best != blocks_.end()) {
                const HostStorage::Block found = *best;
                blocks_.erase(best);
                pooled_ -= found.capacity;
                return found;
            }
        }
        HostStorage::Block fresh = allocate(bytes);
        if (fresh.data == nullptr) {
            // Pooled blocks of other sizes may be what stands in the way.
            trimTo(0, kMaxBlocks);
            fresh = allocate(bytes);
            if (fresh.data == nullptr) throw std::bad_alloc();
        }
        return fresh;
    }

    void give(HostStorage::Block block) {
        std::vector<HostStorage::Block> dropped;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (block.capacity > limit_) {
                dropped.push_back(block);
                block = {};
            }
            if (block.data != nullptr) {
                blocks_.push_back(block);
                pooled_ += block.capacity;
            }
            dropOldest(limit_, kMaxBlocks, dropped);
        }
        for (const HostStorage::Block& b : dropped) std::free(b.data);
    }

    std::size_t setLimit(std::size_t bytes) {
        std::size_t previous;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            previous = limit_;
            limit_ = bytes;
        }
        trimTo(bytes, kMaxBlocks);
        return previous;
    }

    std::size_t pooledBytes() {
        std::lock_guard<std::mutex> hold(mutex_);
        return pooled_;
    }

private:
    static HostStorage::Block allocate(std::size_t bytes) {
#if defined(__linux__)
        // Frame-sized blocks start on a huge page and ask for huge pages over
        // the whole ones they span: a pass down a frame's columns touches a
        // new 4 KiB page every row, far more than the TLB holds.
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        if (bytes >= kHugePage) {
            void* p = nullptr;
            if (posix_memalign(&p, kHugePage, bytes) != 0) return {};
            madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);  // a hint: the block works without
            return {static_cast<std::byte*>(p), bytes};
        }
#endif
        return {static_cast<std::byte*>(std::malloc(bytes)), bytes};
    }

    void trimTo(std::size_t bytes, std::size_t count) {
        std::vector<HostStorage::Block> dropped;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            dropOldest(bytes, count, dropped);
        }
        for (const HostStorage::Block& b : dropped) std::free(b.data);
    }

    // Called with mutex_ held; the blocks are freed by the caller, outside it.
    void dropOldest(std::size_t bytes, std::size_t count, std::vector<HostStorage::Block>& dropped) {
        std::size_t n = 0;
        for (std::size_t kept = blocks_.size(); n < blocks_.size() && (pooled_ > bytes || kept > count); ++n, --kept) {
            pooled_ -= blocks_[n].capacity;
            dropped.push_back(blocks_[n]);
        }
        blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(n));
    }

    std::mutex mutex_;
    std::vector<HostStorage::Block> blocks_;
    std::size_t pooled_ = 0;
    std::size_t limit_;
};

StoragePool& pool() {
    static StoragePool instance;
    return instance;
}

// Parts of a split copy have at least this many bytes: a frame copy keeps
// every thread busy, and smaller copies stay on one thread.
constexpr std::size_t kMinBytesPerTask = 256 * 1024;

template <class CopyPart>
void split(std::size_t bytes, const CopyPart& part) {
    if (bytes == 0) return;  // the memory may be null then
    const std::size_t parts = std::min<std::size_t>(threadCount(), bytes / kMinBytesPerTask);
    if (parts <= 1) {
        part(0, bytes);
        return;
    }
    // Parts of whole cache lines, the last one shorter.
    const std::size_t step = ((bytes + parts - 1) / parts + 63) / 64 * 64;
    WorkerPool::instance().run(parts, [&](std::size_t k) {
        const std::size_t first = std::min(bytes, k * step);
        part(first, std::min(bytes, first + step) - first);
    });
}

std::atomic<long> storageCount{0};
std::atomic<long> failingStorage{0};

HostStorage::Block takeBlock(std::size_t bytes) {
    if (bytes == 0) return {};
    if (++storageCount == failingStorage.load()) throw std::bad_alloc();
    return pool().take(bytes);
}

}  // namespace

HostStorage::HostStorage(std::size_t bytes) : block_(takeBlock(bytes)) {}

HostStorage& HostStorage::operator=(HostStorage&& other) noexcept {
    if (this != &other) {
        release();
        block_ = other.block_;
        other.block_ = {};
    }
    return *this;
}

void HostStorage::release() {
    if (block_.data != nullptr) pool().give(block_);
    block_ = {};
}

void copy_bytes(void* destination, const void* source, std::size_t bytes) {
    auto* to = static_cast<std::byte*>(destination);
    const auto* from = static_cast<const std::byte*>(source);
    split(bytes, [&](std::size_t first, std::size_t n) { std::memcpy(to + first, from + first, n); });
}

void zero_bytes(void* destination, std::size_t bytes) {
    auto* to = static_cast<std::byte*>(destination);
    split(bytes, [&](std::size_t first, std::size_t n) { std::memset(to + first, 0, n); });
}

std::size_t testing::setStreamPoolLimit(std::size_t bytes) { return pool().setLimit(bytes); }
std::size_t testing::pooledBytes() { return pool().pooledBytes(); }
long testing::storageTaken() { return storageCount.load(); }
void testing::failStorage(long n) { failingStorage.store(n == 0 ? 0 : storageCount.load() + n); }

}  // namespace brt
