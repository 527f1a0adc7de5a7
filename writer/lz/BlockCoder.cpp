// Writing blocks: block splitting, the choice of table sets, the low
// distance repeats and the symbols themselves (see BlockCoder.h).
#include "writer/lz/BlockCoder.h"

#include <cstring>

#include "writer/lz/BlockPlanner.h"
#include "writer/lz/HuffmanBuilder.h"
#include "writer/lz/TableCoder.h"

namespace zop {
namespace lz {

namespace {

enum : uint8_t { kLowExplicit = 0, kLowRepeatStart = 1, kLowImplied = 2 };

void codesFor(const uint8_t* lengths, uint32_t* codes) {
  buildCanonicalCodes(lengths + kMainOffset, kMainCodeSize, codes + kMainOffset);
  buildCanonicalCodes(lengths + kDistanceOffset, kDistanceCodeSize, codes + kDistanceOffset);
  buildCanonicalCodes(lengths + kLowOffset, kLowDistanceCodeSize, codes + kLowOffset);
  buildCanonicalCodes(lengths + kRepeatLengthOffset, kRepeatLengthCodeSize, codes + kRepeatLengthOffset);
}

// Every counted symbol has a code in `lengths`.
bool covers(const SymbolCounts& c, const uint8_t* lengths) {
  for (uint32_t s = 0; s < kMainCodeSize; s++)
    if (c.main[s] != 0 && lengths[kMainOffset + s] == 0) return false;
  for (uint32_t s = 0; s < kDistanceCodeSize; s++)
    if (c.distance[s] != 0 && lengths[kDistanceOffset + s] == 0) return false;
  for (uint32_t s = 0; s < kLowDistanceCodeSize; s++)
    if (c.low[s] != 0 && lengths[kLowOffset + s] == 0) return false;
  for (uint32_t s = 0; s < kRepeatLengthCodeSize; s++)
    if (c.repeatLength[s] != 0 && lengths[kRepeatLengthOffset + s] == 0) return false;
  return true;
}

// The low 4 bits coded for a new match, or 16 when it has no low part.
uint32_t lowPartOf(const Command& c) {
  uint32_t value = c.distance - 1;
  uint32_t slot = distanceSlot(value);
  return slot >= kFirstLowCodedSlot ? (value - kDistanceSlots.bases[slot]) & 15 : 16;
}

} // namespace

// ===========================================================================
// State
// ===========================================================================
void BlockCoder::reset() {
  std::memset(lengths, 0, sizeof(lengths));
  std::memset(codes, 0, sizeof(codes));
  tablesValid = false;
  mustWriteTables = true;
  lastLowDistance = 0;
}

// ===========================================================================
// Blocks
// ===========================================================================
void BlockCoder::writeBlocks(const Command* commands, const std::vector<uint32_t>& blockSizes,
                             const std::vector<std::vector<uint8_t>>& records, BitWriter& out) {
  for (uint32_t n : blockSizes) {
    if (n == 0) continue;
    writeBlock(commands, n, records, out);
    commands += n;
  }
}

void BlockCoder::leaveForOtherBlock(BitWriter& out) {
  if (mustWriteTables) return;
  out.put(codes[kMainOffset + kSymEndOfBlock], lengths[kMainOffset + kSymEndOfBlock]);
  out.put(1, 1); // a new block header follows
  mustWriteTables = true;
}

void BlockCoder::markLowRepeats(const Command* commands, size_t count, uint32_t lastLow,
                                std::vector<uint8_t>& marks) const {
  marks.assign(count, kLowExplicit);
  // The long matches of the block that code a low part, in order.
  std::vector<uint32_t> withLow;
  std::vector<uint8_t> low;
  for (size_t k = 0; k < count; k++) {
    if (commands[k].kind != kCmdNewMatch) continue;
    uint32_t l = lowPartOf(commands[k]);
    if (l == 16) continue;
    withLow.push_back((uint32_t)k);
    low.push_back((uint8_t)l);
  }
  // Symbol 16 stands for the last low part in this match and the next 15;
  // it is used only where all 16 share it and lie in this block.
  const size_t n = withLow.size();
  std::vector<uint32_t> runFrom(n + 1, 0); // matches from j on with the low part of j
  for (size_t j = n; j-- > 0;) runFrom[j] = (j + 1 < n && low[j + 1] == low[j]) ? runFrom[j + 1] + 1 : 1;
  for (size_t j = 0; j < n;) {
    if (low[j] == lastLow && runFrom[j] >= 16) {
      marks[withLow[j]] = kLowRepeatStart;
      for (size_t q = 1; q < 16; q++) marks[withLow[j + q]] = kLowImplied;
      j += 16;
      continue;
    }
    lastLow = low[j];
    j++;
  }
}

void BlockCoder::countSymbols(const Command* commands, size_t count, const std::vector<uint8_t>& marks,
                              SymbolCounts& counts) const {
  counts.clear();
  for (size_t k = 0; k < count; k++) {
    const Command& c = commands[k];
    counts.count(c);
    if (c.kind == kCmdNewMatch && marks[k] != kLowExplicit) {
      counts.low[lowPartOf(c)]--;
      if (marks[k] == kLowRepeatStart) counts.low[kLowRepeat]++;
    }
  }
  counts.main[kSymEndOfBlock]++; // the end of the block, or of the file
}

void BlockCoder::switchTables(const uint8_t* newLengths, const TableCoder& table, BitWriter& out) {
  if (!mustWriteTables) {
    out.put(codes[kMainOffset + kSymEndOfBlock], lengths[kMainOffset + kSymEndOfBlock]);
    out.put(1, 1); // new tables follow
  }
  table.write(out);
  std::memcpy(lengths, newLengths, sizeof(lengths));
  codesFor(lengths, codes);
  tablesValid = true;
  mustWriteTables = false;
  lastLowDistance = 0;
}

void BlockCoder::writeBlock(const Command* commands, size_t count, const std::vector<std::vector<uint8_t>>& records,
                            BitWriter& out) {
  // With a new table set the low distance state starts over.
  std::vector<uint8_t> marks;
  SymbolCounts counts;
  markLowRepeats(commands, count, 0, marks);
  countSymbols(commands, count, marks, counts);
  uint8_t newLengths[kTableLengths];
  tableLengths(counts, newLengths);
  TableCoder table(newLengths, lengths);
  uint64_t costNew = table.bits() + 4 + symbolBits(counts, newLengths);
  if (!mustWriteTables) costNew += lengths[kMainOffset + kSymEndOfBlock] + 1;

  // The current tables may serve instead.
  bool reuse = false;
  if (!mustWriteTables && tablesValid) {
    std::vector<uint8_t> oldMarks;
    SymbolCounts oldCounts;
    markLowRepeats(commands, count, lastLowDistance, oldMarks);
    countSymbols(commands, count, oldMarks, oldCounts);
    if (covers(oldCounts, lengths) && symbolBits(oldCounts, lengths) <= costNew) {
      reuse = true;
      marks.swap(oldMarks);
      counts = oldCounts;
    }
  }
  if (!reuse) switchTables(newLengths, table, out);
  recentCounts.add(counts);

  // The symbols.
  auto put = [&](uint32_t offset, uint32_t symbol) {
    out.put(codes[offset + symbol], lengths[offset + symbol]);
  };
  for (size_t k = 0; k < count; k++) {
    const Command& c = commands[k];
    switch (c.kind) {
    case kCmdLiteral: put(kMainOffset, c.literal); break;
    case kCmdFilter: {
      put(kMainOffset, kSymFilter);
      for (uint8_t b : records[c.distance]) out.put(b, 8);
      break;
    }
    case kCmdLastMatch: put(kMainOffset, kSymLastMatch); break;
    case kCmdShortMatch: {
      uint32_t s = shortSlot(c.distance);
      put(kMainOffset, kSymShort + s);
      out.put(c.distance - 1 - kShortDistanceBases[s], kShortDistanceExtraBits[s]);
      break;
    }
    case kCmdNewMatch: {
      uint32_t v = c.length - 3 - lengthBonus(c.distance);
      uint32_t slot = lengthSlot(v);
      put(kMainOffset, kSymLength + slot);
      out.put(v - kLengthBases[slot], kLengthExtraBits[slot]);
      uint32_t value = c.distance - 1;
      uint32_t ds = distanceSlot(value);
      put(kDistanceOffset, ds);
      uint32_t extra = kDistanceSlots.extraBits[ds];
      uint32_t rest = value - kDistanceSlots.bases[ds];
      if (ds >= kFirstLowCodedSlot) {
        if (extra > 4) out.put(rest >> 4, extra - 4);
        if (marks[k] == kLowRepeatStart) {
          put(kLowOffset, kLowRepeat);
        } else if (marks[k] == kLowExplicit) {
          put(kLowOffset, rest & 15);
          lastLowDistance = rest & 15;
        }
      } else {
        out.put(rest, extra);
      }
      break;
    }
    default: { // a recent distance
      put(kMainOffset, kSymRecent + c.kind - kCmdRecent);
      uint32_t v = c.length - 2;
      uint32_t slot = lengthSlot(v);
      put(kRepeatLengthOffset, slot);
      out.put(v - kLengthBases[slot], kLengthExtraBits[slot]);
      break;
    }
    }
  }
}

void BlockCoder::endFile(BitWriter& out) {
  if (mustWriteTables) {
    // Nothing was coded: a table set with the end-of-block symbol alone.
    SymbolCounts counts;
    counts.main[kSymEndOfBlock] = 1;
    uint8_t newLengths[kTableLengths];
    tableLengths(counts, newLengths);
    switchTables(newLengths, TableCoder(newLengths, lengths), out);
  }
  out.put(codes[kMainOffset + kSymEndOfBlock], lengths[kMainOffset + kSymEndOfBlock]);
  out.put(0, 2); // end of the file; the tables stay valid
}

} // namespace lz
} // namespace zop
