// Host memory of streams' elements, and the copies in and out of it.
//
// Storage of destroyed streams is kept in a process-wide pool and handed to
// the next stream that needs about as much, so that repeated calls on frames
// of one size touch no new pages. Pooled memory carries nothing from one
// stream to the next: its content is undefined, and streams that must hold
// zeros clear it. The pool retains at most the runtime setting
// BRT_STREAM_POOL_MB (README), dropping its oldest blocks first.
#pragma once

#include <cstddef>

namespace brt {

// A stream's host memory, returned to the pool when destroyed.
class HostStorage {
public:
    struct Block {
        std::byte* data = nullptr;
        std::size_t capacity = 0;
    };

    HostStorage() = default;
    // At least `bytes` bytes of undefined content; std::bad_alloc when the
    // system has none to give.
    explicit HostStorage(std::size_t bytes);
    HostStorage(HostStorage&& other) noexcept : block_(other.block_) { other.block_ = {}; }
    HostStorage& operator=(HostStorage&& other) noexcept;
    HostStorage(const HostStorage&) = delete;
    HostStorage& operator=(const HostStorage&) = delete;
    ~HostStorage() { release(); }

    std::byte* data() const { return block_.data; }
    explicit operator bool() const { return block_.data != nullptr; }

private:
    void release();

    Block block_;
};

// memcpy and zero fill of whole streams, split over the worker threads when
// there is enough to copy.
void copy_bytes(void* destination, const void* source, std::size_t bytes);
void zero_bytes(void* destination, std::size_t bytes);

}  // namespace brt
