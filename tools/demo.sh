#!/usr/bin/env bash
# Builds the corvel tool and applies effects to the sample photograph; the
# results land beside it as samples/<sample>-<effect>.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target corvel -j "$(nproc)"

sample=samples/coffee.png
apply() {  # apply <effect> [--name value ...]
  local out="${sample%.png}-$1.png"
  build/bin/corvel "$@" "$sample" "$out"
  echo "wrote $out"
}

apply gaussian-blur --radius 8
apply glow --radius 5 --amount 0.5
apply radial-blur --taps 16 --strength 0.2
apply light-ray --taps 16 --strength 0.3
apply kaleidoscope --segments 6 --angle 0.3
apply fisheye --strength 0.05 --radius 0.9
apply replace-color --from 81,90,240 --to 145,54,34 --tolerance 25
apply dreamy --blur-radius 10 --region 150,80,450,320 --shape ellipse --feather 0.5
apply moonlight --streak-length 20 --region 100,60,540,420 --shape ellipse --feather 0.4
apply bloom --samples-per-ray 8 --rays 6 --angle-offset 0.3 --peak-weight 0.4
apply color-edge --blur-radius 2
apply abstractionism --relief-strength 1.5 --blur-radius 3 --step 48
