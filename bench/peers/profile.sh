#!/usr/bin/env bash
# Where one row's time goes: samples Corvel's calls of a peer-benchmark row
# with perf (software clock, so it works where hardware counters do not) and
# prints the hottest functions, then the page faults and CPU time per call.
#
#     bench/peers/profile.sh build "Glow r=5" [one|all] [1080p|2160p|WxH]
#
# Symbols name the kernels' row bodies and walkers; configure the build with
# -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer" for perf annotate.
set -euo pipefail
build="${1:?usage: profile.sh build-folder row [one|all] [size]}"
row="${2:?usage: profile.sh build-folder row [one|all] [size]}"
threads="${3:-one}"
size="${4:-1080p}"
bench="$build/bench/corvel_peer_bench"
data="$(mktemp)"
trap 'rm -f "$data"' EXIT

perf record -q -e cpu-clock -F 4000 -o "$data" \
  "$bench" --corvel-only --threads "$threads" --size "$size" --calls 15 --only "$row" >/dev/null
perf report -i "$data" --no-children --sort dso,sym --stdio 2>/dev/null | grep -v '^#' | grep -v '^$' | head -15

# Per call: the difference between runs of 25 and 5 calls, over 20.
counts() {
  perf stat -x, -e page-faults,task-clock "$bench" --corvel-only --threads "$threads" --size "$size" \
    --calls "$1" --only "$row" 2>&1 >/dev/null | awk -F, '/page-faults/{f=$1} /task-clock/{t=$1} END{print f, t}'
}
read -r faults5 clock5 < <(counts 5)
read -r faults25 clock25 < <(counts 25)
awk -v f="$((faults25 - faults5))" -v t1="$clock5" -v t2="$clock25" \
  'BEGIN{printf "per call: %d page faults, %.2f ms of CPU time\n", f / 20, (t2 - t1) / 20}'
