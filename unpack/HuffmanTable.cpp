// HuffmanTable: building the limits, the sorted symbol list and the quick
// lookup table from code lengths, and the slow path of decoding for codes
// longer than the quick table covers.
#include "unpack/HuffmanTable.h"

#include "platform/Memory.h"

void HuffmanTable::clear() { memFill(this, 0, sizeof(*this)); }

// ===========================================================================
// Building
// ===========================================================================

void HuffmanTable::buildTable(const uint8_t* lengths, uint32_t count) {
  symbolCount = count;

  uint32_t lengthCount[16];
  memFill(lengthCount, 0, sizeof(lengthCount));
  for (uint32_t s = 0; s < count; s++) lengthCount[lengths[s] & 15]++;
  lengthCount[0] = 0;

  memFill(sorted, 0, count * sizeof(sorted[0]));

  // limits[k] = (codes of length <= k, counted at length k) << (16 - k).
  // An over-subscribed set of lengths pushes the limits past 16 bits; they
  // stay non-decreasing, which is all decoding relies on.
  limits[0] = 0;
  firstIndex[0] = 0;
  uint32_t upper = 0;
  for (uint32_t k = 1; k <= kMaxLength; k++) {
    upper += lengthCount[k];
    limits[k] = upper << (16 - k);
    firstIndex[k] = firstIndex[k - 1] + lengthCount[k - 1];
    upper *= 2;
  }

  uint32_t next[16];
  memCopy(next, firstIndex, sizeof(next));
  for (uint32_t s = 0; s < count; s++) {
    uint32_t len = lengths[s] & 15;
    if (len != 0) sorted[next[len]++] = (uint16_t)s;
  }

  quickBits = (count == 298 || count == 299) ? 10 : 7;
  quickLimit = limits[quickBits];
  quickShift = 16 - quickBits;

  // The current length b only grows as v grows, since the limits are
  // non-decreasing; f >= limits[b - 1] therefore holds for every entry.
  uint32_t b = 1;
  uint32_t entries = 1u << quickBits;
  for (uint32_t v = 0; v < entries; v++) {
    uint32_t f = v << (16 - quickBits);
    while (f >= limits[b] && b < kMaxLength) b++;
    uint32_t index = firstIndex[b] + ((f - limits[b - 1]) >> (16 - b));
    uint32_t symbol = index < count ? sorted[index] : 0;
    quick[v] = (uint16_t)(symbol | b << kQuickLengthShift);
  }
}

// ===========================================================================
// Decoding codes longer than the quick table
// ===========================================================================

uint32_t HuffmanTable::decodeLong(uint32_t f) const {
  uint32_t b = kMaxLength;
  for (uint32_t k = quickBits + 1; k < kMaxLength; k++) {
    if (f < limits[k]) {
      b = k;
      break;
    }
  }
  uint32_t index = firstIndex[b] + ((f - limits[b - 1]) >> (16 - b));
  if (index >= symbolCount) index = 0;
  return sorted[index] | b << kQuickLengthShift;
}
