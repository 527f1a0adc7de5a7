// LzFormat: the compressed stream of unpack versions 29 and 36 as the
// decoder (unpack/) and the encoder (writer/lz/, writer/ppm/) both see it -
// the window, the sizes of the five codes and their place in a table set,
// the main-code symbols, the length and distance slots with their extra
// bits, the match rules that tie lengths to distances, and the escape
// commands of PPM blocks.
//
// Plain constants and one table builder that runs at compile time in the
// writer and once at the first decode in the module (which has no static
// constructors).
#pragma once

#include <stddef.h>
#include <stdint.h>

// ===========================================================================
// Window
// ===========================================================================
enum : uint32_t {
  kWindowSize = 0x400000, // 4 MiB whatever the dictionary size of the file header
  kWindowMask = kWindowSize - 1,
};

// ===========================================================================
// Codes
// ===========================================================================
enum : uint32_t {
  kMainCodeSize = 299,       // literals, end of block, filter, repeats, lengths
  kDistanceCodeSize = 60,    // distance slots
  kLowDistanceCodeSize = 17, // low 4 bits of long distances and the repeat marker
  kRepeatLengthCodeSize = 28,
  kPreCodeSize = 20,
  kTableLengths = kMainCodeSize + kDistanceCodeSize + kLowDistanceCodeSize + kRepeatLengthCodeSize, // 404
  kMaxCodeLength = 15,       // longest code in bits
};

// Offsets of the four codes in the 404 lengths of a table set.
enum : uint32_t {
  kMainOffset = 0,
  kDistanceOffset = kMainCodeSize,
  kLowOffset = kMainCodeSize + kDistanceCodeSize,
  kRepeatLengthOffset = kMainCodeSize + kDistanceCodeSize + kLowDistanceCodeSize,
};

// Main-code symbols: 0..255 literals, then these.
enum : uint32_t {
  kSymEndOfBlock = 256,
  kSymFilter = 257,
  kSymLastMatch = 258,  // the last match again
  kSymRecent = 259,     // 259..262: a match at recent distance 0..3
  kSymShort = 263,      // 263..270: length 2 at a short distance
  kSymLength = 271,     // 271..298: a new match, length slot 0..27
  kLowRepeat = 16,      // low distance symbol: reuse the last low part 16 times
};

// ===========================================================================
// Matches
// ===========================================================================
enum : uint32_t {
  kMaxMatchLength = 260,     // length slot 27 with every extra bit, + 3, + both bonuses
  kBonusDistance1 = 0x2000,  // from here a new match is one longer than coded
  kBonusDistance2 = 0x40000, // and from here two longer
  kFirstLowCodedSlot = 10,   // distance slots from here code their low 4 bits apart
};

// ===========================================================================
// Length and distance slots
// ===========================================================================
// Length slots: main-code symbols 271..298 (length - 3, before the distance
// bonus) and the repeat length code (length - 2).
constexpr uint8_t kLengthBases[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Short distances: main-code symbols 263..270 (distance - 1).
constexpr uint8_t kShortDistanceBases[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Number of consecutive distance slots with 0, 1, ..., 18 extra bits.
constexpr uint8_t kDistanceSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};

// The distance slots derived from kDistanceSlotCounts (distance - 1 is coded).
struct DistanceSlots {
  uint32_t bases[kDistanceCodeSize]; // running sum of 2^extra over the slots before
  uint8_t extraBits[kDistanceCodeSize];
};

constexpr void buildDistanceSlots(DistanceSlots& slots) {
  uint32_t slot = 0, base = 0;
  for (uint32_t e = 0; e < 19; e++)
    for (uint32_t k = 0; k < kDistanceSlotCounts[e]; k++, slot++) {
      slots.bases[slot] = base;
      slots.extraBits[slot] = (uint8_t)e;
      base += 1u << e;
    }
}

// ===========================================================================
// PPM blocks
// ===========================================================================
// Escape commands: the byte that follows the escape byte in a PPM block.
enum : int32_t {
  kEscapeNewTables = 0, // the block ends; a table set or PPM block header follows
  kEscapeLiteral = 1,   // the escape byte itself (as do 6..255)
  kEscapeEndOfFile = 2,
  kEscapeFilter = 3,
  kEscapeMatch = 4,     // 3 distance bytes (distance - 2), a length byte (length - 32)
  kEscapeRun = 5,       // a length byte (length - 4): the last byte repeated
};

enum : uint32_t {
  kEscapeMatchMinLength = 32,
  kEscapeMatchDistanceBias = 2,
  kEscapeRunMinLength = 4,
};
