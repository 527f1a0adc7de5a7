// The encoder's slot tables, built at compile time from the format's bases
// (see LzSlots.h).
#include "writer/lz/LzSlots.h"

namespace zop {
namespace lz {

namespace {

struct LengthSlotTable {
  uint8_t slot[256];
  constexpr LengthSlotTable() : slot() {
    uint32_t s = 0;
    for (uint32_t v = 0; v < 256; v++) {
      while (s + 1 < 28 && kLengthBases[s + 1] <= v) s++;
      slot[v] = (uint8_t)s;
    }
  }
};
constexpr LengthSlotTable kLengthSlots;

constexpr DistanceSlots makeDistanceSlots() {
  DistanceSlots slots{};
  buildDistanceSlots(slots);
  return slots;
}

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

constexpr DistanceSlots kDistanceSlots = makeDistanceSlots();

uint32_t shortSlot(uint32_t distance) {
  uint32_t v = distance - 1;
  uint32_t s = 0;
  while (s + 1 < 8 && kShortDistanceBases[s + 1] <= v) s++;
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
