# The arithmetic header compiles as it is and refuses a build that evaluates
# floats in extended precision (GCC's x87 arithmetic on x86-64).
#   cmake -DCOMPILER=g++ -DSOURCE_DIR=... -P check_float_evaluation.cmake
set(command ${COMPILER} -std=c++20 -fsyntax-only -I${SOURCE_DIR} -x c++ ${SOURCE_DIR}/kernels/arithmetic.h)
execute_process(COMMAND ${command} RESULT_VARIABLE plain_result ERROR_VARIABLE plain_errors)
if(NOT plain_result EQUAL 0)
  message(FATAL_ERROR "the header does not compile on its own:\n${plain_errors}")
endif()
execute_process(COMMAND ${command} -mfpmath=387 RESULT_VARIABLE x87_result ERROR_VARIABLE x87_errors)
if(x87_result EQUAL 0 OR NOT x87_errors MATCHES "floats must be evaluated in single precision")
  message(FATAL_ERROR "an x87 build was not refused:\n${x87_errors}")
endif()
