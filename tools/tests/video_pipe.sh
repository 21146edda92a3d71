#!/usr/bin/env bash
# Pipes video through the corvel tool between two ffmpeg processes, as the
# README shows, in BGRA and in packed YUV, and checks the frames against the
# library; a stream that ends inside a frame is an error, not a short frame.
#
#     video_pipe.sh CORVEL EXPECTED_FRAMES WORK_DIR
set -euo pipefail
corvel=$1 expected=$2 work=$3
w=320 h=240
mkdir -p "$work" && cd "$work"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
source=(-f lavfi -i testsrc2=size=${w}x${h} -frames:v 3)

# BGRA: ffmpeg's -pix_fmt bgra is the library's RGB layout.
ff "${source[@]}" -f rawvideo -pix_fmt bgra input.bgra
ff "${source[@]}" -f rawvideo -pix_fmt bgra - | "$corvel" glow --video ${w}x${h} --radius 5 --amount=0.5 |
  ff -f rawvideo -pix_fmt bgra -s ${w}x${h} -i - -c:v ffv1 out.mkv
ff -i out.mkv -f rawvideo -pix_fmt bgra output.bgra
"$expected" glow input.bgra output.bgra $w $h

# Packed YUV (V, U, Y, A in bytes 0 to 3) carried in bgra: the planes of
# yuv444p laid into the B, G and R of gbrp, and back.
to_packed_yuv="format=yuv444p,mergeplanes=map0s=0:map0p=1:map1s=0:map1p=2:map2s=0:map2p=0:format=gbrp,format=bgra"
from_packed_yuv="format=gbrp,mergeplanes=map0s=0:map0p=2:map1s=0:map1p=0:map2s=0:map2p=1:format=yuv444p"
ff "${source[@]}" -vf "$to_packed_yuv" -f rawvideo -pix_fmt bgra input.vuya
ff "${source[@]}" -vf "$to_packed_yuv" -f rawvideo -pix_fmt bgra - |
  "$corvel" glow --yuv --video ${w}x${h} --radius 5 --amount 0.5 > output.vuya
"$expected" glow-yuv input.vuya output.vuya $w $h
ff -f rawvideo -pix_fmt bgra -s ${w}x${h} -i output.vuya -vf "$from_packed_yuv" -c:v ffv1 out-yuv.mkv
ff -i out-yuv.mkv -vf "$to_packed_yuv" -f rawvideo -pix_fmt bgra roundtrip.vuya
cmp <(head -c $((w * h * 4 * 3)) roundtrip.vuya | od -An -v -tx4 | tr -s ' ' '\n' | sed 's/^..//' ) \
    <(od -An -v -tx4 output.vuya | tr -s ' ' '\n' | sed 's/^..//') >/dev/null \
  || { echo "packed YUV did not survive the trip back through yuv444p"; exit 1; }

# A stream that ends inside a frame: an error, and only whole frames written.
head -c $((w * h * 4 + 1000)) input.bgra > short.bgra
if "$corvel" glow --video ${w}x${h} < short.bgra > short-out.bgra 2> short.err; then
  echo "a short last frame was accepted"; exit 1
fi
grep -q "standard input ended inside frame 2" short.err
[ "$(stat -c %s short-out.bgra)" -eq $((w * h * 4)) ]
echo "video through the tool agrees with the library"
