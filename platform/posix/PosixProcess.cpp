// Process services for the POSIX side of the platform seam: the heap (with
// large blocks on huge pages), the last-error value, environment variables (UTF-16 names and values kept as
// UTF-8 in the environment) and the program's own path.
#include "platform/Platform.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/posix/PosixErrors.h"
#include "platform/posix/PosixUtf.h"

namespace {

// ERROR_ENVVAR_NOT_FOUND of Windows.
const uint32_t kErrEnvVarNotFound = 203;

// The Win32-style last-error value of the calling thread, and the errno
// value at the moment it was set.
thread_local uint32_t lastErrorCode;
thread_local int lastErrno;

// Copies text into buffer of size units, cut and terminated.
uint32_t storeBounded(const std::u16string& text, WChar* buffer, uint32_t size) {
  if (size == 0) return 0;
  size_t n = text.size() < size ? text.size() : size - 1;
  for (size_t i = 0; i < n; i++) buffer[i] = text[i];
  buffer[n] = 0;
  return (uint32_t)n;
}

} // namespace

namespace sys {

// ---------------------------------------------------------------------------
// Heap: a zero-sized request still gives a block, as HeapAlloc does.
// ---------------------------------------------------------------------------
void* heapAlloc(size_t size) { return malloc(size != 0 ? size : 1); }

void* heapRealloc(void* block, size_t size) { return realloc(block, size != 0 ? size : 1); }

void heapFree(void* block) { free(block); }

void* largeAlloc(size_t size) {
  const size_t kHugePage = (size_t)2 << 20;
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, size != 0 ? size : 1) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  // Advice only: where transparent huge pages are off, the block works as is.
  madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

void largeFree(void* block) { free(block); }

// ---------------------------------------------------------------------------
// Last error
// ---------------------------------------------------------------------------
uint32_t lastError() { return lastErrorCode; }

void setLastError(uint32_t code) {
  lastErrorCode = code;
  lastErrno = code != 0 ? errno : 0;
}

int lastSystemError() { return lastErrno; }

void keepSystemError(int reason) { lastErrno = reason; }

// ---------------------------------------------------------------------------
// Environment
// ---------------------------------------------------------------------------
bool setEnvironment(const WChar* name, const WChar* value) {
  std::string key = u16ToUtf8(name);
  if (key.empty() || key.find('=') != std::string::npos) {
    setLastError(kErrInvalidParameter);
    return false;
  }
  int r = value == nullptr ? unsetenv(key.c_str()) : setenv(key.c_str(), u16ToUtf8(value).c_str(), 1);
  if (r != 0) setLastError(kErrNotEnoughMemory);
  return r == 0;
}

uint32_t getEnvironment(const WChar* name, WChar* value, uint32_t size) {
  const char* found = getenv(u16ToUtf8(name).c_str());
  if (found == nullptr) {
    if (size != 0) value[0] = 0;
    setLastError(kErrEnvVarNotFound);
    return 0;
  }
  std::u16string text = utf8ToU16(found);
  storeBounded(text, value, size);
  return (uint32_t)text.size();
}

uint32_t modulePath(WChar* buffer, uint32_t size) {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    if (size != 0) buffer[0] = 0;
    return 0;
  }
  path[n] = 0;
  return storeBounded(utf8ToU16(path), buffer, size);
}

void hardenLibrarySearch() {}

} // namespace sys
