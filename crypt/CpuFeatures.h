// CpuFeatures: what the x86 processor offers beyond the baseline, asked once
// with the cpuid instruction by the code that has a faster path for it (the
// SHA-1 transform, the CRC-32 folding). Elsewhere every query answers false.
#pragma once

#include "platform/Types.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define OSTREL_X86_FEATURES 1
#else
#define OSTREL_X86_FEATURES 0
#endif

#if OSTREL_X86_FEATURES
// Registers eax, ebx, ecx, edx of cpuid for a leaf and subleaf.
inline void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  uint32_t a, b, c, d;
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(subleaf));
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}

// SSE2, SSSE3 and the SHA extensions.
inline bool processorHasShaExtensions() {
  uint32_t r[4];
  cpuid(0, 0, r);
  if (r[0] < 7) return false; // no structured feature leaf
  cpuid(1, 0, r);
  bool sse2 = (r[3] >> 26) & 1, ssse3 = (r[2] >> 9) & 1;
  cpuid(7, 0, r);
  bool sha = (r[1] >> 29) & 1;
  return sse2 && ssse3 && sha;
}

// SSE2 and the carry-less multiplication (pclmulqdq).
inline bool processorHasCarrylessMultiply() {
  uint32_t r[4];
  cpuid(0, 0, r);
  if (r[0] < 1) return false;
  cpuid(1, 0, r);
  bool sse2 = (r[3] >> 26) & 1, pclmul = (r[2] >> 1) & 1;
  return sse2 && pclmul;
}
#else
inline bool processorHasShaExtensions() { return false; }
inline bool processorHasCarrylessMultiply() { return false; }
#endif
