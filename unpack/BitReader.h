// BitReader: the most-significant-bit-first reader that every decoder of the
// unpack subsystem reads through (the LZ input, filter records, filter
// program code).
//
// Why it is fast: there is no bit-buffer register to refill. A peek reads the
// four bytes at the byte position as one big-endian number and shifts it
// into place, so every peek of up to 16 bits is one load, a byte swap and a
// shift, and consuming bits is one addition and a split into byte and bit
// position. BitCursor is the same reader over a copied position, for hot
// loops that keep the position in registers (see there).
// The reader itself checks no bounds: its callers keep the byte position
// inside the data (see the refill rules of InputWindow and the record
// readers). The buffer carries zero slack behind the data so that a reader
// that runs a few bytes past its end reads zeros instead of leaving the
// allocation.
#pragma once

#include "platform/Types.h"

// The steps built on a position (bytePos, bitPos) and a 16-bit peek, shared
// by BitReader and BitCursor; Reader is the class that derives from it.
template <class Reader>
struct BitSteps {
  // Consumes n bits, 0 to 16.
  void skipBits(uint32_t n) {
    Reader& r = static_cast<Reader&>(*this);
    n += r.bitPos;
    r.bytePos += (int32_t)(n >> 3);
    r.bitPos = n & 7;
  }
  // Reads k bits (0 to 16) as an unsigned number.
  uint32_t readBits(uint32_t k) {
    uint32_t v = static_cast<Reader&>(*this).peek16() >> (16 - k);
    skipBits(k);
    return v;
  }
};

class BitReader : public BitSteps<BitReader> {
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
  uint32_t peek16() const { return peek16At(buffer + bytePos, bitPos); }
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

  // The 16 bits that follow the first `bitPos` bits at p (reads four bytes,
  // which the slack covers wherever a two-byte peek would be in bounds).
  static uint32_t peek16At(const uint8_t* p, uint32_t bitPos) {
    uint32_t four;
    __builtin_memcpy(&four, p, 4);
    four = __builtin_bswap32(four);
    return (four >> (16 - bitPos)) & 0xFFFF;
  }
};

// ===========================================================================
// BitCursor
// ===========================================================================
// A BitReader's position copied into a local object. A decoder that stores
// bytes through pointers while reading bits (the LZ main loop writing its
// ring) would otherwise make the compiler write the reader's position back
// to memory and read it again around every store, since a byte store may
// alias anything; a local whose address is never taken stays in registers.
// The owner copies the position in with the constructor and back with
// storeTo before anything else reads through the BitReader.
struct BitCursor : BitSteps<BitCursor> {
  explicit BitCursor(const BitReader& r) : buffer(r.buffer), bytePos(r.bytePos), bitPos(r.bitPos) {}
  void storeTo(BitReader& r) const {
    r.bytePos = bytePos;
    r.bitPos = bitPos;
  }

  uint32_t peek16() const { return BitReader::peek16At(buffer + bytePos, bitPos); }

  const uint8_t* buffer; // the reader's buffer (not owned)
  int32_t bytePos;       // as BitReader::bytePos, ahead of the reader's copy
  uint32_t bitPos;       // as BitReader::bitPos
};
