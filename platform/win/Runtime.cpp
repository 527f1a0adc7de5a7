// The module's tiny replacement for the C/C++ run-time library.
//
// The module links no run-time library. The compiler still emits calls to
// memcpy/memset/memmove/memcmp for block copies and structure initialisation,
// and C++ needs operator new/delete for the deleting destructors of classes
// with virtual destructors; these come from here. Memory is the process heap;
// the block operations are those of platform/Memory.cpp. The module is
// compiled without loop-idiom recognition, so no loop here or there can be
// turned back into a call of these functions.
#include <windows.h>

#include <new>

#include "platform/Memory.h"

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
  memCopy(dst, src, n);
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
  memMove(dst, src, n);
  return dst;
}

void* memset(void* dst, int value, size_t n) {
  memFill(dst, (uint8_t)value, n);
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
