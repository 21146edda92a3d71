# kernels/transcendental_core.h is OpenCL C as it stands: a kernel calling
# its four functions compiles with Clang's OpenCL 1.2 front end, warnings as
# errors (the device builds the same text).
#   cmake -DCLANG=clang -DSOURCE_DIR=... -DPROBE=probe.cl -P check_opencl_subset.cmake
file(WRITE ${PROBE} [[
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#include "kernels/transcendental_core.h"
__kernel void probe(__global const float* y, __global const float* x, __global float* out) {
    const size_t i = get_global_id(0);
    out[4 * i] = tm_exp(y[i]);
    out[4 * i + 1] = tm_log(y[i]);
    out[4 * i + 2] = tm_acos(y[i]);
    out[4 * i + 3] = tm_atan2(y[i], x[i]);
}
]])
execute_process(COMMAND ${CLANG} -x cl -cl-std=CL1.2 -Xclang -finclude-default-header -fsyntax-only -Wall -Wextra
                        -Werror -I${SOURCE_DIR} ${PROBE}
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "not OpenCL C:\n${errors}")
endif()
