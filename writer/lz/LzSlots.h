// LzSlots: the encoder's side of the LZ stream's numbers (format/LzFormat.h)
// - the slot of a length or distance (the inverse of the decoder's bases),
// and the limits that the distance bonus puts on match lengths. Every part
// of the encoder takes them from here.
#pragma once

#include <cstdint>

#include "format/LzFormat.h"

namespace zop {
namespace lz {

// ===========================================================================
// Matches
// ===========================================================================
enum : uint32_t {
  kMaxDistance = kWindowSize - 1,
  kMaxNewLength = 258,        // coded length of a new match (before the bonus)
  kMaxRecentLength = 257,     // matches at a recent distance
  kShortDistanceLimit = 256,  // length-2 matches at distances 1..256
};

// Extra length a new match gets from its distance.
inline uint32_t lengthBonus(uint32_t distance) {
  return (distance >= kBonusDistance1 ? 1u : 0u) + (distance >= kBonusDistance2 ? 1u : 0u);
}
// Shortest and longest new match at this distance.
inline uint32_t minNewLength(uint32_t distance) { return 3 + lengthBonus(distance); }
inline uint32_t maxNewLength(uint32_t distance) { return kMaxNewLength + lengthBonus(distance); }

// ===========================================================================
// Slots
// ===========================================================================
// Length slots (new matches: length - 3 - bonus; recent matches: length - 2).
extern const uint8_t kLengthSlotOf[256];
// The slot of a coded length value 0..255.
inline uint32_t lengthSlot(uint32_t value) { return kLengthSlotOf[value]; }

// Index 0..7 of a short distance 1..256 (symbols 263..270).
uint32_t shortSlot(uint32_t distance);

// The distance slots (distance - 1 is coded).
extern const DistanceSlots kDistanceSlots;
// Slot of a coded distance value (distance - 1), 0 .. 4 MiB - 1.
uint32_t distanceSlot(uint32_t value);

} // namespace lz
} // namespace zop
