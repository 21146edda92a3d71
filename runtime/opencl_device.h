// The OpenCL device: runs the pass images of the kernels' descriptors,
// translated to OpenCL C (runtime/image_translator.h) once per image and
// device, and keeps streams in device buffers between launches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/device.h"
#include "runtime/opencl_api.h"

namespace brt {

struct OpenClDeviceInfo {
    cl::cl_device_id id;
    std::string name;
    bool gpu;
    // What the device lacks of what the arithmetic rules need; empty when
    // it can run every pass.
    std::string missing;
};

// What the arithmetic rules need of a device, as it reports it.
struct DeviceCapabilities {
    bool available;
    bool compiler;
    cl::cl_device_fp_config single;
    cl::cl_device_fp_config twice;  // double precision; 0 without
};
// What the device lacks of it, in words; empty when nothing.
std::string missing_capabilities(const DeviceCapabilities& c);

// Every OpenCL device of every platform, in platform order; empty without
// an OpenCL ICD loader.
std::vector<OpenClDeviceInfo> opencl_devices();

// A device of that list; throws brook::DeviceError when it cannot be opened.
std::unique_ptr<Device> open_opencl_device(const OpenClDeviceInfo& info, unsigned index);

}  // namespace brt
