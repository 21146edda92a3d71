#!/usr/bin/env bash
# Installs the Debian packages a task needs, when they are missing.
#
#     install_deps.sh          everything the tests need: the Linux toolchains
#                              (GCC, and Clang with its sanitizer and fuzzer
#                              runtimes) and libraries (MPFR, the oracle of
#                              the library's mathematics; OpenCV for the peer
#                              benchmark), the video hosts the frei0r plugins
#                              are tested in (ffmpeg, melt), the browser that
#                              opens the gallery (chromium), an OpenCL device
#                              for the device tests (PoCL, on the CPU; the
#                              library itself needs no OpenCL), and
#                              for the Windows build the MinGW-w64 cross
#                              compiler and 32-bit Wine
#     install_deps.sh demo     only what the demo needs: the toolchain and libpng
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libpng-dev libturbojpeg0-dev)
if [ "${1:-}" != demo ]; then
  packages+=(libgtest-dev libbenchmark-dev libmpfr-dev libopencv-dev frei0r-plugins-dev ffmpeg melt chromium
             clang clang-14 libclang-rt-14-dev pocl-opencl-icd ocl-icd-opencl-dev opencl-headers clinfo
             g++-mingw-w64-i686-posix wine wine32:i386)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
