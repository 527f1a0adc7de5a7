// The module's tiny replacement for the C/C++ run-time library.
//
// The module links no run-time library. The compiler still emits calls to
// memcpy/memset/memmove/memcmp for block copies and structure initialisation,
// and C++ needs operator new/delete for the deleting destructors of classes
// with virtual destructors; these come from here. Memory is the process heap.
// This file is compiled without loop-idiom recognition, so the loops below
// cannot be turned back into calls of themselves.
#include <windows.h>

#include <new>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  while (n-- != 0) *d++ = *s++;
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    while (n-- != 0) *d++ = *s++;
  } else if (d > s) {
    d += n;
    s += n;
    while (n-- != 0) *--d = *--s;
  }
  return dst;
}

void* memset(void* dst, int value, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  while (n-- != 0) *d++ = (unsigned char)value;
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (; n != 0; n--, x++, y++)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

// A pure virtual call can only come from a programming error: end at once.
void __cxa_pure_virtual() { ExitProcess(8); }

} // extern "C"

void* operator new(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }
void* operator new[](size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }
void operator delete(void* p) noexcept {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}
void operator delete[](void* p) noexcept {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}
void operator delete(void* p, size_t) noexcept {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}
void operator delete[](void* p, size_t) noexcept {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}
