// The part of the OpenCL 1.2 API the runtime uses, declared here so that the
// library builds without OpenCL headers, and loaded from the ICD loader at
// run time ("libOpenCL.so.1", "OpenCL.dll"), so that it runs without OpenCL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
// The calling convention is part of each pointer type below. It matters on 32-bit Windows, where
// calling a stdcall function through a plain pointer would unbalance the stack; elsewhere the
// macro is empty.
#define BRT_CL_CALL __stdcall
#else
#define BRT_CL_CALL
#endif

namespace brt::cl {

using cl_int = std::int32_t;
using cl_uint = std::uint32_t;
using cl_ulong = std::uint64_t;
using cl_bitfield = cl_ulong;
using cl_bool = cl_uint;
using cl_device_type = cl_bitfield;
using cl_device_fp_config = cl_bitfield;
using cl_mem_flags = cl_bitfield;
using cl_command_queue_properties = cl_bitfield;
using cl_platform_info = cl_uint;
using cl_device_info = cl_uint;
using cl_program_build_info = cl_uint;
using cl_event_info = cl_uint;
using cl_profiling_info = cl_uint;
using cl_context_properties = std::intptr_t;

using cl_platform_id = struct _cl_platform_id*;
using cl_device_id = struct _cl_device_id*;
using cl_context = struct _cl_context*;
using cl_command_queue = struct _cl_command_queue*;
using cl_mem = struct _cl_mem*;
using cl_program = struct _cl_program*;
using cl_kernel = struct _cl_kernel*;
using cl_event = struct _cl_event*;

// Failures are negative codes, which error_name() turns into text.
inline constexpr cl_int kSuccess = 0;
inline constexpr cl_bool kFalse = 0;
inline constexpr cl_bool kTrue = 1;

inline constexpr cl_platform_info kPlatformName = 0x0902;

// Device types are bits and a device may report several, so test them with & and not with ==.
inline constexpr cl_device_type kDeviceTypeGpu = 1 << 2;
inline constexpr cl_device_type kDeviceTypeAll = 0xFFFFFFFF;

// Each query writes a value of a fixed type, and the receiving variable needs that size:
// cl_device_type for the type, size_t for the group size and image limits, cl_bool for image
// support and the two availability queries, cl_device_fp_config for the two precision queries, and
// NUL-terminated characters for the name.
inline constexpr cl_device_info kDeviceType = 0x1000;
inline constexpr cl_device_info kDeviceMaxWorkGroupSize = 0x1004;
inline constexpr cl_device_info kDeviceImage2dMaxWidth = 0x1011;
inline constexpr cl_device_info kDeviceImage2dMaxHeight = 0x1012;
inline constexpr cl_device_info kDeviceImageSupport = 0x1016;
inline constexpr cl_device_info kDeviceSingleFpConfig = 0x101B;
inline constexpr cl_device_info kDeviceAvailable = 0x1027;
inline constexpr cl_device_info kDeviceCompilerAvailable = 0x1028;
inline constexpr cl_device_info kDeviceName = 0x102B;
inline constexpr cl_device_info kDeviceDoubleFpConfig = 0x1032;

// These bits are shared by the single and the double precision query.
inline constexpr cl_device_fp_config kFpDenorm = 1 << 0;
inline constexpr cl_device_fp_config kFpInfNan = 1 << 1;
inline constexpr cl_device_fp_config kFpRoundToNearest = 1 << 2;
// A device has to report this bit before a program may be built with
// -cl-fp32-correctly-rounded-divide-sqrt.
inline constexpr cl_device_fp_config kFpCorrectlyRoundedDivideSqrt = 1 << 7;

inline constexpr cl_mem_flags kMemReadWrite = 1 << 0;
inline constexpr cl_mem_flags kMemReadOnly = 1 << 2;
// The bytes are copied before CreateBuffer returns, so the host memory may be freed right after
// it.
inline constexpr cl_mem_flags kMemCopyHostPtr = 1 << 5;

// Events of a queue created without this property have no profiling times to read.
inline constexpr cl_command_queue_properties kQueueProfilingEnable = 1 << 1;
inline constexpr cl_program_build_info kProgramBuildLog = 0x1183;
// Reads 0 for a finished command, a positive value for one still pending and a negative error code
// for one that failed.
inline constexpr cl_event_info kEventCommandExecutionStatus = 0x11D3;
// Start and end are device times in nanoseconds; their difference is the running time.
inline constexpr cl_profiling_info kProfilingCommandStart = 0x1282;
inline constexpr cl_profiling_info kProfilingCommandEnd = 0x1283;

// The entry points, loaded by name.
struct Api {
    // List and string queries are made twice: with no storage to learn the length, then with
    // storage of that length.
    cl_int(BRT_CL_CALL* GetPlatformIDs)(cl_uint, cl_platform_id*, cl_uint*);
    cl_int(BRT_CL_CALL* GetPlatformInfo)(cl_platform_id, cl_platform_info, std::size_t, void*, std::size_t*);
    cl_int(BRT_CL_CALL* GetDeviceIDs)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*);
    cl_int(BRT_CL_CALL* GetDeviceInfo)(cl_device_id, cl_device_info, std::size_t, void*, std::size_t*);
    // The Create functions return the object and write their status through the last pointer,
    // while the other functions return the status. The caller owns the object until it calls the
    // matching Release.
    cl_context(BRT_CL_CALL* CreateContext)(const cl_context_properties*, cl_uint, const cl_device_id*,
                                           void(BRT_CL_CALL*)(const char*, const void*, std::size_t, void*), void*,
                                           cl_int*);
    cl_int(BRT_CL_CALL* ReleaseContext)(cl_context);
    cl_command_queue(BRT_CL_CALL* CreateCommandQueue)(cl_context, cl_device_id, cl_command_queue_properties, cl_int*);
    cl_int(BRT_CL_CALL* ReleaseCommandQueue)(cl_command_queue);
    cl_mem(BRT_CL_CALL* CreateBuffer)(cl_context, cl_mem_flags, std::size_t, void*, cl_int*);
    cl_int(BRT_CL_CALL* ReleaseMemObject)(cl_mem);
    cl_int(BRT_CL_CALL* EnqueueWriteBuffer)(cl_command_queue, cl_mem, cl_bool, std::size_t, std::size_t, const void*,
                                            cl_uint, const cl_event*, cl_event*);
    cl_int(BRT_CL_CALL* EnqueueReadBuffer)(cl_command_queue, cl_mem, cl_bool, std::size_t, std::size_t, void*, cl_uint,
                                           const cl_event*, cl_event*);
    cl_int(BRT_CL_CALL* EnqueueFillBuffer)(cl_command_queue, cl_mem, const void*, std::size_t, std::size_t,
                                           std::size_t, cl_uint, const cl_event*, cl_event*);
    cl_int(BRT_CL_CALL* EnqueueCopyBuffer)(cl_command_queue, cl_mem, cl_mem, std::size_t, std::size_t, std::size_t,
                                           cl_uint, const cl_event*, cl_event*);
    cl_program(BRT_CL_CALL* CreateProgramWithSource)(cl_context, cl_uint, const char**, const std::size_t*, cl_int*);
    // With a null callback the call returns only when the build has ended.
    cl_int(BRT_CL_CALL* BuildProgram)(cl_program, cl_uint, const cl_device_id*, const char*,
                                      void(BRT_CL_CALL*)(cl_program, void*), void*);
    cl_int(BRT_CL_CALL* GetProgramBuildInfo)(cl_program, cl_device_id, cl_program_build_info, std::size_t, void*,
                                             std::size_t*);
    cl_int(BRT_CL_CALL* ReleaseProgram)(cl_program);
    cl_kernel(BRT_CL_CALL* CreateKernel)(cl_program, const char*, cl_int*);
    cl_int(BRT_CL_CALL* ReleaseKernel)(cl_kernel);
    // Copies the given number of bytes from the pointer; for a buffer that is the cl_mem handle
    // itself. The value stays with the kernel object until it is set again, so threads sharing a
    // kernel must take turns.
    cl_int(BRT_CL_CALL* SetKernelArg)(cl_kernel, cl_uint, std::size_t, const void*);
    // A null local size leaves the grouping to the implementation; in OpenCL 1.2 a given one must
    // divide the global size in each dimension.
    cl_int(BRT_CL_CALL* EnqueueNDRangeKernel)(cl_command_queue, cl_kernel, cl_uint, const std::size_t*,
                                              const std::size_t*, const std::size_t*, cl_uint, const cl_event*,
                                              cl_event*);
    cl_int(BRT_CL_CALL* WaitForEvents)(cl_uint, const cl_event*);
    cl_int(BRT_CL_CALL* GetEventInfo)(cl_event, cl_event_info, std::size_t, void*, std::size_t*);
    cl_int(BRT_CL_CALL* GetEventProfilingInfo)(cl_event, cl_profiling_info, std::size_t, void*, std::size_t*);
    cl_int(BRT_CL_CALL* ReleaseEvent)(cl_event);
    cl_int(BRT_CL_CALL* Finish)(cl_command_queue);
};

// The loaded API, or null when there is no OpenCL ICD loader (or it lacks an
// entry point); loaded on the first call.
const Api* api();

// "CL_OUT_OF_RESOURCES" for -5, or the number.
std::string error_name(cl_int code);

}  // namespace brt::cl
