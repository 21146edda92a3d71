#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing: the
# Linux toolchain and libraries, the video hosts the frei0r plugins are tested
# in (ffmpeg, melt), and for the Windows build the MinGW-w64 cross compiler
# and 32-bit Wine.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libbenchmark-dev libpng-dev
          frei0r-plugins-dev ffmpeg melt
          g++-mingw-w64-i686-posix wine wine32:i386)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
