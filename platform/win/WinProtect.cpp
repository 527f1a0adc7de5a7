// In-process memory protection of secrets through "Crypt32.dll", loaded at
// run time (the functions may be missing on old systems; the caller then
// falls back to its own scrambling).
#include <windows.h>

#include "platform/Platform.h"
#include "platform/win/SystemLibrary.h"

namespace sys {

namespace {
typedef BOOL(WINAPI* ProtectFn)(LPVOID, DWORD, DWORD);
HMODULE cryptLibrary;     // "Crypt32.dll" once loaded, or null
ProtectFn protectFn;      // CryptProtectMemory, or null
ProtectFn unprotectFn;    // CryptUnprotectMemory, or null
bool loadAttempted;       // loading is tried once per process

void load() {
  if (loadAttempted) return;
  loadAttempted = true;
  cryptLibrary = loadSystemLibrary(L"Crypt32.dll");
  if (cryptLibrary == nullptr) return;
  protectFn = reinterpret_cast<ProtectFn>(
      reinterpret_cast<void*>(GetProcAddress(cryptLibrary, "CryptProtectMemory")));
  unprotectFn = reinterpret_cast<ProtectFn>(
      reinterpret_cast<void*>(GetProcAddress(cryptLibrary, "CryptUnprotectMemory")));
}
} // namespace

ProtectResult protectMemory(void* block, uint32_t size, bool protect) {
  load();
  ProtectFn fn = protect ? protectFn : unprotectFn;
  if (fn == nullptr) return kProtectUnavailable;
  return fn(block, size, 0) ? kProtectDone : kProtectFailed;  // 0: same process
}

void releaseProtection() {
  if (cryptLibrary != nullptr) FreeLibrary(cryptLibrary);
  cryptLibrary = nullptr;
  protectFn = unprotectFn = nullptr;
}

uint32_t processId() { return GetCurrentProcessId(); }

} // namespace sys
