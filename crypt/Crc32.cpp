// CRC-32 (reflected polynomial 0xEDB88320) with eight lookup tables.
//
// Why the loop is fast: the classic table method consumes one byte per step,
// and every step depends on the register left by the step before, so the
// processor waits for one table load after another. Here the tables T1..T7
// hold the contribution of a byte followed by 1..7 zero bytes. Eight bytes
// therefore fold into the register with eight independent loads XORed
// together: the loads can all be in flight at once and the dependency chain
// is one step per eight bytes instead of eight. The eight-byte steps begin on
// an 8-byte boundary so that each step reads aligned memory; the result does
// not depend on where they begin.
#include "crypt/Crc32.h"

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
  crcTables.ready = true;
}

// ===========================================================================
// Update
// ===========================================================================
uint32_t crcExtend(uint32_t crc, const void* data, size_t count) {
  if (!crcTables.ready) crcBuildTables();
  const uint32_t(*t)[256] = crcTables.t;
  const uint8_t* p = static_cast<const uint8_t*>(data);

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

uint32_t headerCheck16(const uint8_t* header, size_t bufferLength, size_t n) {
  if (bufferLength < 3 || n <= 2) return 0xFFFFFFFFu;
  if (n > bufferLength) n = bufferLength; // never read past the buffer
  return crcExtend(0xFFFFFFFFu, header + 2, n - 2);
}
