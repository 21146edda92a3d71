// The sanitizers' options that tools/test.sh sets, built into the test
// program, so that a plain ctest run of a sanitizer build behaves the same
// (the OpenCL platform loaded by the device tests needs them). The
// environment's options still come first.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:use_sigaltstack=0"; }
extern "C" const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }
