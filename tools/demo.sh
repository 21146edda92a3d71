#!/usr/bin/env bash
# Builds the corvel tool, applies effects to the sample photograph (the
# results land beside it as samples/<sample>-<effect>.png) and renders the
# gallery of every effect on every sample photograph into gallery/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh demo
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_BENCHMARKS=OFF >/dev/null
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
apply replace-color --from 255,0,0 --to 0,255,0 --tolerance 25
apply woodcut --coarse-radius 10
apply chinese-painting --blur-radius 3
apply dreamy --blur-radius 10 --region 150,80,450,320 --shape ellipse --feather 0.5
apply moonlight --streak-length 20 --region 100,60,540,420 --shape ellipse --feather 0.4
apply bloom --samples-per-ray 8 --rays 6 --angle-offset 0.3 --peak-weight 0.4
apply pencil-sketch2 --edge-threshold 40   # also writes -edge and -gray layers beside it
apply color-painting --edge-contrast 100 --line-contrast 40 --color-level 30
apply pen-ink --ink-threshold 0.4
apply pencil-sketch --dodge-radius 8 --edge-threshold 20 --edge-strength 40 --stroke 24 --seed 1
apply color-edge --blur-radius 2
apply abstractionism --relief-strength 1.5 --blur-radius 3 --step 48

build/bin/corvel --gallery gallery samples/coffee.png samples/chelsea.png samples/astronaut.png
