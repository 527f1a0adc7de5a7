// ModelArena: the one block of memory in which the PPM model keeps its
// contexts, its symbol-state arrays and the text of recent symbols.
//
// The arena is carved into 12-byte units: a context takes one unit, an array
// of k symbol states (k + 1) / 2 units. Blocks come in 38 size classes with
// a free list each. When the arena runs out the model restarts, so the
// exact accounting - which request fails, when free blocks are merged, when
// units are taken from the top of the text area - is part of the compressed
// format: the decoder must run out at the very symbol the encoder did.
//
// Layout after resetArena, for an arena of S bytes (offsets from heap start):
//
//   0 ........ textPtr ..... textEnd  unitsStart .. lowUnit ... highUnit ... heapEnd
//   | text (grows up) |  free text  |  | state arrays |  gap   | contexts  |
//
// State arrays are cut from the bottom of the gap, contexts from its top;
// when the gap is gone, blocks come from the free lists, from merged free
// blocks, and finally from the top of the text area (textEnd and unitsStart
// move down together).
//
// Every reference into the arena is a 32-bit offset from heap start, so that
// the 12-byte unit (and with it the accounting) is the same on 32-bit and
// 64-bit hosts. Offset 0 is the first text byte; no block ever starts
// there, so 0 doubles as "none".
#pragma once

#include "platform/Types.h"

class ModelArena {
public:
  enum : uint32_t {
    kUnitSize = 12,
    kClassCount = 38,
    kMaxClassUnits = 128,
  };

  ModelArena();
  ~ModelArena();
  ModelArena(const ModelArena&) = delete;
  ModelArena& operator=(const ModelArena&) = delete;

  // An arena of `megabytes` MiB (1..256). An arena of that size is kept as it
  // is (contents and all); an allocation large enough for it is used again;
  // otherwise the old one is freed and a new one allocated (a large one on
  // huge pages where the system has them: the model touches its arena all
  // over). A failed allocation ends the process as out of memory.
  void startArena(uint32_t megabytes);
  // Frees the allocation; size becomes 0.
  void stopArena();
  // Empties the free lists and lays out the text and units areas.
  void resetArena();

  // One unit for a context, or 0 when the arena is exhausted.
  uint32_t allocContext() {
    if (highUnit != lowUnit) return highUnit -= kUnitSize;
    if (freeHeads[0] != 0) return popBlock(0);
    return allocFallback(0);
  }
  // A block of the class for n (1..128) units, or 0.
  uint32_t allocUnits(uint32_t n) {
    uint32_t c = unitsToClass[n - 1];
    if (freeHeads[c] != 0) return popBlock(c);
    uint32_t bytes = classUnits(c) * kUnitSize;
    if (highUnit - lowUnit >= bytes) {
      uint32_t block = lowUnit;
      lowUnit += bytes;
      return block;
    }
    return allocFallback(c);
  }
  // The block of n units grown to n + 1 units (the same block when the class
  // does not change; otherwise the first n units are copied); 0 when no
  // block is left, and then the old block is still valid.
  uint32_t growUnits(uint32_t block, uint32_t n);
  // The block of oldN units cut down to newN units (contents kept).
  uint32_t shrinkUnits(uint32_t block, uint32_t oldN, uint32_t newN);
  // Gives a block of n units back to its class's free list.
  void releaseUnits(uint32_t block, uint32_t n) { pushBlock(block, unitsToClass[n - 1]); }

  // Units of size class c (0..37): 1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24,
  // 28, 32, ..., 128.
  static uint32_t classUnits(uint32_t c) { return kClassUnits[c]; }

  uint8_t* at(uint32_t offset) const { return heapStart + offset; }

  // ---- state ----------------------------------------------------------------
  uint32_t size;       // requested size in bytes (MiB * 2^20); 0 when no arena exists
  uint32_t capacity;   // bytes allocated at heapStart (at least (size / 12 + 2) * 12); 0 with none
  uint8_t* heapStart;  // the allocation; its first (size / 12 + 2) * 12 bytes are the arena;
                       // null when size is 0
  uint32_t heapEnd;    // offset of the last unit: allocation size - 12. The unit
                       // there is never handed out; its first bytes are a
                       // guard that never reads as a free block
  uint32_t textPtr;    // next free text byte; 0 <= textPtr <= textEnd
  uint32_t textEnd;    // upper limit of the text area; unitsStart - 12 < textEnd < unitsStart
  uint32_t unitsStart; // lowest unit of the units area (a multiple of 12 from heap start)
  uint32_t lowUnit;    // bottom of the free gap; unitsStart <= lowUnit <= highUnit
  uint32_t highUnit;   // top of the free gap; highUnit <= heapEnd; (highUnit - lowUnit) % 12 == 0
  uint32_t freeHeads[kClassCount]; // first free block of each class, 0 when empty; a
                                   // free block's first 4 bytes link to the next
  uint64_t maybeFree;  // bit c set when class c's list may hold a block: set by every
                       // push, cleared only when the fallback finds the list empty
                       // (so a clear bit always means an empty list)
  uint8_t glueCount;   // free blocks are merged at an allocation failure while 0
  uint8_t unitsToClass[kMaxClassUnits]; // [n - 1]: smallest class of at least n units

private:
  static const uint8_t kClassUnits[kClassCount];

  uint32_t popBlock(uint32_t c) {
    uint32_t block = freeHeads[c];
    freeHeads[c] = load32(block);
    return block;
  }
  void pushBlock(uint32_t block, uint32_t c) {
    store32(block, freeHeads[c]);
    freeHeads[c] = block;
    maybeFree |= (uint64_t)1 << c;
  }
  uint32_t load32(uint32_t offset) const {
    uint32_t v;
    __builtin_memcpy(&v, heapStart + offset, 4);
    return v;
  }
  void store32(uint32_t offset, uint32_t v) { __builtin_memcpy(heapStart + offset, &v, 4); }
  uint16_t load16(uint32_t offset) const {
    uint16_t v;
    __builtin_memcpy(&v, heapStart + offset, 2);
    return v;
  }
  void store16(uint32_t offset, uint16_t v) { __builtin_memcpy(heapStart + offset, &v, 2); }

  uint32_t allocFallback(uint32_t c);
  void splitBlock(uint32_t block, uint32_t fromClass, uint32_t toClass);
  void mergeFreeBlocks();
};
