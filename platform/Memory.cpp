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

void memFill(void* dst, uint8_t value, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(dst);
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
