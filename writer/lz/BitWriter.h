// BitWriter: the packed bit stream of the LZ encoder, written most
// significant bit first - the order in which the decoder's bit reader takes
// the bits (it peeks 16 bits from three big-endian bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zop {
namespace lz {

class BitWriter {
public:
  // Appends the low n bits of value (n up to 32), most significant first.
  void put(uint32_t value, uint32_t n) {
    if (n == 0) return;
    accumulator = (accumulator << n) | (value & (uint32_t)((1ull << n) - 1));
    pending += n;
    while (pending >= 8) {
      pending -= 8;
      bytes.push_back((uint8_t)(accumulator >> pending));
    }
  }
  // Pads with zero bits up to the next byte boundary.
  void alignToByte() {
    if (pending > 0) put(0, 8 - pending);
  }
  // Bits written so far.
  uint64_t bitCount() const { return (uint64_t)bytes.size() * 8 + pending; }
  bool aligned() const { return pending == 0; }
  // Moves the whole bytes written so far to the end of `out` (the bits of a
  // started byte stay).
  void takeBytes(std::vector<uint8_t>& out) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    bytes.clear();
  }

private:
  std::vector<uint8_t> bytes; // completed bytes not yet taken
  uint64_t accumulator = 0;   // the last `pending` bits are not yet in `bytes`
  uint32_t pending = 0;       // 0..7 between calls
};

// The variable-length number of filter records and filter programs, in its
// shortest form: 2 bits 00 and 4 bits; 01 and 8 bits (16..255); 01 0000 and
// 8 bits (0xFFFFFF00 and up); 10 and 16 bits; 11 and 32 bits.
inline void putFilterNumber(BitWriter& w, uint32_t v) {
  if (v < 16) {
    w.put(0, 2);
    w.put(v, 4);
  } else if (v < 256) {
    w.put(1, 2);
    w.put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    w.put(1, 2);
    w.put(0, 4);
    w.put(v & 0xFF, 8);
  } else if (v < 0x10000) {
    w.put(2, 2);
    w.put(v, 16);
  } else {
    w.put(3, 2);
    w.put(v >> 16, 16);
    w.put(v & 0xFFFF, 16);
  }
}

} // namespace lz
} // namespace zop
