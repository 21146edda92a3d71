#!/usr/bin/env bash
# Runs Corvel's frei0r plugins inside the real hosts, ffmpeg and melt, and
# compares their output frames with the effects called through ICorvel.
#
#     frei0r_hosts.sh PLUGIN_DIR EXPECTED_FRAMES WORK_DIR
set -euo pipefail
plugins=$1 expected=$2 work=$3
w=320 h=240
mkdir -p "$work" && cd "$work"
export FREI0R_PATH=$plugins

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# The host's input frames, as the filter receives them.
ff -f lavfi -i testsrc2=size=${w}x${h} -frames:v 3 -vf format=bgra -f rawvideo -pix_fmt bgra input.bgra

check_ffmpeg() {  # case plugin params
  ff -f lavfi -i testsrc2=size=${w}x${h} -frames:v 3 -vf "frei0r=filter_name=$2:filter_params=$3" \
     -f rawvideo -pix_fmt bgra "ffmpeg-$1.bgra"
  "$expected" "$1" input.bgra "ffmpeg-$1.bgra" $w $h
}
check_ffmpeg glow corvel_glow '0.01|0.125'
check_ffmpeg dreamy corvel_dreamy '0.01|0.25/0.25|0.75/0.75|1|0.525|y'
check_ffmpeg replace-color corvel_replace_color '1/0/0|0/1/0|0.0833333333'

# melt reads the same frames from a lossless file and writes them back raw.
ff -f rawvideo -pix_fmt bgra -s ${w}x${h} -r 25 -i input.bgra -c:v rawvideo -pix_fmt bgra input.nut
check_melt() {  # case plugin property...
  local name=$1 plugin=$2
  shift 2
  melt -quiet input.nut -filter "frei0r.$plugin" "$@" \
       -consumer "avformat:melt-$name.nut" vcodec=rawvideo pix_fmt=bgra an=1 >/dev/null 2>&1
  ff -i "melt-$name.nut" -f rawvideo -pix_fmt bgra "melt-$name.bgra"
  # melt may end a frame early; the frames it wrote are the first ones.
  local size
  size=$(stat -c %s "melt-$name.bgra")
  [ "$size" -ge $((w * h * 4 * 2)) ] || { echo "melt wrote $size bytes"; exit 1; }
  head -c "$size" input.bgra > "melt-input.bgra"
  "$expected" "$name" melt-input.bgra "melt-$name.bgra" $w $h
}
check_melt glow corvel_glow 0=0.01 1=0.125
check_melt replace-color corvel_replace_color 0=#ff0000 1=#00ff00 2=0.0833333333
echo "hosts agree with the library"
