/*
 * Opens the OpenCL ICD loader at run time, fills one table of function pointers from it, and
 * separately turns OpenCL status codes into text. The first call to api() runs load(), which looks
 * up each entry point by its exported name and rejects the whole table if one is missing. The
 * outcome, table or null, is kept in a function-local static that later calls only read.
 * error_name() does not need the loader.
 */
#include "runtime/opencl_api.h"

#include <string>
#include <type_traits>

#include "runtime/shared_library.h"

namespace brt::cl {

namespace {

#if defined(_WIN32)
constexpr const char* kLoaderName = "OpenCL.dll";
#else
constexpr const char* kLoaderName = "libOpenCL.so.1";
#endif

// The loader stays loaded for the rest of the process: devices and their
// worker threads outlive any one use.
const Api* load() {
    void* library = open_shared_library(kLoaderName);
    if (library == nullptr) return nullptr;
    // Static because its address is handed out and has to outlive this call.
    static Api api;
    bool complete = true;
    auto get = [&](auto& function, const char* name) {
        const LibraryFunction f = shared_library_function(library, name);
        // A missing name does not stop the lookups; it clears the flag, and no later success can
        // set it again.
        complete = complete && f != nullptr;
        // decltype(function) is a reference to the member, so the reference is stripped to get the
        // pointer type to cast to.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(f);
    };
    get(api.GetPlatformIDs, "clGetPlatformIDs");
    get(api.GetPlatformInfo, "clGetPlatformInfo");
    get(api.GetDeviceIDs, "clGetDeviceIDs");
    get(api.GetDeviceInfo, "clGetDeviceInfo");
    get(api.CreateContext, "clCreateContext");
    get(api.ReleaseContext, "clReleaseContext");
    get(api.CreateCommandQueue, "clCreateCommandQueue");
    get(api.ReleaseCommandQueue, "clReleaseCommandQueue");
    get(api.CreateBuffer, "clCreateBuffer");
    get(api.ReleaseMemObject, "clReleaseMemObject");
    get(api.EnqueueWriteBuffer, "clEnqueueWriteBuffer");
    get(api.EnqueueReadBuffer, "clEnqueueReadBuffer");
    get(api.EnqueueFillBuffer, "clEnqueueFillBuffer");
    get(api.EnqueueCopyBuffer, "clEnqueueCopyBuffer");
    get(api.CreateProgramWithSource, "clCreateProgramWithSource");
    get(api.BuildProgram, "clBuildProgram");
    get(api.GetProgramBuildInfo, "clGetProgramBuildInfo");
    get(api.ReleaseProgram, "clReleaseProgram");
    get(api.CreateKernel, "clCreateKernel");
    get(api.ReleaseKernel, "clReleaseKernel");
    get(api.SetKernelArg, "clSetKernelArg");
    get(api.EnqueueNDRangeKernel, "clEnqueueNDRangeKernel");
    get(api.WaitForEvents, "clWaitForEvents");
    get(api.GetEventInfo, "clGetEventInfo");
    get(api.GetEventProfilingInfo, "clGetEventProfilingInfo");
    get(api.ReleaseEvent, "clReleaseEvent");
    get(api.Finish, "clFinish");
    // A partly filled table is never handed out, so holders of a non-null Api may call its members
    // without testing them.
    return complete ? &api : nullptr;
}

}  // namespace

const Api* api() {
    // Initialisation of a local static is thread-safe, so concurrent first calls load once. A null
    // result is kept as well.
    static const Api* const loaded = load();
    return loaded;
}

// A code outside the table keeps its number: -14 gives "OpenCL error -14".
std::string error_name(cl_int code) {
    switch (code) {
        case -1: return "CL_DEVICE_NOT_FOUND";
        case -2: return "CL_DEVICE_NOT_AVAILABLE";
        case -3: return "CL_COMPILER_NOT_AVAILABLE";
        case -4: return "CL_MEM_OBJECT_ALLOCATION_FAILURE";
        case -5: return "CL_OUT_OF_RESOURCES";
        case -6: return "CL_OUT_OF_HOST_MEMORY";
        case -11: return "CL_BUILD_PROGRAM_FAILURE";
        case -30: return "CL_INVALID_VALUE";
        case -33: return "CL_INVALID_DEVICE";
        case -34: return "CL_INVALID_CONTEXT";
        case -36: return "CL_INVALID_COMMAND_QUEUE";
        case -38: return "CL_INVALID_MEM_OBJECT";
        case -44: return "CL_INVALID_PROGRAM";
        case -45: return "CL_INVALID_PROGRAM_EXECUTABLE";
        case -46: return "CL_INVALID_KERNEL_NAME";
        case -48: return "CL_INVALID_KERNEL";
        case -49: return "CL_INVALID_ARG_INDEX";
        case -50: return "CL_INVALID_ARG_VALUE";
        case -51: return "CL_INVALID_ARG_SIZE";
        case -52: return "CL_INVALID_KERNEL_ARGS";
        case -54: return "CL_INVALID_WORK_GROUP_SIZE";
        case -55: return "CL_INVALID_WORK_ITEM_SIZE";
        case -61: return "CL_INVALID_BUFFER_SIZE";
        case -63: return "CL_INVALID_GLOBAL_WORK_SIZE";
        case -1001: return "CL_PLATFORM_NOT_FOUND_KHR";
        default: return "OpenCL error " + std::to_string(code);
    }
}

}  // namespace brt::cl
