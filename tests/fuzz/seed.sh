#!/bin/sh
# Writes the seed inputs of lz_fuzz into tests/fuzz/corpus/lz (valid streams
# made by the test writers; see tests/fuzz/LzSeeds.cpp).
set -e
cd "$(dirname "$0")/../.."
mkdir -p build/fuzz tests/fuzz/corpus/lz
c++ -std=c++17 -O1 -I. tests/fuzz/LzSeeds.cpp -o build/fuzz/lz_seeds
build/fuzz/lz_seeds tests/fuzz/corpus/lz
