// Heap blocks and byte-block operations of the core.
//
// Every heap object of the system comes from memAlloc and goes back through
// memFree; none of the three reports a failure (the caller decides what an
// empty result means). The growable arrays below are the exception: they
// treat a failed growth as the fatal out-of-memory error.
#pragma once

#include "platform/Types.h"

void* memAlloc(size_t size);
void* memRealloc(void* block, size_t size);
void memFree(void* block);
// Large blocks (the PPM arena): on huge pages where the system has them
// (sys::largeAlloc); freed with memFreeLarge only. Same failure rule.
void* memAllocLarge(size_t size);
void memFreeLarge(void* block);

// Kept blocks: the big blocks of a decoder (its 4 MiB window, the filter
// machine's memory, a PPM arena) outlive the decoder, so that the next one
// of the run - the extraction's after the comment's, a fuzzer's next
// input's - takes them over instead of allocating and faulting in new
// memory. memAllocKept gives the smallest kept block of at least `size`
// bytes (`fresh` false; its contents are what its last owner left) or else
// a new block of `size` bytes (`fresh` true; null when exhausted), and its
// size in `capacity`. memFreeKept keeps a block of up to 8 MiB while one of
// the few places for them is free and frees it otherwise. A new block of
// more than 8 MiB (a big PPM arena) is never kept: it is a large block
// (memAllocLarge) and memFreeKept gives it back as one.
void* memAllocKept(size_t size, size_t* capacity, bool* fresh);
void memFreeKept(void* block, size_t capacity);

// Block operations written out (the module links no C runtime; its memcpy,
// memmove and memset are these): word steps for the bulk, bytes at the end.
void memFill(void* dst, uint8_t value, size_t count);
void memCopy(void* dst, const void* src, size_t count);
void memMove(void* dst, const void* src, size_t count);
bool memEqual(const void* a, const void* b, size_t count);
// Overwrites a secret so that the compiler cannot drop the stores.
void memWipe(void* dst, size_t count);

// Ends the process through the fatal out-of-memory path (message 107, exit
// code 8). Defined with the error state.
[[noreturn]] void failOutOfMemory();

// A growable array of trivially copyable elements. Capacity grows to the
// larger of the need and capacity + capacity / 4 + 32 elements; a failed
// growth ends the process as out of memory.
template <class T>
class GrowArray {
public:
  constexpr GrowArray() : items(nullptr), count(0), capacity(0) {}
  ~GrowArray() { memFree(items); }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;

  T* data() { return items; }
  const T* data() const { return items; }
  size_t size() const { return count; }
  T& operator[](size_t i) { return items[i]; }
  const T& operator[](size_t i) const { return items[i]; }

  // Makes room for `need` elements in all (contents kept).
  void reserve(size_t need) {
    if (need <= capacity) return;
    size_t grown = capacity + capacity / 4 + 32;
    size_t newCapacity = need > grown ? need : grown;
    if (newCapacity > (size_t)-1 / sizeof(T)) failOutOfMemory();
    T* moved = static_cast<T*>(memRealloc(items, newCapacity * sizeof(T)));
    if (moved == nullptr) failOutOfMemory();
    items = moved;
    capacity = newCapacity;
  }
  // Sets the element count; new elements are left undefined.
  void resize(size_t n) {
    reserve(n);
    count = n;
  }
  void push(const T& v) {
    reserve(count + 1);
    items[count++] = v;
  }
  void append(const T* src, size_t n) {
    reserve(count + n);
    memCopy(items + count, src, n * sizeof(T));
    count += n;
  }
  void clear() { count = 0; }
  void release() {
    memFree(items);
    items = nullptr;
    count = capacity = 0;
  }

private:
  T* items;        // heap block of `capacity` elements, or null when capacity is 0
  size_t count;    // elements in use; count <= capacity
  size_t capacity; // elements allocated
};
