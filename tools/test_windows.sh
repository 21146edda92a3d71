#!/usr/bin/env bash
# Builds Corvel.dll and the tests for 32-bit Windows and runs them under Wine.
# The argument is a Linux build folder: the DLL must reproduce the effect
# checksums of its library.
set -euo pipefail
cd "$(dirname "$0")/.."
native="$(realpath "${1:?usage: test_windows.sh linux-build-folder}")"

cmake --preset windows -DCORVEL_NATIVE_CHECKSUMS="$native/tests/corvel_effect_checksums" >/dev/null
cmake --build --preset windows -j "$(nproc)"

# One Wine prefix for all test programs, created on the first run (Wine's
# first start takes seconds).
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# A persistent server, started with its output detached: otherwise Wine's
# background services hold CTest's output pipe open, and every program waits
# for the server to linger out or test discovery never ends.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1
ctest --preset windows -j "$(nproc)"
