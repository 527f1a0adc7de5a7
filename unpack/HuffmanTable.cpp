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

  // Entry v stands for the 16 bits f = v << quickShift; its length b is the
  // first k with f < limits[k] (15 at most), its symbol sorted[firstIndex[b]
  // + ((f - limits[b - 1]) >> (16 - b))], or 0 past the symbol count.
  //
  // Codes of length b <= quickBits fill the entries from limits[b - 1] >>
  // quickShift up to limits[b] >> quickShift (both exact: limits[k] is a
  // multiple of 2^(17 - k)), 2^(quickBits - b) entries per code, so the table
  // is filled code by code with plain stores.
  uint32_t entries = 1u << quickBits;
  uint32_t v = 0;
  for (uint32_t b = 1; b <= quickBits && v < entries; b++) {
    uint32_t end = limits[b] >> quickShift;
    if (end > entries) end = entries; // an over-subscribed set of lengths
    uint32_t run = 1u << (quickBits - b);
    for (uint32_t index = firstIndex[b]; v < end; index++) {
      uint32_t symbol = index < count ? sorted[index] : 0;
      uint16_t entry = (uint16_t)(symbol | b << kQuickLengthShift);
      uint32_t runEnd = v + run < end ? v + run : end;
      for (; v < runEnd; v++) quick[v] = entry;
    }
  }
  // The rest (codes longer than quickBits, unassigned patterns) is never
  // consulted; it is filled by the same rule. The length only grows with v,
  // since the limits are non-decreasing.
  for (uint32_t b = quickBits; v < entries; v++) {
    uint32_t f = v << quickShift;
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
