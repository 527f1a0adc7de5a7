// Windows side of the platform seam: the process heap, the last-error value,
// environment variables, the module's own path, the hardening of the DLL
// search order and the loading of system libraries.
#include <windows.h>

#include "platform/Platform.h"
#include "platform/win/SystemLibrary.h"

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

// ===========================================================================
// Libraries
// ===========================================================================
// An installer is started from a folder full of other people's files (the
// downloads folder), often elevated, and its elevated copy runs from there
// too: no library may ever come from that folder or the current directory.

namespace {
const DWORD kSearchSystem32 = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32
bool onlySystem32;                        // every later load searches System32 only
} // namespace

void hardenLibrarySearch() {
  typedef BOOL(WINAPI * SetDllDirectoryProc)(LPCWSTR);
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesProc)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) return;
  // The current directory leaves the search order.
  SetDllDirectoryProc setDllDirectory =
      reinterpret_cast<SetDllDirectoryProc>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
  if (setDllDirectory != nullptr) setDllDirectory(L"");
  // Where the system has it (Windows 8 on, Windows 7 with its loader
  // update), the program's folder leaves it too, for our loads and for the
  // libraries that system libraries load on our behalf.
  SetDefaultDllDirectoriesProc setDefaultDirectories = reinterpret_cast<SetDefaultDllDirectoriesProc>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefaultDirectories != nullptr && setDefaultDirectories(kSearchSystem32)) onlySystem32 = true;
}

HMODULE loadSystemLibrary(const wchar_t* name) {
  wchar_t path[MAX_PATH + 64];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  path[n++] = L'\\';
  for (const wchar_t* p = name; *p != 0 && n < MAX_PATH + 63; p++) path[n++] = *p;
  path[n] = 0;
  // A full path; without the default directories, the altered search order
  // takes the library's own dependencies from its folder, System32, before
  // the program's folder.
  return LoadLibraryExW(path, nullptr, onlySystem32 ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace sys
