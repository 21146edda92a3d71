#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the release build, then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, under
# ThreadSanitizer, a Clang build, a short run of every effect fuzzer, then
# the 32-bit Windows DLL and its tests under Wine. The Linux builds treat
# warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=ON -DCORVEL_BUILD_BENCHMARKS=ON \
  -DCORVEL_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVEL_SANITIZE=ON \
  -DCORVEL_BUILD_BENCHMARKS=OFF -DCORVEL_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
# With an OpenCL platform in the process (every process looks for a device):
# its compiler replaces threads' signal stacks, which AddressSanitizer would
# fail to unmap, and LeakSanitizer misreads the thread-local storage of the
# libraries it loads and unloads.
ASAN_OPTIONS=use_sigaltstack=0 LSAN_OPTIONS=use_tls=0:print_suppressions=0 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVEL_SANITIZE_THREAD=ON \
  -DCORVEL_BUILD_BENCHMARKS=OFF -DCORVEL_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs"

cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVEL_BUILD_BENCHMARKS=OFF -DCORVEL_WERROR=ON >/dev/null
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang --output-on-failure -j "$jobs"

bash tools/fuzz.sh 3

bash tools/test_windows.sh build
