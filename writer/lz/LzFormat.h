// LzFormat: the numbers of the LZ stream that the encoder writes - the code
// sizes, the length and distance slots with their extra bits, the short
// distances and the rules that tie match lengths to distances. Every part of
// the encoder takes them from here, so that the encoder and the decoder's
// tables can be compared in one place.
#pragma once

#include <cstdint>

namespace zop {
namespace lz {

// ===========================================================================
// Codes
// ===========================================================================
enum : uint32_t {
  kMainSymbols = 299,       // 0..255 literals, 256 end of block, 257 filter,
                            // 258 last match again, 259..262 recent distances,
                            // 263..270 short distances, 271..298 length slots
  kDistanceSymbols = 60,    // distance slots
  kLowSymbols = 17,         // low 4 bits of long distances; 16 repeats the last
  kRepeatLengthSymbols = 28,
  kPreSymbols = 20,
  kTableSymbols = kMainSymbols + kDistanceSymbols + kLowSymbols + kRepeatLengthSymbols, // 404
  kMaxCodeLength = 15,
};

enum : uint32_t {
  kSymEndOfBlock = 256,
  kSymFilter = 257,
  kSymLastMatch = 258,
  kSymRecent = 259,     // 259..262: recent distance 0..3
  kSymShort = 263,      // 263..270: length 2 at a short distance
  kSymLength = 271,     // 271..298: new match, length slot 0..27
  kLowRepeat = 16,      // low distance symbol: reuse the last low part 16 times
};

// Offsets of the four codes in the 404 lengths of a table set.
enum : uint32_t {
  kMainOffset = 0,
  kDistanceOffset = kMainSymbols,
  kLowOffset = kMainSymbols + kDistanceSymbols,
  kRepeatLengthOffset = kMainSymbols + kDistanceSymbols + kLowSymbols,
};

// ===========================================================================
// Window and matches
// ===========================================================================
enum : uint32_t {
  kWindowSize = 1u << 22,     // the decoder's ring: 4 MiB
  kMaxDistance = kWindowSize - 1,
  kMaxNewLength = 258,        // coded length of a new match (before the bonus)
  kMaxRecentLength = 257,     // matches at a recent distance
  kMaxMatchLength = 260,      // a new match with both distance bonuses
  kShortDistanceLimit = 256,  // length-2 matches at distances 1..256
  kBonusDistance1 = 0x2000,   // from here a new match is one longer than coded
  kBonusDistance2 = 0x40000,  // and from here two longer
};

// Extra length a new match gets from its distance.
inline uint32_t lengthBonus(uint32_t distance) {
  return (distance >= kBonusDistance1 ? 1u : 0u) + (distance >= kBonusDistance2 ? 1u : 0u);
}
// Shortest and longest new match at this distance.
inline uint32_t minNewLength(uint32_t distance) { return 3 + lengthBonus(distance); }
inline uint32_t maxNewLength(uint32_t distance) { return kMaxNewLength + lengthBonus(distance); }

// ===========================================================================
// Length slots (new matches: length - 3 - bonus; recent matches: length - 2)
// ===========================================================================
extern const uint8_t kLengthBases[28];
extern const uint8_t kLengthExtraBits[28];

extern const uint8_t kLengthSlotOf[256];
// The slot of a coded length value 0..255.
inline uint32_t lengthSlot(uint32_t value) { return kLengthSlotOf[value]; }

// ===========================================================================
// Short distances (symbols 263..270)
// ===========================================================================
extern const uint8_t kShortBases[8];
extern const uint8_t kShortExtraBits[8];
// Index 0..7 of a short distance 1..256.
uint32_t shortSlot(uint32_t distance);

// ===========================================================================
// Distance slots (distance - 1 is coded)
// ===========================================================================
extern const uint32_t kDistanceBases[60];
extern const uint8_t kDistanceExtraBits[60];
// Slot of a coded distance value (distance - 1), 0 .. 4 MiB - 1.
uint32_t distanceSlot(uint32_t value);

} // namespace lz
} // namespace zop
