// Planning blocks: the split of a run of commands and the price of a block
// (see BlockPlanner.h).
#include "writer/lz/BlockPlanner.h"

#include <cmath>

#include "writer/lz/HuffmanBuilder.h"
#include "writer/lz/TableCoder.h"

namespace zop {
namespace lz {

namespace {

// Commands per piece that the first split weighs on its own; boundaries
// move by half a piece.
const size_t kSplitPiece = 128;
const uint32_t kBoundaryStep = kSplitPiece / 2;

double codeEntropy(const uint32_t* counts, uint32_t n) {
  double total = 0, sum = 0;
  for (uint32_t s = 0; s < n; s++) {
    if (counts[s] == 0) continue;
    total += counts[s];
    sum += counts[s] * std::log2((double)counts[s]);
  }
  return total > 0 ? total * std::log2(total) - sum : 0;
}

// Bits to code the counted symbols with ideal codes.
double entropyBits(const SymbolCounts& c) {
  return codeEntropy(c.main, kMainCodeSize) + codeEntropy(c.distance, kDistanceCodeSize) +
         codeEntropy(c.low, kLowDistanceCodeSize) + codeEntropy(c.repeatLength, kRepeatLengthCodeSize);
}

// A rough price of the table set for these counts.
double tableEstimate(const SymbolCounts& c) {
  uint32_t used = 0;
  for (uint32_t s = 0; s < kMainCodeSize; s++) used += c.main[s] != 0;
  for (uint32_t s = 0; s < kDistanceCodeSize; s++) used += c.distance[s] != 0;
  for (uint32_t s = 0; s < kLowDistanceCodeSize; s++) used += c.low[s] != 0;
  for (uint32_t s = 0; s < kRepeatLengthCodeSize; s++) used += c.repeatLength[s] != 0;
  return 3.0 * used + 100;
}

// Extra bits of a command beyond its symbols (the low part counted as a
// symbol).
uint32_t extraBitsOf(const Command& c) {
  switch (c.kind) {
  case kCmdShortMatch: return kShortDistanceExtraBits[shortSlot(c.distance)];
  case kCmdNewMatch: {
    uint32_t bits = kLengthExtraBits[lengthSlot(c.length - 3 - lengthBonus(c.distance))];
    uint32_t slot = distanceSlot(c.distance - 1);
    uint32_t extra = kDistanceSlots.extraBits[slot];
    return bits + (slot >= kFirstLowCodedSlot ? extra - 4 : extra);
  }
  case kCmdLiteral:
  case kCmdLastMatch:
  case kCmdFilter: return 0;
  default: return kLengthExtraBits[lengthSlot(c.length - 2)];
  }
}

void finishBlock(const Command* commands, PlannedBlock& block) {
  block.counts.clear();
  for (uint32_t k = 0; k < block.commands; k++) block.counts.count(commands[k]);
  block.counts.main[kSymEndOfBlock]++;
  tableLengths(block.counts, block.lengths);
}

} // namespace

void tableLengths(const SymbolCounts& c, uint8_t* lengths) {
  buildCodeLengths(c.main, kMainCodeSize, kMaxCodeLength, lengths + kMainOffset);
  buildCodeLengths(c.distance, kDistanceCodeSize, kMaxCodeLength, lengths + kDistanceOffset);
  buildCodeLengths(c.low, kLowDistanceCodeSize, kMaxCodeLength, lengths + kLowOffset);
  buildCodeLengths(c.repeatLength, kRepeatLengthCodeSize, kMaxCodeLength, lengths + kRepeatLengthOffset);
}

uint64_t symbolBits(const SymbolCounts& c, const uint8_t* lengths) {
  return codedBits(c.main, lengths + kMainOffset, kMainCodeSize) +
         codedBits(c.distance, lengths + kDistanceOffset, kDistanceCodeSize) +
         codedBits(c.low, lengths + kLowOffset, kLowDistanceCodeSize) +
         codedBits(c.repeatLength, lengths + kRepeatLengthOffset, kRepeatLengthCodeSize);
}

uint64_t blockBits(const PlannedBlock& block, const Command* commands, const uint8_t* previous) {
  uint64_t bits = TableCoder(block.lengths, previous).bits() + symbolBits(block.counts, block.lengths);
  for (uint32_t k = 0; k < block.commands; k++) bits += extraBitsOf(commands[k]);
  return bits;
}

namespace {

// The bits of a block with these counts: its table set (coded against
// `previous`) and its symbols; `lengths` receives the set.
uint64_t realBits(const SymbolCounts& counts, const uint8_t* previous, uint8_t* lengths) {
  tableLengths(counts, lengths);
  return TableCoder(lengths, previous).bits() + symbolBits(counts, lengths);
}

// The same for a planned block whose set is built.
uint64_t plannedBits(const PlannedBlock& b, const uint8_t* previous) {
  return TableCoder(b.lengths, previous).bits() + symbolBits(b.counts, b.lengths);
}

// Piece after piece: a new block starts where coding the piece with a table
// set of its own costs less than adding it to the current block, by the
// entropy of the counts and a rough price of a table set.
void splitByEntropy(const Command* commands, size_t count, std::vector<PlannedBlock>& blocks) {
  size_t blockStart = 0;
  SymbolCounts block;
  for (size_t pieceStart = 0; pieceStart < count; pieceStart += kSplitPiece) {
    size_t pieceEnd = pieceStart + kSplitPiece < count ? pieceStart + kSplitPiece : count;
    SymbolCounts piece;
    for (size_t k = pieceStart; k < pieceEnd; k++) piece.count(commands[k]);
    if (pieceStart == blockStart) {
      block = piece;
      continue;
    }
    SymbolCounts merged = block;
    merged.add(piece);
    double apart = entropyBits(block) + entropyBits(piece) + tableEstimate(piece);
    if (apart < entropyBits(merged)) {
      blocks.emplace_back();
      blocks.back().commands = (uint32_t)(pieceStart - blockStart);
      blockStart = pieceStart;
      block = piece;
    } else {
      block = merged;
    }
  }
  blocks.emplace_back();
  blocks.back().commands = (uint32_t)(count - blockStart);
  size_t at = 0;
  for (PlannedBlock& b : blocks) {
    finishBlock(commands + at, b);
    at += b.commands;
  }
}

// Neighbours become one block wherever one table set for both costs less
// than two, until no merge pays.
void mergeNeighbours(std::vector<PlannedBlock>& blocks, const uint8_t* zeros) {
  bool changed = true;
  while (changed && blocks.size() > 1) {
    changed = false;
    for (size_t i = 0; i + 1 < blocks.size(); i++) {
      const uint8_t* previous = i > 0 ? blocks[i - 1].lengths : zeros;
      PlannedBlock& a = blocks[i];
      const PlannedBlock& b = blocks[i + 1];
      uint64_t apart = plannedBits(a, previous) + plannedBits(b, a.lengths);
      PlannedBlock m;
      m.commands = a.commands + b.commands;
      m.counts = a.counts;
      m.counts.add(b.counts);
      m.counts.main[kSymEndOfBlock]--; // one end of block for both
      if (realBits(m.counts, previous, m.lengths) < apart) {
        a = m;
        blocks.erase(blocks.begin() + (long)i + 1);
        changed = true;
      }
    }
  }
}

// Each boundary moves by half pieces, each way, while that pays.
void moveBoundaries(const Command* commands, std::vector<PlannedBlock>& blocks, const uint8_t* zeros) {
  size_t first = 0; // first command of block i
  for (size_t i = 0; i + 1 < blocks.size(); i++) {
    const uint8_t* previous = i > 0 ? blocks[i - 1].lengths : zeros;
    for (int dir : {-1, 1}) {
      for (;;) {
        PlannedBlock& a = blocks[i];
        PlannedBlock& b = blocks[i + 1];
        if (dir < 0 ? a.commands <= kBoundaryStep : b.commands <= kBoundaryStep) break;
        uint64_t now = plannedBits(a, previous) + plannedBits(b, a.lengths);
        PlannedBlock na, nb;
        na.commands = dir < 0 ? a.commands - kBoundaryStep : a.commands + kBoundaryStep;
        nb.commands = a.commands + b.commands - na.commands;
        for (uint32_t k = 0; k < na.commands; k++) na.counts.count(commands[first + k]);
        for (uint32_t k = 0; k < nb.commands; k++) nb.counts.count(commands[first + na.commands + k]);
        na.counts.main[kSymEndOfBlock]++;
        nb.counts.main[kSymEndOfBlock]++;
        uint64_t moved = realBits(na.counts, previous, na.lengths);
        moved += realBits(nb.counts, na.lengths, nb.lengths);
        if (moved >= now) break;
        a = na;
        b = nb;
      }
    }
    first += blocks[i].commands;
  }
}

} // namespace

void planBlocks(const Command* commands, size_t count, std::vector<PlannedBlock>& blocks) {
  static const uint8_t zeros[kTableLengths] = {0};
  blocks.clear();
  splitByEntropy(commands, count, blocks);
  mergeNeighbours(blocks, zeros);
  moveBoundaries(commands, blocks, zeros);
}

} // namespace lz
} // namespace zop
