// BlockCoder: writes commands as LZ blocks. It mirrors what the decoder
// holds between blocks and files - the code lengths of the current table set
// (the base of the next set's deltas), whether tables are valid, and the
// low-distance repeat state - and decides per planned block whether its new
// table set pays or the old one can go on (at the start of a solid file, or
// when a new set would cost more than it saves), and where a run of matches
// with the same low distance bits can use the repeat symbol 16 of the low
// distance code. It also hands the stream over to PPM blocks and back.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/lz/BitWriter.h"
#include "writer/lz/LzSlots.h"
#include "writer/lz/LzParser.h"

namespace zop {
namespace lz {

class TableCoder;

class BlockCoder {
public:
  BlockCoder() { reset(); }

  // A non-solid start: the decoder forgets its tables.
  void reset();
  // A file starts: the decoder reads tables first unless they are valid.
  void startFile() { mustWriteTables = !tablesValid; }

  // Writes the commands as planned blocks of `blockSizes` commands each.
  // `records` holds the bytes of the filter records that kCmdFilter
  // commands refer to.
  void writeBlocks(const Command* commands, const std::vector<uint32_t>& blockSizes,
                   const std::vector<std::vector<uint8_t>>& records, BitWriter& out);

  // Ends the file's data: the end-of-block symbol and the two bits 00 (the
  // tables stay valid for a following solid file). Writes a table set first
  // when the file has none yet (an empty file).
  void endFile(BitWriter& out);

  // A block of the other kind (PPM) follows: when the decoder is reading
  // LZ symbols, the end-of-block symbol and the bit 1 hand it over to the
  // next block header.
  void leaveForOtherBlock(BitWriter& out);
  // A block of the other kind was written: the decoder reads a header
  // before any LZ symbol, and its tables no longer count as valid for a
  // following solid file. The lengths stay the base of the next set.
  void afterOtherBlock() {
    mustWriteTables = true;
    tablesValid = false;
  }

  // Statistics of the symbols written since the last call (the low part
  // as coded: explicit, the repeat symbol, or left out).
  SymbolCounts takeCounts() {
    SymbolCounts c = recentCounts;
    recentCounts.clear();
    return c;
  }

private:
  // One block: its commands, their symbol counts with the low-repeat marks.
  void writeBlock(const Command* commands, size_t count, const std::vector<std::vector<uint8_t>>& records,
                  BitWriter& out);
  // Marks the long matches whose low part is coded with symbol 16 (mark 1)
  // or left out (mark 2), starting from `lastLow` with no repeat pending.
  void markLowRepeats(const Command* commands, size_t count, uint32_t lastLow, std::vector<uint8_t>& marks) const;
  void countSymbols(const Command* commands, size_t count, const std::vector<uint8_t>& marks,
                    SymbolCounts& counts) const;
  // Writes the new table set (`table`: its header, coded against the
  // current lengths) and makes it the current one.
  void switchTables(const uint8_t* lengths, const TableCoder& table, BitWriter& out);

  // The decoder's state between blocks.
  uint8_t lengths[kTableLengths]; // lengths of the current table set (all 0 after a reset)
  uint32_t codes[kTableLengths];  // their canonical codes (per code, from its offset)
  bool tablesValid;               // the decoder holds usable tables
  bool mustWriteTables;           // the decoder reads a block header before the next symbol
  uint32_t lastLowDistance;       // last explicitly coded low distance (reset with new tables)

  SymbolCounts recentCounts;      // symbols written since takeCounts
};

} // namespace lz
} // namespace zop
