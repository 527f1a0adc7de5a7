// Heap blocks come from the system heap through the platform seam; the byte
// loops are written out so that the module needs no C runtime.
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
  return memAlloc(size);
}

void memFreeKept(void* block, size_t capacity) {
  if (block == nullptr) return;
  if (capacity <= kLargestKept) {
    for (KeptBlock& k : keptBlocks) {
      if (k.block != nullptr) continue;
      k.block = block;
      k.capacity = capacity;
      return;
    }
  }
  memFree(block);
}

void memFill(void* dst, uint8_t value, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  // Eight bytes a step through the bulk of a block (windows and arenas are
  // megabytes); __builtin_memcpy of eight bytes is one store, not a call.
  uint64_t word = 0x0101010101010101ull * value;
  for (; count >= 8; count -= 8, d += 8) __builtin_memcpy(d, &word, 8);
  while (count-- != 0) *d++ = value;
}

void memCopy(void* dst, const void* src, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  while (count-- != 0) *d++ = *s++;
}

void memMove(void* dst, const void* src, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  if (d < s) {
    while (count-- != 0) *d++ = *s++;
  } else if (d > s) {
    d += count;
    s += count;
    while (count-- != 0) *--d = *--s;
  }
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
