// BlockPlanner: where the LZ blocks of a run of commands begin and end, and
// what their table sets cost. A block has one table set (the code lengths
// of its four codes, built from its own symbol counts), so a block should
// end where the statistics change enough that a new set saves more than it
// costs to send. The parser prices its next pass with the tables planned
// here, and the block coder writes the blocks as planned.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/lz/LzParser.h"

namespace zop {
namespace lz {

// The code lengths (404, in table-set order) of the codes for these counts,
// as the block coder builds them.
void tableLengths(const SymbolCounts& counts, uint8_t* lengths);

// Bits that coding the counted symbols with `lengths` takes (extra bits
// not included).
uint64_t symbolBits(const SymbolCounts& counts, const uint8_t* lengths);

struct PlannedBlock {
  uint32_t commands;          // number of commands in the block
  SymbolCounts counts;        // their symbols, and one end of block
  uint8_t lengths[kTableLengths]; // the table set built from the counts
};

// Splits commands [0, count) into blocks (each at least one command when
// there are commands; one empty block when there are none): a first split,
// top down, by the entropy of pieces of commands, then merges and moved
// boundaries wherever the real code lengths and table bits say so.
void planBlocks(const Command* commands, size_t count, std::vector<PlannedBlock>& blocks);

// Bits of a block written with a table set of its own, the set coded
// against `previous` (the lengths the decoder holds).
uint64_t blockBits(const PlannedBlock& block, const Command* commands, const uint8_t* previous);

} // namespace lz
} // namespace zop
