// BitReader: the most-significant-bit-first reader that every decoder of the
// unpack subsystem reads through (the LZ input, filter records, filter
// program code).
//
// Why it is fast: there is no bit-buffer register to refill. A peek reads the
// three bytes at the byte position as one big-endian number and shifts it
// into place, so every peek of up to 16 bits is three loads and a shift, and
// consuming bits is one addition and a split into byte and bit position.
// The reader itself checks no bounds: its callers keep the byte position
// inside the data (see the refill rules of InputWindow and the record
// readers). The buffer carries zero slack behind the data so that a reader
// that runs a few bytes past its end reads zeros instead of leaving the
// allocation.
#pragma once

#include "platform/Types.h"

class BitReader {
public:
  enum : int32_t {
    kDataSize = 32768, // bytes of data the buffer holds
    kSlack = 64,       // zero bytes behind the data (a 16-bit peek at the last
                       // data byte needs two; record and program parsers that
                       // overrun their end by one item need a few more)
  };

  // Allocates the zero-filled buffer; a failed allocation ends the process
  // as out of memory.
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The next 16 bits, not consumed; the first unread bit is bit 15.
  uint32_t peek16() const {
    const uint8_t* p = buffer + bytePos;
    uint32_t three = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    return (three >> (8 - bitPos)) & 0xFFFF;
  }
  // Consumes n bits, 0 to 16.
  void skipBits(uint32_t n) {
    n += bitPos;
    bytePos += (int32_t)(n >> 3);
    bitPos = n & 7;
  }
  // Reads k bits (0 to 16) as an unsigned number.
  uint32_t readBits(uint32_t k) {
    uint32_t v = peek16() >> (16 - k);
    skipBits(k);
    return v;
  }
  // Reads 8 bits, byte-aligned or not.
  uint32_t readByte() { return readBits(8); }
  // Skips to the next byte boundary (nothing when already on one).
  void alignToByte() { skipBits((8 - bitPos) & 7); }

  // Byte and bit position back to 0.
  void reset() {
    bytePos = 0;
    bitPos = 0;
  }
  // Copies min(n, kDataSize) bytes to the start of the buffer (record and
  // program readers) and zeroes the kSlack bytes after them; the position
  // is not changed.
  void fill(const uint8_t* data, uint32_t n);

  int32_t bytePos; // index of the byte holding the next unread bit; kept by
                   // the callers within kDataSize plus a few bytes of slack
  uint32_t bitPos; // 0..7: bits of buffer[bytePos] already consumed, from
                   // its most significant bit
  uint8_t* buffer; // kDataSize + kSlack bytes; the slack stays zero
};
