// VmMemory: the memory map of the filter machine and the little-endian
// accessors shared by the interpreter and the native standard filters.
#pragma once

#include "platform/Types.h"

enum : uint32_t {
  kVmMemorySize = 0x40000,     // 256 KiB addressed by the programs
  kVmMemoryMask = kVmMemorySize - 1,
  kVmMemoryAlloc = kVmMemorySize + 4, // a 32-bit access at 0x3FFFF stays inside
  kVmWorkSize = 0x3C000,       // work area: the input block is placed at 0
  kVmGlobalAddress = 0x3C000,  // global area (8 KiB)
  kVmGlobalSize = 0x2000,
  kVmStackTop = 0x40000,       // initial R7; the stack grows downward

  // Offsets in the global area.
  kGlobalRegisters = 0x00,     // initial R0..R6
  kGlobalBlockLength = 0x1C,   // on entry the block length, on exit the result length
  kGlobalResultAddress = 0x20, // on exit the result's address
  kGlobalWrittenLow = 0x24,    // file position of the block, low and high 32 bits
  kGlobalWrittenHigh = 0x28,
  kGlobalRunCount = 0x2C,
  kGlobalKeepCount = 0x30,     // on exit: bytes beyond offset 64 to keep
  kGlobalFixedSize = 0x40,     // the fixed part; user or persistent data follows
  kGlobalMaxUserData = 0x1FC0, // 8,128 bytes beyond the fixed part
};

inline uint32_t vmLoad32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void vmStore32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
