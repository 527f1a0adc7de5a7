// Memory protection of secrets on POSIX: the system offers no in-process
// encryption of memory, so the core's own process-bound scrambling is used.
#include <unistd.h>

#include "platform/Platform.h"

namespace sys {

ProtectResult protectMemory(void* block, uint32_t size, bool protect) {
  return kProtectUnavailable;
}

void releaseProtection() {}

uint32_t processId() { return (uint32_t)getpid(); }

} // namespace sys
