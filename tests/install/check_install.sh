#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds the example host against
# the installed files twice: with CMake's find_package and with pkg-config.
#
#     check_install.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

cmake -S "$here" -B "$work/cmake-host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/blur_host" | tee "$work/cmake-host.txt"
grep -q "after 3f3f3f 1f1f1f" "$work/cmake-host.txt"

libdir=$(dirname "$(find "$prefix" -name corvel.pc)")/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++17 -o "$work/pkg-config-host" "$here/blur_host.cpp" $(pkg-config --cflags --libs corvel)
LD_LIBRARY_PATH=$libdir "$work/pkg-config-host" | grep "after 3f3f3f 1f1f1f"

# What a user finds installed.
test -x "$prefix/bin/corvel"
ls "$libdir"/frei0r-1/corvel_glow.so >/dev/null
ls "$libdir"/libCorvel.so.0 >/dev/null
echo "installed host builds and runs"
