// The devices a launch runs on, behind one interface: the CPU, running the
// kernel's CPU body on the worker threads, and an OpenCL device, running a
// pass image of the kernel's descriptor. Which one runs a launch is the
// runtime setting BRT_DEVICE (runtime/device_choice.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "runtime/brook.h"
#include "runtime/kernel_context.h"

namespace brt {

struct LaunchArgument {
    ArgumentKind kind;
    brook::StreamImpl* stream;        // Stream, Gather, Output, Reduce
    const brook::ConstImpl* constant;  // Constant
    // Output, Reduce: the host memory the stream asked to be delivered into
    // (StreamImpl::deliverTo), or null. Only the CPU device honours it, and
    // only for outputs.
    std::byte* delivery = nullptr;
};

// One kernel run: the kernel's descriptor and CPU body (either may be null)
// and its arguments in parameter order.
struct Launch {
    const brook::KernelDesc* descriptor;
    brook::CpuBody body;
    bool reduction;
    const std::vector<LaunchArgument>& arguments;
    // testing::failLaunch chose this launch: a CPU body throws after
    // computing its last part.
    bool failing = false;

    // The stream whose elements the launch runs over: the first output, or
    // the reduced input of a reduction.
    brook::StreamImpl& domain() const;
    // The name of the pass of a technique, without its trailing blank, for
    // messages.
    std::string passName(unsigned technique = 0) const;
};

class Device;

// A stream's elements held by a device.
class DeviceCopy {
public:
    virtual ~DeviceCopy() = default;
    virtual Device& device() const = 0;
    virtual void upload(const void* host, std::size_t bytes) = 0;
    virtual void download(void* host, std::size_t bytes) = 0;
    virtual void clear(std::size_t bytes) = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual std::string name() const = 0;
    // Runs the launch to completion; throws brook::DeviceError when the device
    // cannot build or run the pass.
    virtual void run(const Launch& launch) = 0;
    // A copy of `bytes` bytes for a stream that lives on this device between
    // launches, its content undefined; the CPU has none (streams are in host
    // memory).
    virtual std::unique_ptr<DeviceCopy> createCopy(std::size_t bytes) = 0;
};

// The CPU: streams stay in host memory.
Device& cpu_device();

// The device a launch runs on now, chosen by the setting, with the fallback
// of `auto` to the CPU body.
void run_launch(const Launch& launch);
// The device that streams live on, or null for host memory.
Device* stream_device();
// Whether a failure of the OpenCL device may fall back to the CPU.
bool may_fall_back();
// The technique the setting forces (0 or 1), or -1.
int forced_technique();

}  // namespace brt
