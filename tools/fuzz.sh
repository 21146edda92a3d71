#!/usr/bin/env bash
# Builds the effect fuzzers with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer, libFuzzer) in build-fuzz/ and runs every target for the given
# number of seconds, all at once, starting from its corpus in fuzz/corpus/.
# Inputs a run finds are kept in build-fuzz/found/<Method>/, a failing input
# in build-fuzz/crashes/.
#
#     tools/fuzz.sh 3                  every target for 3 seconds (CI)
#     tools/fuzz.sh 3600 Bloom Glow    those targets for an hour each
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: fuzz.sh seconds [Method...]}"
shift

CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVEL_FUZZ=ON \
  -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_TOOLS=OFF -DCORVEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target corvel_fuzzers

# The fuzzers drive the CPU bodies (the device tests compare the OpenCL
# device with them). Probing for a device would load PoCL in every fuzzer,
# whose threads the leak checker cannot always stop at exit.
export BRT_DEVICE=cpu ASAN_OPTIONS=use_sigaltstack=0 LSAN_OPTIONS=use_tls=0:print_suppressions=0

methods=("$@")
[ ${#methods[@]} -gt 0 ] || methods=($(ls fuzz/corpus))
mkdir -p build-fuzz/crashes
for m in "${methods[@]}"; do
  mkdir -p "build-fuzz/found/$m"
  # New inputs go to the first folder; the committed corpus is only read.
  build-fuzz/fuzz/fuzz_"$m" -max_total_time="$seconds" -max_len=256 -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$m-" "build-fuzz/found/$m" "fuzz/corpus/$m" \
    >"build-fuzz/$m.log" 2>&1 &
  pids+=("$!:$m")
done
failed=0
for entry in "${pids[@]}"; do
  if ! wait "${entry%%:*}"; then
    echo "fuzz_${entry#*:} failed; its log: build-fuzz/${entry#*:}.log" >&2
    tail -n 30 "build-fuzz/${entry#*:}.log" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "${#methods[@]} fuzz targets ran ${seconds} s each without a finding"
exit "$failed"
