// The x86 call/jump operand conversion (see X86Filter.h).
#include "writer/lz/X86Filter.h"

#include <cstring>
#include <vector>

namespace zop {
namespace lz {

namespace {

uint32_t load32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void store32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

} // namespace

uint32_t x86Restore(uint32_t a, uint32_t offset) {
  if ((int32_t)a < 0) return (int32_t)(a + offset) >= 0 ? a + 0x1000000u : a;
  return a < 0x1000000u ? a - offset : a;
}

bool x86Forward(uint8_t* block, uint32_t length, uint32_t fileOffset, bool jumpsToo) {
  if (length <= 4) return true; // the decoder leaves such blocks alone
  std::vector<uint8_t> out(block, block + length);
  // The same walk as the decoder's: operands are skipped, so both sides see
  // the same opcode bytes.
  for (uint32_t p = 0; p < length - 4;) {
    uint8_t op = block[p++];
    if (op != 0xE8 && !(jumpsToo && op == 0xE9)) continue;
    uint32_t offset = fileOffset + p;
    uint32_t x = load32(block + p);
    // Near targets become absolute (below 16 MiB); a target just below 16 MiB
    // reached backwards is stored as a negative value; others stay.
    const uint32_t candidates[3] = {x + offset, x - 0x1000000u, x};
    bool done = false;
    for (uint32_t a : candidates) {
      if (x86Restore(a, offset) == x) {
        store32(out.data() + p, a);
        done = true;
        break;
      }
    }
    if (!done) return false;
    p += 4;
  }
  std::memcpy(block, out.data(), length);
  return true;
}

X86Evidence x86Evidence(const uint8_t* data, uint32_t length) {
  X86Evidence e;
  for (uint32_t p = 0; p + 5 <= length; p++) {
    uint8_t op = data[p];
    if (op != 0xE8 && op != 0xE9) continue;
    uint8_t top = data[p + 4];
    bool near = top == 0x00 || top == 0xFF;
    if (op == 0xE8) {
      e.callBytes++;
      if (near) e.calls++;
    } else if (near) {
      e.jumps++;
    }
  }
  return e;
}

} // namespace lz
} // namespace zop
