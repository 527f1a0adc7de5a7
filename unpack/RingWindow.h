// RingWindow: the LZ decoder's 4 MiB sliding window and its output side.
// Decoded bytes go into the ring at the write position; matches copy from
// earlier positions; write-outs hand the stretch between the flushed and the
// write position to the packed-data stream, cut at the file's unpacked size.
//
// Why match copies are fast: a match whose source and destination stretches
// both end before the end of the ring is copied eight bytes per step.
// - When the two stretches start eight or more bytes apart (either way
//   round), every 8-byte source block is complete before it is read, so the
//   result equals the byte-by-byte copy.
// - A distance of 1 to 7 repeats a pattern of that period. After the first
//   P bytes (P the smallest multiple of the distance that is 8 or more, at
//   most 14), every 8-byte block equals the one P bytes before it, which is
//   already written: the copy goes on in 8-byte steps from P bytes back.
// In both cases the last step is placed to end exactly at the match end
// (overlapping the step before it) instead of overrunning it, because the
// bytes beyond the match are still history that later matches may reach at
// distances near 4 MiB. A match of 2 to 7 bytes whose source and destination
// do not overlap is two loads and two stores of 2 or 4 bytes, covering the
// stretch from both ends. Other short matches, copies that wrap the ring and
// a distance of 0 go byte by byte with masked positions.
#pragma once

#include "format/LzFormat.h"
#include "platform/Types.h"

class PackedStream;

class RingWindow {
public:
  enum : uint32_t {
    kSize = kWindowSize, // 4 MiB whatever the dictionary size of the file header
    kMask = kWindowMask,
  };

  // Allocates and zero-fills the ring, or takes over the ring an earlier
  // decoder left (memAllocKept); a failed allocation ends the process as
  // out of memory.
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
  void copyMatch(uint32_t length, uint32_t distance) { writePos = copyMatchAt(bytes, writePos, length, distance); }

  // copyMatch for a loop that keeps the write position `dst` (< kSize) in a
  // local: copies into `ring` and returns the new write position.
  __attribute__((always_inline)) static uint32_t copyMatchAt(uint8_t* ring, uint32_t dst, uint32_t length,
                                                            uint32_t distance) {
    uint32_t src = (dst - distance) & kMask;
    if (length < 8 && length >= 2 && dst + length <= kSize && src + length <= kSize &&
        (src + length <= dst || dst + length <= src)) {
      // Disjoint stretches: two loads that cover the source, then two stores.
      uint8_t* d = ring + dst;
      const uint8_t* s = ring + src;
      if (length >= 4) {
        uint32_t first, last;
        __builtin_memcpy(&first, s, 4);
        __builtin_memcpy(&last, s + length - 4, 4);
        __builtin_memcpy(d, &first, 4);
        __builtin_memcpy(d + length - 4, &last, 4);
      } else {
        uint16_t first, last;
        __builtin_memcpy(&first, s, 2);
        __builtin_memcpy(&last, s + length - 2, 2);
        __builtin_memcpy(d, &first, 2);
        __builtin_memcpy(d + length - 2, &last, 2);
      }
      return (dst + length) & kMask;
    }
    if (length >= 8 && dst + length <= kSize && src + length <= kSize) {
      uint8_t* d = ring + dst;
      const uint8_t* s = nullptr; // where the 8-byte steps read; null: byte by byte
      uint32_t done = 0;          // bytes copied one at a time before the steps
      if (src + 8 <= dst || dst + 8 <= src) {
        s = ring + src;
      } else if (src < dst && length >= kPatternSpan[dst - src] + 8u) {
        done = kPatternSpan[dst - src];
        for (uint32_t i = 0; i < done; i++) d[i] = ring[src + i];
        s = d - done;
      }
      if (s != nullptr) {
        for (; done + 8 <= length; done += 8) copy8(d + done, s + done);
        if (done != length) copy8(d + length - 8, s + length - 8);
        return (dst + length) & kMask;
      }
    }
    for (uint32_t i = 0; i < length; i++) {
      ring[dst] = ring[src];
      dst = (dst + 1) & kMask;
      src = (src + 1) & kMask;
    }
    return dst;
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
  size_t allocation; // bytes of the block at `bytes` (at least kSize), a kept block

  // For a distance d of 1 to 7: the smallest multiple of d that is 8 or more.
  static constexpr uint8_t kPatternSpan[8] = {0, 8, 8, 9, 8, 10, 12, 14};

  static void copy8(uint8_t* d, const uint8_t* s) {
    uint64_t v;
    __builtin_memcpy(&v, s, 8);
    __builtin_memcpy(d, &v, 8);
  }
};
