// Heap blocks come from the system heap through the platform seam; the block
// operations are written out so that the module needs no C runtime.
#include "platform/Memory.h"

#include "platform/Platform.h"

void* memAlloc(size_t size) { return sys::heapAlloc(size); }

void* memRealloc(void* block, size_t size) {
  if (block == nullptr) return sys::heapAlloc(size);
  return sys::heapRealloc(block, size);
}

void memFree(void* block) {
  if (block != nullptr) sys::heapFree(block);
}

void* memAllocLarge(size_t size) { return sys::largeAlloc(size); }

void memFreeLarge(void* block) {
  if (block != nullptr) sys::largeFree(block);
}

// ===========================================================================
// Kept blocks
// ===========================================================================
namespace {

enum : size_t {
  kKeptBlocks = 6,           // two decoders' window, machine memory and arena; the scan buffer
  kLargestKept = 8u << 20,   // larger blocks (big PPM arenas) go back to the heap
};

struct KeptBlock {
  void* block;     // null: the place is free
  size_t capacity; // bytes of the block
};

KeptBlock keptBlocks[kKeptBlocks]; // zero-filled at start: nothing kept

} // namespace

void* memAllocKept(size_t size, size_t* capacity, bool* fresh) {
  KeptBlock* best = nullptr;
  for (KeptBlock& k : keptBlocks)
    if (k.block != nullptr && k.capacity >= size && (best == nullptr || k.capacity < best->capacity)) best = &k;
  if (best != nullptr) {
    void* block = best->block;
    *capacity = best->capacity;
    *fresh = false;
    best->block = nullptr;
    best->capacity = 0;
    return block;
  }
  *capacity = size;
  *fresh = true;
  // A block too large to be kept is a large block (huge pages where the
  // system has them); memFreeKept tells the two kinds apart by capacity.
  return size > kLargestKept ? memAllocLarge(size) : memAlloc(size);
}

void memFreeKept(void* block, size_t capacity) {
  if (block == nullptr) return;
  if (capacity > kLargestKept) {
    memFreeLarge(block);
    return;
  }
  for (KeptBlock& k : keptBlocks) {
    if (k.block != nullptr) continue;
    k.block = block;
    k.capacity = capacity;
    return;
  }
  memFree(block);
}

// ===========================================================================
// Byte blocks
// ===========================================================================
// Why these are fast without a C runtime: the bulk of a block moves in
// machine words (four per step in a copy), loaded and stored through
// fixed-size builtin copies that compile to single moves at any alignment;
// only the last few bytes go one at a time. A forward copy is also a correct
// move when the destination lies below the source (each word is loaded
// before the store that could overlap it, and later loads lie above that
// store); a move to a higher address runs the same steps from the end.

namespace {

typedef uintptr_t Word;
const size_t kWord = sizeof(Word);

inline void copyWord(uint8_t* d, const uint8_t* s) {
  Word w;
  __builtin_memcpy(&w, s, kWord);
  __builtin_memcpy(d, &w, kWord);
}

// Copies from the start towards the end.
inline void copyForward(uint8_t* d, const uint8_t* s, size_t count) {
  for (; count >= 4 * kWord; count -= 4 * kWord, d += 4 * kWord, s += 4 * kWord) {
    copyWord(d, s);
    copyWord(d + kWord, s + kWord);
    copyWord(d + 2 * kWord, s + 2 * kWord);
    copyWord(d + 3 * kWord, s + 3 * kWord);
  }
  for (; count >= kWord; count -= kWord, d += kWord, s += kWord) copyWord(d, s);
  while (count-- != 0) *d++ = *s++;
}

// Copies from the end towards the start.
inline void copyBackward(uint8_t* d, const uint8_t* s, size_t count) {
  d += count;
  s += count;
  for (; count >= kWord; count -= kWord) {
    d -= kWord;
    s -= kWord;
    copyWord(d, s);
  }
  while (count-- != 0) *--d = *--s;
}

} // namespace

void memFill(void* dst, uint8_t value, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  Word w = (Word)-1 / 0xFF * value; // the value in every byte
  for (; count >= kWord; count -= kWord, d += kWord) __builtin_memcpy(d, &w, kWord);
  while (count-- != 0) *d++ = value;
}

void memCopy(void* dst, const void* src, size_t count) {
  copyForward(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), count);
}

void memMove(void* dst, const void* src, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  if (d < s)
    copyForward(d, s, count);
  else if (d > s)
    copyBackward(d, s, count);
}

bool memEqual(const void* a, const void* b, size_t count) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; i++)
    if (x[i] != y[i]) return false;
  return true;
}

void memWipe(void* dst, size_t count) {
  volatile uint8_t* d = static_cast<volatile uint8_t*>(dst);
  while (count-- != 0) *d++ = 0;
}
