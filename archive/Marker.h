// The 7-byte marker block that begins every archive and every volume:
// "Zop!" 0x1A 0x07 and a generation byte (0x00 for this generation).
#pragma once

#include "format/BlockFormat.h"
#include "platform/Types.h"

enum class MarkerKind { None, Current, Newer };

// Tests the bytes at `p` (n of them available). Each byte is compared against
// a constant of its own, so the module's image never holds the six marker
// bytes in one run and the scan of its own file cannot stop inside it.
MarkerKind testMarker(const uint8_t* p, size_t n);

enum : uint32_t {
  kScanBufferSize = 1048576,            // the first megabyte is scanned in one read
  kScanReadSize = kScanBufferSize - 16, // bytes read for the scan
};
