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
}  // namespace testing

}  // namespace brt
