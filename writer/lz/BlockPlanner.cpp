// Planning blocks: the split of a run of commands and the price of a block
// (see BlockPlanner.h).
#include "writer/lz/BlockPlanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "writer/lz/HuffmanBuilder.h"
#include "writer/lz/TableCoder.h"

namespace zop {
namespace lz {

namespace {

// Commands per piece: the first split cuts only between pieces; boundaries
// then move by half a piece.
const size_t kSplitPiece = 128;
const uint32_t kBoundaryStep = kSplitPiece / 2;
// Cuts deep the first split goes at most: each level weighs every piece
// once, so this bounds its work (and leaves up to 4096 blocks).
const uint32_t kMostCuts = 12;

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

// The first split, top down: a run of pieces is cut where the two sides,
// each with a table set of its own, cost least by the entropy of their
// counts and a rough price of a set; where that beats the run as one block
// it is cut, and each side is weighed again. Every position of the run is
// weighed, so a change of statistics is found wherever it lies, even where
// one piece of the new kind alone would not pay for a set.
class TopDownSplit {
public:
  TopDownSplit(const Command* commands, size_t count);
  // Appends the blocks (their command counts) to `blocks`.
  void split(std::vector<PlannedBlock>& blocks) { cut(0, pieces(), 0, blocks); }

private:
  // The symbol counts of a run of pieces and their ideal coding cost, kept
  // current as pieces come and go.
  struct Tally {
    uint32_t counts[kTableLengths];
    uint32_t totals[4];   // per code
    double symbolSum = 0; // sum of c * log2(c) over the counts
    uint32_t used = 0;    // symbols counted at least once
    Tally() {
      std::memset(counts, 0, sizeof(counts));
      std::memset(totals, 0, sizeof(totals));
    }
    double cost() const;
  };
  struct Entry {
    uint16_t symbol; // index in the table set
    uint16_t count;
  };

  size_t pieces() const { return pieceEntries.size() - 1; }
  void add(Tally& t, size_t piece, int sign) const;
  // Pieces [from, to), `depth` cuts deep.
  void cut(size_t from, size_t to, uint32_t depth, std::vector<PlannedBlock>& blocks);

  size_t count;
  std::vector<Entry> entries;        // the pieces' symbol counts, piece after piece
  std::vector<uint32_t> pieceEntries; // index in `entries` of each piece's first, and the end
};

// c * log2(c), from a table for the usual counts.
double xlog2x(uint32_t c) {
  static const std::vector<double> table = [] {
    std::vector<double> t(1u << 12);
    for (uint32_t k = 1; k < t.size(); k++) t[k] = k * std::log2((double)k);
    return t;
  }();
  return c < table.size() ? table[c] : c * std::log2((double)c);
}

uint32_t codeOf(uint32_t symbol) {
  return symbol < kDistanceOffset ? 0 : symbol < kLowOffset ? 1 : symbol < kRepeatLengthOffset ? 2 : 3;
}

double TopDownSplit::Tally::cost() const {
  double bits = -symbolSum;
  for (uint32_t total : totals) bits += xlog2x(total);
  return bits + 3.0 * used + 100;
}

TopDownSplit::TopDownSplit(const Command* commands, size_t n) : count(n) {
  for (size_t start = 0; start < n; start += kSplitPiece) {
    SymbolCounts piece;
    for (size_t k = start; k < n && k < start + kSplitPiece; k++) piece.count(commands[k]);
    pieceEntries.push_back((uint32_t)entries.size());
    auto take = [this](const uint32_t* c, uint32_t size, uint32_t offset) {
      for (uint32_t s = 0; s < size; s++)
        if (c[s] != 0) entries.push_back({(uint16_t)(offset + s), (uint16_t)c[s]});
    };
    take(piece.main, kMainCodeSize, kMainOffset);
    take(piece.distance, kDistanceCodeSize, kDistanceOffset);
    take(piece.low, kLowDistanceCodeSize, kLowOffset);
    take(piece.repeatLength, kRepeatLengthCodeSize, kRepeatLengthOffset);
  }
  pieceEntries.push_back((uint32_t)entries.size());
}

void TopDownSplit::add(Tally& t, size_t piece, int sign) const {
  for (uint32_t e = pieceEntries[piece]; e < pieceEntries[piece + 1]; e++) {
    const Entry& x = entries[e];
    uint32_t& c = t.counts[x.symbol];
    uint32_t after = sign > 0 ? c + x.count : c - x.count;
    t.symbolSum += xlog2x(after) - xlog2x(c);
    t.used += (after != 0) - (c != 0);
    c = after;
    uint32_t& total = t.totals[codeOf(x.symbol)];
    total = sign > 0 ? total + x.count : total - x.count;
  }
}

void TopDownSplit::cut(size_t from, size_t to, uint32_t depth, std::vector<PlannedBlock>& blocks) {
  size_t at = to;
  if (depth < kMostCuts && to - from > 1) {
    Tally left, right;
    for (size_t p = from; p < to; p++) add(right, p, 1);
    double best = right.cost();
    for (size_t p = from + 1; p < to; p++) {
      add(left, p - 1, 1);
      add(right, p - 1, -1);
      double apart = left.cost() + right.cost();
      if (apart < best) {
        best = apart;
        at = p;
      }
    }
  }
  if (at == to) {
    size_t end = std::min(to * kSplitPiece, count);
    blocks.emplace_back();
    blocks.back().commands = (uint32_t)(end - from * kSplitPiece);
    return;
  }
  cut(from, at, depth + 1, blocks);
  cut(at, to, depth + 1, blocks);
}

void splitByEntropy(const Command* commands, size_t count, std::vector<PlannedBlock>& blocks) {
  if (count == 0) {
    blocks.emplace_back();
    blocks.back().commands = 0;
  } else {
    TopDownSplit(commands, count).split(blocks);
  }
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
