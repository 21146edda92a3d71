#!/usr/bin/env bash
# Builds the corvel tool and applies effects to the sample photograph; the
# results land beside it as samples/<sample>-<effect>.png.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f build/CMakeCache.txt ]; then
  generator="Unix Makefiles"
  command -v ninja >/dev/null && generator=Ninja
  cmake -S . -B build -G "$generator" >/dev/null
fi
cmake --build build --target corvel -j "$(nproc)"

sample=samples/coffee.png
apply() {  # apply <effect> [--name value ...]
  local out="${sample%.png}-$1.png"
  build/bin/corvel "$@" "$sample" "$out"
  echo "wrote $out"
}

apply gaussian-blur --radius 8
