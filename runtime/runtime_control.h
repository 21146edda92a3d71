// Controls of the runtime that hosts never see: the thread limit used by the
// benchmarks, the device setting and the times of the OpenCL device, and a
// hook through which tests observe or fail kernel runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brt {

// Threads a kernel run may use, the calling thread included; 0 means one per core.
void setThreadLimit(unsigned threads);
unsigned threadCount();

// Replaces the setting of BRT_DEVICE ("cpu", "opencl", "opencl:N", "auto")
// for the launches that follow; streams alive keep their copies.
void setDeviceSetting(const std::string& setting);
// Forces technique 0 or 1 on OpenCL devices; -1 restores the choice by the
// streams' extents (and BRT_TECHNIQUE no longer counts).
void setTechnique(int technique);
// The device launches run on: "cpu" or "opencl:N (name)".
std::string deviceName();
// Why the setting has no OpenCL device although it asks for one (opencl
// mode); empty otherwise.
std::string deviceRefusal();

// Time the OpenCL device spent moving streams between host and device
// memory and running passes, and the copies it made each way, since the
// last reset.
struct DeviceTimes {
    double transferSeconds;
    double computeSeconds;
    std::uint64_t uploads;
    std::uint64_t downloads;
};
DeviceTimes deviceTimes();
void resetDeviceTimes();

namespace testing {
// Called at the start of every kernel run, on the thread that runs it; it
// may throw, and the exception leaves run.
using RunHook = void (*)();
void setRunHook(RunHook hook);
// Called as each task of a CPU launch begins (true) and ends (false), on the
// thread that runs it; it must not throw.
using TaskHook = void (*)(bool begins);
void setTaskHook(TaskHook hook);
// Stream implementations alive now.
long liveStreams();
// Streams asked for and kernel launches begun since the process started.
long streamsCreated();
long launchesBegun();
// Fails the n-th stream asked for from now on as memory that cannot be had
// (std::bad_alloc), or makes a CPU body of the n-th launch from now on throw
// after computing its last part, on whichever thread runs it (a launch over
// no elements runs no body and so cannot fail). Each fires once; 0 disarms.
void failStream(long n);
void failLaunch(long n);
// Host storage asked for since the process started (new streams' memory and
// copies of their own, at launches and writes as well); fails the n-th from
// now on with std::bad_alloc, once; 0 disarms.
long storageTaken();
void failStorage(long n);
// Whether `auto` takes the first capable OpenCL device of any type, not only
// a GPU (for the fallback's tests on machines whose device is a CPU).
void setAutoTakesAnyDevice(bool any);
// The most the pool of destroyed streams' storage keeps, in bytes, in place of
// the setting BRT_STREAM_POOL_MB; it drops its oldest blocks down to it at
// once. Gives the limit it replaces.
std::size_t setStreamPoolLimit(std::size_t bytes);
// What the pool keeps now, in bytes.
std::size_t pooledBytes();
}  // namespace testing

}  // namespace brt
