// The streams an effect creates for one call, and the ways host memory moves
// into and out of them. Extents come from the host's integers: a negative
// extent makes an empty stream. Streams are an effect's locals, so they are
// destroyed in reverse order of creation, also when a kernel throws.
#pragma once

#include <memory>

#include "runtime/brook.h"

namespace corvel::streams {

class Stream {
public:
    explicit Stream(std::unique_ptr<brook::StreamData> handle) : handle_(std::move(handle)) {}

    brook::StreamImpl* getImplObject() const { return handle_->getImplObject(); }
    // Copies the whole stream from, or to, host memory of its size. What is
    // read must stay unchanged while the stream lives, but for writes into it
    // through write() (brook::StreamData::read).
    void read(const void* host) { handle_->read(host, nullptr); }
    void write(void* host) const { handle_->write(host, nullptr); }
    // Said just before the chain's last launch, of the stream that launch
    // writes and the chain then writes into `host`: the launch writes the
    // elements straight into `host` where it can, and the write copies
    // nothing. Host memory is written while the launch runs, so this is only
    // for a kernel whose CPU body cannot fail once it has started: a row body
    // short of memory has its range redone by its rule, which allocates
    // nothing (kernels/kernel.h; tests/task_allocation checks every effect),
    // and a failed call must leave `host` unwritten.
    // Where the runtime cannot deliver (an OpenCL device, memory not aligned
    // to 4 bytes, a stream of another size than the launch's), the write
    // copies as before. A later launch writing the stream again gives it
    // storage of its own, leaving `host` as delivered until the write.
    void deliver_to(void* host) { handle_->deliverTo(host); }
    // Destroys the handle; nothing happens if it is already gone.
    void destroy() { handle_.reset(); }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    std::unique_ptr<brook::StreamData> handle_;
};

// Four unsigned 8-bit channels an element, x extent then y extent.
Stream create_image_stream(int x, int y);
// One signed 32-bit integer an element: an array (1 dimension) or a packed
// image (2 dimensions).
Stream create_int_stream(int dimensions, int x, int y = 1);
// One 32-bit float an element.
Stream create_float_stream(int n);
// A second handle on the same stream; the stream lives until both are gone.
Stream share_stream(const Stream& stream);

void write_and_destroy(Stream& stream, void* host);
void read_and_destroy(Stream& stream, const void* host);

}  // namespace corvel::streams
