#!/bin/sh
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cpp) with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer into build/fuzz; the binaries land in build/bin.
# Only the fuzz targets are built (the other programs of that build folder
# would replace the native ones in build/bin with sanitized copies); give
# cmake --build arguments to build something else.
# Run one, for example:
#   build/bin/lz_fuzz -max_total_time=1800 tests/fuzz/corpus/lz
set -e
cd "$(dirname "$0")/../.."
[ -f build/fuzz/build.ninja ] ||
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DOSTREL_FUZZ=ON \
    -DCMAKE_CXX_FLAGS='-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -g -O1' \
    -DCMAKE_C_FLAGS='-fsanitize=address,undefined -fno-sanitize-recover=undefined -g -O1' >/dev/null
if [ $# -eq 0 ]; then
  targets=
  for src in tests/fuzz/*_fuzz.cpp; do
    targets="$targets $(basename "$src" .cpp)"
  done
  set -- --target $targets
fi
cmake --build build/fuzz "$@"
