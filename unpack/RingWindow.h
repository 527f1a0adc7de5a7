// RingWindow: the LZ decoder's 4 MiB sliding window and its output side.
// Decoded bytes go into the ring at the write position; matches copy from
// earlier positions; write-outs hand the stretch between the flushed and the
// write position to the packed-data stream, cut at the file's unpacked size.
//
// Why match copies are fast: a match whose source and destination stretches
// both end before the end of the ring is copied eight bytes per step. With a
// distance of eight or more every 8-byte source block is complete before it
// is read, so the result equals the byte-by-byte copy; the last step is
// placed to end exactly at the match end (overlapping the step before it)
// instead of overrunning it, because the bytes beyond the match are still
// history that later matches may reach at distances near 4 MiB. Shorter
// distances, where the copy repeats its own output, and copies that wrap the
// ring go byte by byte with masked positions.
#pragma once

#include "platform/Types.h"

class PackedStream;

class RingWindow {
public:
  enum : uint32_t {
    kSize = 0x400000, // 4 MiB whatever the dictionary size of the file header
    kMask = kSize - 1,
  };

  // Allocates and zero-fills the ring; a failed allocation ends the process
  // as out of memory.
  explicit RingWindow(PackedStream& sink);
  ~RingWindow();
  RingWindow(const RingWindow&) = delete;
  RingWindow& operator=(const RingWindow&) = delete;

  // Stores one decoded byte.
  void putByte(uint8_t b) {
    bytes[writePos] = b;
    writePos = (writePos + 1) & kMask;
  }

  // Copies `length` bytes from `distance` back (1 to 4 MiB; 0 copies each
  // byte onto itself) to the write position, as the byte-by-byte copy would.
  void copyMatch(uint32_t length, uint32_t distance) {
    uint32_t dst = writePos;
    uint32_t src = (dst - distance) & kMask;
    if (distance >= 8 && length >= 8 && dst + length <= kSize && src + length <= kSize) {
      uint8_t* d = bytes + dst;
      const uint8_t* s = bytes + src;
      uint32_t done = 0;
      for (; done + 8 <= length; done += 8) copy8(d + done, s + done);
      if (done != length) copy8(d + length - 8, s + length - 8);
      writePos = (dst + length) & kMask;
      return;
    }
    for (uint32_t i = 0; i < length; i++) {
      bytes[dst] = bytes[src];
      dst = (dst + 1) & kMask;
      src = (src + 1) & kMask;
    }
    writePos = dst;
  }

  // Bytes decoded but not yet written out.
  uint32_t waiting() const { return (writePos - flushedPos) & kMask; }

  // Writes the ring from `from` to `to` (wrapping at the end), each piece
  // through writeLimited.
  void writePlain(uint32_t from, uint32_t to);
  // Writes at most what is left of the unpacked size; counts all n bytes.
  void writeLimited(const uint8_t* data, uint32_t n);
  // Writes a filter's result without the unpacked-size limit.
  void writeFiltered(const uint8_t* data, uint32_t n);

  uint8_t* bytes;         // kSize bytes; never cleared between files
  uint32_t writePos;      // < kSize: where the next decoded byte goes
  uint32_t flushedPos;    // < kSize: bytes before it, back to the previous
                          // flush, have been written out; equal to writePos
                          // when nothing waits
  uint64_t unpackedLimit; // the file's unpacked size
  uint64_t writtenCount;  // bytes handed to the stream for this file (plain
                          // writes counted in full even where the limit cut them)
  PackedStream& stream;   // receives the decoded bytes (not owned)

private:
  static void copy8(uint8_t* d, const uint8_t* s) {
    uint64_t v;
    __builtin_memcpy(&v, s, 8);
    __builtin_memcpy(d, &v, 8);
  }
};
