#!/bin/sh
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cpp) with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer into build/fuzz; the binaries land in build/bin.
# Run one, for example:
#   build/bin/lz_fuzz -max_total_time=1800 tests/fuzz/corpus/lz
set -e
cd "$(dirname "$0")/../.."
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DOSTREL_FUZZ=ON \
  -DCMAKE_CXX_FLAGS='-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -g -O1' \
  -DCMAKE_C_FLAGS='-fsanitize=address,undefined -fno-sanitize-recover=undefined -g -O1'
cmake --build build/fuzz "$@"
