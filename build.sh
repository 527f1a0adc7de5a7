#!/usr/bin/env bash
# Builds the three configurations from the same source:
#   build/native  Linux: core, zop, unit tests
#   build/win32   Windows i686: ostrel.sfx (the product), test driver
#   build/win64   Windows x86_64: ostrel64.sfx (runs under wine64), test driver
# Every artifact ends up in build/bin.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
configure() { # dir [cmake args...]
  local dir=$1; shift
  [[ -f build/$dir/build.ninja ]] || cmake -S . -B "build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}
configure native
configure win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
configure win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
for dir in native win32 win64; do
  cmake --build "build/$dir" -j "$jobs"
done
