// Controls of the runtime that hosts never see: the thread limit used by the
// benchmarks, and a hook through which tests observe or fail kernel runs.
#pragma once

namespace brt {

// Threads a kernel run may use, the calling thread included; 0 means one per core.
void setThreadLimit(unsigned threads);
unsigned threadCount();

namespace testing {
// Called at the start of every kernel run, on the thread that runs it; it
// may throw, and the exception leaves run.
using RunHook = void (*)();
void setRunHook(RunHook hook);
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
}  // namespace testing

}  // namespace brt
