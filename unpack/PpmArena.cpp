// ModelArena: allocation, layout, the fallback paths of the allocator and
// the merging of free blocks. The common allocations are inline in the
// header; everything here runs only when the gap or a free list is empty.
#include "unpack/PpmArena.h"

#include "platform/Memory.h"

const uint8_t ModelArena::kClassUnits[kClassCount] = {
    1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21,  24,  28,  32,  36,  40,  44,  48,  52,
    56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};

namespace {

// Copies whole units (12 bytes, three 32-bit words each).
void copyUnits(uint8_t* dst, const uint8_t* src, uint32_t units) {
  for (uint32_t i = 0; i < units * 3; i++) {
    uint32_t w;
    __builtin_memcpy(&w, src + 4 * i, 4);
    __builtin_memcpy(dst + 4 * i, &w, 4);
  }
}

// Free-block header while blocks are merged: stamp, size in units, and the
// links of the list that holds every free block meanwhile. It fills exactly
// one unit; offset 0 (never a block) stands for the list head.
enum : uint32_t {
  kStampAt = 0,
  kUnitsAt = 2,
  kNextAt = 4,
  kPrevAt = 8,
  kFreeStamp = 0xFFFF,
};

} // namespace

// ===========================================================================
// Allocation and layout
// ===========================================================================

ModelArena::ModelArena()
    : size(0), capacity(0), heapStart(nullptr), heapEnd(0), textPtr(0), textEnd(0), unitsStart(0), lowUnit(0),
      highUnit(0), maybeFree(0), glueCount(0) {
  for (uint32_t& head : freeHeads) head = 0;
  for (uint32_t n = 1, c = 0; n <= kMaxClassUnits; n++) {
    if (kClassUnits[c] < n) c++;
    unitsToClass[n - 1] = (uint8_t)c;
  }
}

ModelArena::~ModelArena() { stopArena(); }

void ModelArena::startArena(uint32_t megabytes) {
#ifdef OSTREL_FUZZ_PPM_ARENA_SHIFT
  // The fuzzers' build: 2^shift bytes for every MiB a stream asks for (at
  // most a few MiB in all), so that an input costs no large allocation and
  // small inputs already run the model out of memory and restart it. The
  // exhaustion points of the real sizes are for the unit tests to check.
  uint32_t bytes = megabytes << OSTREL_FUZZ_PPM_ARENA_SHIFT;
#else
  uint32_t bytes = megabytes << 20;
#endif
  uint32_t allocation = (bytes / kUnitSize + 2) * kUnitSize;
  if (size == bytes && heapStart != nullptr) return;
  if (heapStart == nullptr || capacity < allocation) {
    // (an allocation that is large enough is used again for a smaller arena)
    stopArena();
    bool fresh = false;
    size_t kept = 0;
    heapStart = static_cast<uint8_t*>(memAllocKept(allocation, &kept, &fresh));
    if (heapStart == nullptr) failOutOfMemory();
    capacity = (uint32_t)kept;
  }
  size = bytes;
  heapEnd = allocation - kUnitSize;
  // The unit above the units area is never allocated; a zero stamp there
  // keeps the merge from taking it for a free block.
  memFill(heapStart + heapEnd, 0, kUnitSize);
}

void ModelArena::stopArena() {
  if (heapStart == nullptr) return;
  memFreeKept(heapStart, capacity);
  heapStart = nullptr;
  size = 0;
  capacity = 0;
}

void ModelArena::resetArena() {
  for (uint32_t& head : freeHeads) head = 0;
  maybeFree = 0;
  uint32_t unitsBytes = 84 * (size / 8 / kUnitSize); // seven eighths, whole units
  uint32_t textBytes = size - unitsBytes;
  textPtr = 0;
  textEnd = textBytes;
  unitsStart = lowUnit = (textBytes / kUnitSize + 1) * kUnitSize;
  highUnit = unitsStart + unitsBytes;
  glueCount = 0;
}

// ===========================================================================
// Growing and shrinking blocks
// ===========================================================================

uint32_t ModelArena::growUnits(uint32_t block, uint32_t n) {
  uint32_t oldClass = unitsToClass[n - 1];
  if (oldClass == unitsToClass[n]) return block;
  uint32_t grown = allocUnits(n + 1);
  if (grown != 0) {
    copyUnits(at(grown), at(block), n);
    pushBlock(block, oldClass);
  }
  return grown;
}

uint32_t ModelArena::shrinkUnits(uint32_t block, uint32_t oldN, uint32_t newN) {
  uint32_t oldClass = unitsToClass[oldN - 1];
  uint32_t newClass = unitsToClass[newN - 1];
  if (oldClass == newClass) return block;
  if (freeHeads[newClass] != 0) {
    uint32_t smaller = popBlock(newClass);
    copyUnits(at(smaller), at(block), newN);
    pushBlock(block, oldClass);
    return smaller;
  }
  splitBlock(block, oldClass, newClass);
  return block;
}

// The surplus of a block of class fromClass cut down to class toClass goes
// back to the free lists: in one piece when its size is a class size,
// otherwise as the next smaller class plus the rest.
void ModelArena::splitBlock(uint32_t block, uint32_t fromClass, uint32_t toClass) {
  uint32_t surplus = kClassUnits[fromClass] - kClassUnits[toClass];
  uint32_t piece = block + kClassUnits[toClass] * kUnitSize;
  uint32_t k = unitsToClass[surplus - 1];
  if (kClassUnits[k] != surplus) {
    k--;
    pushBlock(piece, k);
    piece += kClassUnits[k] * kUnitSize;
    surplus -= kClassUnits[k];
  }
  pushBlock(piece, unitsToClass[surplus - 1]);
}

// ===========================================================================
// Running out
// ===========================================================================

uint32_t ModelArena::allocFallback(uint32_t c) {
  if (glueCount == 0) {
    glueCount = 255;
    mergeFreeBlocks();
    if (freeHeads[c] != 0) return popBlock(c);
  }
  // The smallest larger class with a free block: the lowest bit above c of
  // maybeFree whose list is not empty (bits of empty lists are cleared on
  // the way), instead of a walk over every larger class.
  uint64_t larger = maybeFree & ~(((uint64_t)2 << c) - 1);
  while (larger != 0) {
    uint32_t i = (uint32_t)__builtin_ctzll(larger);
    if (freeHeads[i] != 0) {
      uint32_t block = popBlock(i);
      splitBlock(block, i, c);
      return block;
    }
    maybeFree &= ~((uint64_t)1 << i);
    larger &= larger - 1;
  }
  // No larger free block: take the units from the top of the text area
  // while it has more room than the request.
  glueCount--;
  uint32_t bytes = kClassUnits[c] * kUnitSize;
  if (textEnd - textPtr > bytes) {
    textEnd -= bytes;
    unitsStart -= bytes;
    return unitsStart;
  }
  return 0;
}

// Every free block goes into one list (each in at the head, so the list runs
// from the last block moved to the first); each block then absorbs the free
// blocks that directly follow it; the merged blocks go back to the free
// lists in pieces of class sizes.
void ModelArena::mergeFreeBlocks() {
  // The list head's links (offset 0 in the blocks' links).
  uint32_t headNext = 0, headPrev = 0;
  auto next = [&](uint32_t p) { return p == 0 ? headNext : load32(p + kNextAt); };
  auto setNext = [&](uint32_t p, uint32_t v) {
    if (p == 0) headNext = v;
    else store32(p + kNextAt, v);
  };
  auto setPrev = [&](uint32_t p, uint32_t v) {
    if (p == 0) headPrev = v;
    else store32(p + kPrevAt, v);
  };
  auto unlink = [&](uint32_t p) {
    uint32_t n = load32(p + kNextAt), pr = load32(p + kPrevAt);
    setNext(pr, n);
    setPrev(n, pr);
  };

  // The gap must not read as a free block.
  if (lowUnit != highUnit) heapStart[lowUnit] = 0;

  for (uint32_t c = 0; c < kClassCount; c++)
    while (freeHeads[c] != 0) {
      uint32_t p = popBlock(c);
      uint32_t first = headNext;
      store32(p + kNextAt, first);
      store32(p + kPrevAt, 0);
      setPrev(first, p);
      headNext = p;
      store16(p + kStampAt, kFreeStamp);
      store16(p + kUnitsAt, kClassUnits[c]);
    }

  for (uint32_t p = headNext; p != 0; p = next(p)) {
    for (;;) {
      uint32_t units = load16(p + kUnitsAt);
      uint32_t after = p + units * kUnitSize;
      if (load16(after + kStampAt) != kFreeStamp) break;
      uint32_t afterUnits = load16(after + kUnitsAt);
      if (units + afterUnits >= 0x10000) break;
      unlink(after);
      store16(p + kUnitsAt, (uint16_t)(units + afterUnits));
    }
  }

  while (headNext != 0) {
    uint32_t p = headNext;
    unlink(p);
    uint32_t units = load16(p + kUnitsAt);
    for (; units > kMaxClassUnits; units -= kMaxClassUnits, p += kMaxClassUnits * kUnitSize)
      pushBlock(p, kClassCount - 1);
    uint32_t c = unitsToClass[units - 1];
    if (kClassUnits[c] != units) {
      c--;
      uint32_t rest = units - kClassUnits[c];
      pushBlock(p + (units - rest) * kUnitSize, rest - 1);
    }
    pushBlock(p, c);
  }
}
