// TableCoder: the header of an LZ block - the 404 code lengths of the main,
// distance, low distance and repeat length codes, coded with the pre code of
// 20 symbols (0..15: change of the length against the base, 16/17: repeat
// the previous length, 18/19: a run of zero lengths). The base is either the
// previous table set ("keep" flag, only changes are coded) or all zeros;
// the coder picks whichever is shorter.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/lz/BitWriter.h"
#include "writer/lz/LzSlots.h"

namespace zop {
namespace lz {

class TableCoder {
public:
  // Prepares the coding of `lengths` (404) against `previous` (the lengths
  // the decoder holds; all zero at a fresh start).
  TableCoder(const uint8_t* lengths, const uint8_t* previous);

  // Bits of the table header from the byte boundary on (the 2 flag bits,
  // the pre code and the coded lengths).
  uint64_t bits() const { return best().bits; }
  bool keepsPrevious() const { return best().keep; }

  // Writes the header: aligns to a byte, then the bits counted by bits().
  void write(BitWriter& out) const;

private:
  struct Item {
    uint8_t symbol; // pre-code symbol 0..19
    uint8_t extra;  // its extra bits value (runs)
  };
  struct Coding {
    bool keep = false;
    std::vector<Item> items;
    uint8_t preLengths[kPreCodeSize] = {0};
    uint64_t bits = 0;
  };
  void code(Coding& c, const uint8_t* base) const;
  const Coding& best() const { return keepCoding.bits < freshCoding.bits ? keepCoding : freshCoding; }

  uint8_t lengths[kTableLengths]; // the new lengths
  Coding keepCoding;              // against the previous lengths
  Coding freshCoding;             // against zeros
};

} // namespace lz
} // namespace zop
