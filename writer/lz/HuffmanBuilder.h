// HuffmanBuilder: code lengths from symbol counts, limited to 15 bits, and
// the canonical codes the decoder assigns to them (shorter codes first and,
// within one length, in symbol order).
#pragma once

#include <cstdint>

namespace zop {
namespace lz {

// Optimal lengths (package-merge) for `counts[0..n)` with no code longer
// than `maxLength`. Symbols with count 0 get length 0; a single used symbol
// gets length 1. The lengths are a complete prefix code whenever two or more
// symbols are used.
void buildCodeLengths(const uint32_t* counts, uint32_t n, uint32_t maxLength, uint8_t* lengths);

// Canonical codes for `lengths` (codes[s] holds the length's low bits).
void buildCanonicalCodes(const uint8_t* lengths, uint32_t n, uint32_t* codes);

// Bits needed to code the counted symbols with these lengths (extra bits not
// included).
uint64_t codedBits(const uint32_t* counts, const uint8_t* lengths, uint32_t n);

} // namespace lz
} // namespace zop
