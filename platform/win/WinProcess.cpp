// Windows side of the platform seam: the process heap, the last-error value,
// environment variables, the module's own path and the hardening of the DLL
// search order.
#include <windows.h>

#include "platform/Platform.h"

namespace sys {

namespace {
inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }
} // namespace

// ===========================================================================
// Heap
// ===========================================================================
void* heapAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void* heapRealloc(void* block, size_t size) { return HeapReAlloc(GetProcessHeap(), 0, block, size); }

void heapFree(void* block) { HeapFree(GetProcessHeap(), 0, block); }

// Large pages need a privilege that installers do not hold: heap blocks.
void* largeAlloc(size_t size) { return heapAlloc(size); }

void largeFree(void* block) { heapFree(block); }

// ===========================================================================
// Last error
// ===========================================================================
uint32_t lastError() { return GetLastError(); }

void setLastError(uint32_t code) { SetLastError(code); }

// ===========================================================================
// Environment and module
// ===========================================================================
bool setEnvironment(const WChar* name, const WChar* value) {
  return SetEnvironmentVariableW(W(name), W(value)) != FALSE;
}

uint32_t getEnvironment(const WChar* name, WChar* value, uint32_t size) {
  DWORD needed = GetEnvironmentVariableW(W(name), W(value), size);
  if (needed == 0) {
    if (size != 0) value[0] = 0;
    return 0;
  }
  if (needed < size) return needed; // it fitted: the length without terminator
  // Too small: `needed` counts the terminator. Read the whole value into a
  // heap block and keep what fits.
  if (size == 0) return needed - 1;
  value[0] = 0;
  WChar* whole = static_cast<WChar*>(heapAlloc((size_t)needed * sizeof(WChar)));
  if (whole == nullptr) return 0;
  DWORD length = GetEnvironmentVariableW(W(name), W(whole), needed);
  if (length != 0 && length < needed) {
    uint32_t n = length < size - 1 ? length : size - 1;
    for (uint32_t i = 0; i < n; i++) value[i] = whole[i];
    value[n] = 0;
  } else {
    length = 0;
  }
  heapFree(whole);
  return length;
}

uint32_t modulePath(WChar* buffer, uint32_t size) {
  if (size == 0) return 0;
  DWORD n = GetModuleFileNameW(nullptr, W(buffer), size);
  if (n >= size) n = size - 1; // cut: older systems leave it unterminated
  buffer[n] = 0;
  return n;
}

void hardenLibrarySearch() {
  typedef BOOL(WINAPI * SetDllDirectoryProc)(LPCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) return;
  SetDllDirectoryProc setDllDirectory =
      reinterpret_cast<SetDllDirectoryProc>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
  if (setDllDirectory != nullptr) setDllDirectory(L"");
}

} // namespace sys
