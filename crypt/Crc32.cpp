// CRC-32 (reflected polynomial 0xEDB88320): eight lookup tables, and
// carry-less multiplication where the processor has it.
//
// Why the table loop is fast: the classic table method consumes one byte per
// step, and every step depends on the register left by the step before, so
// the processor waits for one table load after another. Here the tables
// T1..T7 hold the contribution of a byte followed by 1..7 zero bytes. Eight
// bytes therefore fold into the register with eight independent loads XORed
// together: the loads can all be in flight at once and the dependency chain
// is one step per eight bytes instead of eight. The eight-byte steps begin on
// an 8-byte boundary so that each step reads aligned memory; the result does
// not depend on where they begin.
//
// Why folding is faster still: a CRC is the remainder of the message
// polynomial, and a 128-bit piece of the message k bits before the end
// contributes the same remainder as that piece multiplied by x^k mod P. So
// four 128-bit accumulators run over the data 64 bytes at a time, each step
// one carry-less multiplication of each 64-bit half by a constant (x^k mod P
// for k = 512 + 32 and 512 - 32, bit-reflected like the data) and an XOR
// with the next piece; no step waits for a table load. At the end the four
// accumulators fold into one 128-bit value with the constants for k = 128
// +- 32, and that value's 16 bytes, run through the tables from a zero
// register, give the register for everything folded so far.
#include "crypt/Crc32.h"

#include "crypt/CpuFeatures.h"

#define OSTREL_CRC_FOLDING OSTREL_X86_FEATURES

// ===========================================================================
// Tables
// ===========================================================================
namespace {

struct CrcTables {
  // t[0] is the one-byte table; t[k][i] is the CRC contribution of byte value
  // i followed by k zero bytes. Written only by crcBuildTables.
  uint32_t t[8][256];
  // True once every entry of t is final; t is only read after that.
  bool ready;
  // The processor can fold (set with the tables); crcExtend folds while
  // this is set and tests have not asked for the tables alone.
  bool canFold;
  bool tablesOnly; // crcForceTables: never fold
};

// Zero-filled until the first build (no static constructor).
CrcTables crcTables;

} // namespace

void crcBuildTables() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crcTables.t[0][i] = c;
  }
  for (int k = 1; k < 8; k++)
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t prev = crcTables.t[k - 1][i];
      crcTables.t[k][i] = (prev >> 8) ^ crcTables.t[0][prev & 0xFF];
    }
  crcTables.canFold = processorHasCarrylessMultiply();
  crcTables.ready = true;
}

void crcForceTables(bool tablesOnly) { crcTables.tablesOnly = tablesOnly; }

bool crcFoldingAvailable() {
  if (!crcTables.ready) crcBuildTables();
  return OSTREL_CRC_FOLDING && crcTables.canFold;
}

// ===========================================================================
// Update
// ===========================================================================
namespace {

// The register continued over `count` bytes with the tables.
uint32_t extendWithTables(uint32_t crc, const uint8_t* p, size_t count) {
  const uint32_t(*t)[256] = crcTables.t;

  // Single bytes up to the first 8-byte boundary.
  while (count != 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    count--;
  }
  // Eight bytes per step.
  while (count >= 8) {
    crc ^= (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^ t[4][crc >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    count -= 8;
  }
  // The remaining 0 to 7 bytes.
  while (count != 0) {
    crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    count--;
  }
  return crc;
}

#if OSTREL_CRC_FOLDING

typedef long long Lanes __attribute__((vector_size(16)));
typedef long long UnalignedLanes __attribute__((vector_size(16), aligned(1), may_alias));

#define OSTREL_CRC_TARGET __attribute__((target("pclmul,sse2")))
// The 32-bit module cannot count on a 16-byte aligned stack from its callers.
#if defined(__i386__)
#define OSTREL_CRC_ALIGN __attribute__((force_align_arg_pointer))
#else
#define OSTREL_CRC_ALIGN
#endif

OSTREL_CRC_TARGET inline Lanes load16(const uint8_t* p) { return *reinterpret_cast<const UnalignedLanes*>(p); }

// The remainder contribution of x carried k bits further: its low half times
// the constant in k[0], its high half times the one in k[1].
OSTREL_CRC_TARGET inline Lanes carry(Lanes x, Lanes k) {
  return __builtin_ia32_pclmulqdq128(x, k, 0x00) ^ __builtin_ia32_pclmulqdq128(x, k, 0x11);
}

// The register continued over `count` bytes, a multiple of 16 and at least 64.
OSTREL_CRC_TARGET OSTREL_CRC_ALIGN uint32_t extendByFolding(uint32_t crc, const uint8_t* p, size_t count) {
  // x^(512 + 32) and x^(512 - 32) mod P, then x^(128 + 32) and x^(128 - 32),
  // bit-reflected and shifted left by one (a reflected product comes out one
  // bit short).
  const Lanes k512 = {0x154442BD4LL, 0x1C6E41596LL};
  const Lanes k128 = {0x1751997D0LL, 0x0CCAA009ELL};

  // The register joins the first four bytes, as in the table step.
  const Lanes start = {(long long)crc, 0};
  Lanes x0 = load16(p) ^ start;
  Lanes x1 = load16(p + 16), x2 = load16(p + 32), x3 = load16(p + 48);
  p += 64;
  count -= 64;
  for (; count >= 64; count -= 64, p += 64) {
    x0 = carry(x0, k512) ^ load16(p);
    x1 = carry(x1, k512) ^ load16(p + 16);
    x2 = carry(x2, k512) ^ load16(p + 32);
    x3 = carry(x3, k512) ^ load16(p + 48);
  }
  Lanes x = carry(x0, k128) ^ x1;
  x = carry(x, k128) ^ x2;
  x = carry(x, k128) ^ x3;
  for (; count != 0; count -= 16, p += 16) x = carry(x, k128) ^ load16(p);

  uint8_t rest[16];
  *reinterpret_cast<UnalignedLanes*>(rest) = x;
  return extendWithTables(0, rest, 16);
}

#endif // OSTREL_CRC_FOLDING

} // namespace

uint32_t crcExtend(uint32_t crc, const void* data, size_t count) {
  if (!crcTables.ready) crcBuildTables();
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if OSTREL_CRC_FOLDING
  if (count >= 64 && crcTables.canFold && !crcTables.tablesOnly) {
    size_t folded = count & ~(size_t)15;
    crc = extendByFolding(crc, p, folded);
    p += folded;
    count -= folded;
  }
#endif
  return extendWithTables(crc, p, count);
}

uint32_t headerCheck16(const uint8_t* header, size_t bufferLength, size_t n) {
  if (bufferLength < 3 || n <= 2) return 0xFFFFFFFFu;
  if (n > bufferLength) n = bufferLength; // never read past the buffer
  return crcExtend(0xFFFFFFFFu, header + 2, n - 2);
}
