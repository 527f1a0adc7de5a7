// The constant tables of the LZ stream (see LzFormat.h).
#include "writer/lz/LzFormat.h"

namespace zop {
namespace lz {

const uint8_t kLengthBases[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

const uint8_t kShortBases[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

namespace {

// Slot tables built at compile time from the bases.
struct LengthSlotTable {
  uint8_t slot[256];
  constexpr LengthSlotTable() : slot() {
    const uint8_t bases[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                               24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    uint32_t s = 0;
    for (uint32_t v = 0; v < 256; v++) {
      while (s + 1 < 28 && bases[s + 1] <= v) s++;
      slot[v] = (uint8_t)s;
    }
  }
};
constexpr LengthSlotTable kLengthSlots;

// 4 slots with 0 extra bits, two each with 1..15, 14 with 16, none with 17,
// 12 with 18; a base is the running sum of 2^extra over the slots before.
struct DistanceSlotTable {
  uint32_t base[60];
  uint8_t extra[60];
  constexpr DistanceSlotTable() : base(), extra() {
    const uint8_t counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t slot = 0, b = 0;
    for (uint32_t e = 0; e < 19; e++)
      for (uint32_t k = 0; k < counts[e]; k++, slot++) {
        base[slot] = b;
        extra[slot] = (uint8_t)e;
        b += 1u << e;
      }
  }
};
constexpr DistanceSlotTable kDistanceSlots;

} // namespace

const uint8_t kLengthSlotOf[256] = {
#define S(v) kLengthSlots.slot[v]
#define S8(v) S(v), S(v + 1), S(v + 2), S(v + 3), S(v + 4), S(v + 5), S(v + 6), S(v + 7)
#define S64(v) S8(v), S8(v + 8), S8(v + 16), S8(v + 24), S8(v + 32), S8(v + 40), S8(v + 48), S8(v + 56)
    S64(0), S64(64), S64(128), S64(192)
#undef S64
#undef S8
#undef S
};

const uint32_t kDistanceBases[60] = {
#define B(s) kDistanceSlots.base[s]
#define B10(s) B(s), B(s + 1), B(s + 2), B(s + 3), B(s + 4), B(s + 5), B(s + 6), B(s + 7), B(s + 8), B(s + 9)
    B10(0), B10(10), B10(20), B10(30), B10(40), B10(50)
#undef B10
#undef B
};
const uint8_t kDistanceExtraBits[60] = {
#define E(s) kDistanceSlots.extra[s]
#define E10(s) E(s), E(s + 1), E(s + 2), E(s + 3), E(s + 4), E(s + 5), E(s + 6), E(s + 7), E(s + 8), E(s + 9)
    E10(0), E10(10), E10(20), E10(30), E10(40), E10(50)
#undef E10
#undef E
};

uint32_t shortSlot(uint32_t distance) {
  uint32_t v = distance - 1;
  uint32_t s = 0;
  while (s + 1 < 8 && kShortBases[s + 1] <= v) s++;
  return s;
}

uint32_t distanceSlot(uint32_t value) {
  if (value < 4) return value;
  if (value < 0x20000) {
    // Two slots per bit count: the top bit position and the bit below it.
    uint32_t top = 31 - (uint32_t)__builtin_clz(value);
    return 2 * top + ((value >> (top - 1)) & 1);
  }
  if (value < 0x100000) return 34 + ((value - 0x20000) >> 16);
  return 48 + ((value - 0x100000) >> 18);
}

} // namespace lz
} // namespace zop
