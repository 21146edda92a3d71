// The stream runtime: stream storage, transfers between host memory and
// streams, kernel descriptors, and kernel launches.
//
// Streams hold 4-byte elements row-major, x fastest. A kernel runs over the
// whole of its first output (or of its reduced input) on one of two devices
// (runtime/device.h): the CPU, which splits that element range into whole rows
// and calls the kernel's CPU body for each part on its worker threads, or an
// OpenCL device, which runs the pass image of one of the kernel's techniques.
// The runtime setting BRT_DEVICE chooses (README).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/host_storage.h"

namespace brt {
class KernelContext;
class Device;
class DeviceCopy;
struct LaunchArgument;
}

namespace brook {

enum BRformat : int {
    BR_FORMAT_FLOAT_1 = 0,   // one 32-bit float
    BR_FORMAT_INT_1 = 8,     // one signed 32-bit integer
    BR_FORMAT_UCHAR_4 = 17,  // four unsigned 8-bit components
};

enum KernelType : int { KERNEL_MAP = 0, KERNEL_REDUCE = 1 };

// How a pass constant is used: a plain value, the domain minimum or maximum
// of a stream (the address translation of technique 1), or a reduction's
// block size.
enum ConstUsage : int { CONST_VALUE = 0, CONST_DOMAIN_MIN = 1, CONST_DOMAIN_MAX = 2, CONST_REDUCE_BLOCK = 3 };

enum AccessType : int { ACCESS_GATHER = 0, ACCESS_STREAM = 1 };

class BaseDevice;

// A pass that a device cannot build or run. The message is one line naming
// the pass and the device's error.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stream's storage. Shared by the handles on it; freed with the last one.
//
// A stream has a host copy and at most one device copy, and knows which of
// them is current: copies move between the two only when the other side
// needs the elements. A new stream holds zeros.
//
// Read from host memory on the CPU, the host copy is that memory itself,
// borrowed until the stream is written: streams are the locals of one
// effect call, during which the host leaves its frames alone. A write into
// host memory first gives every stream that borrows any of it a copy of its
// own.
//
// A stream may also be delivered: the launch that writes it last writes its
// elements straight into the host memory they are meant for (deliverTo),
// which the stream then borrows like memory it was read from, so that the
// write into that memory copies nothing.
class StreamImpl {
public:
    StreamImpl(unsigned dimensions, const unsigned* extents, BRformat format);
    ~StreamImpl();
    StreamImpl(const StreamImpl&) = delete;
    StreamImpl& operator=(const StreamImpl&) = delete;

    unsigned dimensions() const { return dimensions_; }
    // Extent of dimension d, fastest first (x extent, then y extent).
    unsigned extent(unsigned d) const { return extents_[d]; }
    BRformat format() const { return format_; }
    std::size_t elementCount() const { return count_; }
    static constexpr std::size_t kElementSize = 4;

    // The host copy, brought up to date; writing through it makes the device
    // copy stale.
    const std::byte* hostElements();
    std::byte* hostElementsForWriting();
    // The host copy for a caller that sets every element before it reads
    // any: its content is undefined until then.
    std::byte* hostElementsForOverwriting();
    // A new stream's state: all zeros, held by no storage yet.
    bool zerosWithoutStorage() const { return hostCurrent_ && !host_ && borrowed_ == nullptr; }
    // The copy on `device`, brought up to date; writing to it makes the host
    // copy stale.
    brt::DeviceCopy& deviceElements(brt::Device& device);
    brt::DeviceCopy& deviceElementsForWriting(brt::Device& device);

    // The whole stream from or to host memory; with a device that holds
    // streams, straight to or from the device copy. Writing into the memory
    // the stream borrows copies nothing: it holds the elements already.
    void read(const void* source);
    void write(void* destination);

    // Asks the next launch that binds the stream as an output to write the
    // elements straight into `host` (host memory of the stream's size); a
    // read of the stream drops the request. The launch takes the request
    // whether or not it can honour it (CpuDevice): when it does, the stream
    // borrows `host` from then on, as if read from it.
    void deliverTo(void* host) { delivery_ = static_cast<std::byte*>(host); }
    std::byte* takeDelivery() {
        std::byte* host = delivery_;
        delivery_ = nullptr;
        return host;
    }
    // For a launch about to write the stream into `host`: every other stream
    // that borrows any of that memory gets a copy of its own, and so does
    // this one unless it borrows exactly `host`.
    void prepareDelivery(const std::byte* host);
    // The stream's elements are in `host` now, or will be when the launch
    // that writes them there has run: the stream borrows it. Cannot fail.
    void deliveredInto(const std::byte* host) noexcept;

private:
    friend class StreamData;
    brt::DeviceCopy& copyOn(brt::Device& device);
    void borrow(const void* host) noexcept;
    void stopBorrowing() noexcept;
    // Copies `source`, the stream's elements, into its own storage.
    void copyToOwnStorage(const void* source);
    // Gives every stream but `kept` that borrows any of
    // [first, first + bytes) a copy of its own.
    static void copyBorrowersOf(const void* first, std::size_t bytes, const StreamImpl* kept = nullptr);

    unsigned dimensions_;
    unsigned extents_[2];
    BRformat format_;
    std::size_t count_;
    brt::HostStorage host_;  // none while the host copy is all zeros or borrowed
    const std::byte* borrowed_ = nullptr;  // the host copy while it is borrowed
    // The registry of borrowing streams is a list through them, so that
    // joining it cannot fail.
    StreamImpl* previousBorrower_ = nullptr;
    StreamImpl* nextBorrower_ = nullptr;
    std::byte* delivery_ = nullptr;  // where the next launch writing the stream may write it
    std::unique_ptr<brt::DeviceCopy> device_;
    bool hostCurrent_ = true;
    bool deviceCurrent_ = false;
    std::size_t handles_ = 0;
};

class SystemRT {
public:
    static SystemRT* getInstance();
    // extents: fastest dimension first; formats: one element format (count 1).
    StreamImpl* createStreamImpl(unsigned dimensions, const unsigned* extents, const BRformat* formats,
                                 unsigned formatCount);
};

// A handle owning a share of a stream implementation.
class StreamData {
public:
    explicit StreamData(StreamImpl* impl);
    StreamData(const StreamData&) = delete;
    StreamData& operator=(const StreamData&) = delete;
    ~StreamData();

    // Copies the whole stream from host memory; on the CPU the stream may
    // refer to that memory until it is written or destroyed, so the memory
    // must stay as it is until then (writes through write() excepted).
    void read(const void* source, const char* flags);
    // Copies the whole stream to host memory.
    void write(void* destination, const char* flags) const;
    // The next launch writing the stream may write it into `host` (StreamImpl::deliverTo).
    void deliverTo(void* host) const { impl_->deliverTo(host); }
    StreamImpl* getImplObject() const { return impl_; }

private:
    StreamImpl* impl_;
};

// A scalar kernel constant, copied from the caller's value.
class ConstImpl {
public:
    ConstImpl(const void* value, BRformat format);
    BRformat format() const { return format_; }
    const void* value() const { return &bits_; }

private:
    BRformat format_;
    std::uint32_t bits_;
};

class ConstData {
public:
    ConstData(const void* value, BRformat format, BaseDevice* device, unsigned count);
    ConstImpl* getImplObject() { return &impl_; }

private:
    ConstImpl impl_;
};

// --- Descriptors ------------------------------------------------------------

enum class BindingKind { Constant, Input, Output };

struct Binding {
    BindingKind kind;
    int parameter;
    int mode;  // ConstUsage for constants, AccessType for inputs and outputs
    friend bool operator==(const Binding&, const Binding&) = default;
};

class Pass {
public:
    explicit Pass(const char* name);
    Pass& image(const char* il);
    Pass& constant(int parameter, ConstUsage usage);
    Pass& input(int parameter, int index, AccessType access);
    Pass& output(int parameter, int index, AccessType access);

    const std::string& name() const { return name_; }
    const std::string& imageText() const { return image_; }
    const std::vector<Binding>& bindings() const { return bindings_; }

private:
    std::string name_;
    std::string image_;
    std::vector<Binding> bindings_;
};

class Technique {
public:
    Technique& addressTranslation();
    Technique& pass(Pass& p);

    bool translatesAddresses() const { return addressTranslation_; }
    const std::vector<Pass>& passes() const { return passes_; }

private:
    bool addressTranslation_ = false;
    std::vector<Pass> passes_;
};

class KernelDesc {
public:
    KernelDesc() = default;
    KernelDesc(const KernelDesc& other) : techniques_(other.techniques_) {}
    KernelDesc& operator=(const KernelDesc& other);
    KernelDesc& technique(Technique& t);
    const std::vector<Technique>& techniques() const { return techniques_; }

    // Whether the image of technique 0 sets every output element without
    // reading its prior content (runtime/image_outputs.h); false without
    // one. Found once per descriptor.
    bool overwritesOutputs() const;

private:
    std::vector<Technique> techniques_;
    enum : int { kUnknown = -1 };
    mutable std::atomic<int> overwritesOutputs_{kUnknown};
};

// --- Kernels ----------------------------------------------------------------

// Called by the runtime for the output elements [first, end).
using CpuBody = void (*)(const brt::KernelContext& context, std::size_t first, std::size_t end);

struct ArgumentInfo {
    void* first;
    void* second;
};

// A kernel launch. `table` is the kernel's implementation table:
// "cal", descriptor, "cpu", CPU body, null, null.
class Kernel {
public:
    Kernel(void* const* table, KernelType type);
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
    ~Kernel();

    void PushStream(StreamImpl* s);
    void PushGatherStream(StreamImpl* s);
    void PushReduceStream(StreamImpl* s);
    void PushOutput(StreamImpl* s);
    void PushConstant(ConstImpl* c);

    // Runs the kernel over its whole domain; returns when every output element
    // is complete. An exception from a CPU body is rethrown here once every
    // worker has stopped; a pass that the OpenCL device cannot build or run
    // throws DeviceError (BRT_DEVICE=opencl). A launch that binds an output
    // stream as any other argument as well throws std::logic_error and
    // computes nothing.
    void run(ArgumentInfo* info);

private:
    void* const* table_;
    KernelType type_;
    std::vector<brt::LaunchArgument> arguments_;
};

}  // namespace brook
