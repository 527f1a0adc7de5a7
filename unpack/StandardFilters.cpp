// StandardFilters: native versions of the seven known filter programs.
//
// Why they are fast: they run as straight loops over the machine's memory
// instead of through the interpreter; only the bounds below keep them inside
// the memory. Channel and row strides come from registers that the stream
// controls, so positions are carried in 64 bits where a stride is added and
// can never wrap back into the block.
#include "unpack/StandardFilters.h"

#include "unpack/VmMemory.h"

namespace {

uint32_t absDiff(int32_t a) { return (uint32_t)(a < 0 ? -a : a); }

// A k-bit field at bit position b of a bundle: read from the 32-bit
// little-endian word at byte b / 8, shifted by b % 8.
uint32_t getField(const uint8_t* bundle, uint32_t b, uint32_t k) {
  return (vmLoad32(bundle + b / 8) >> (b % 8)) & ((1u << k) - 1);
}

void setField(uint8_t* bundle, uint32_t b, uint32_t k, uint32_t value) {
  uint8_t* p = bundle + b / 8;
  uint32_t shift = b % 8;
  uint32_t mask = ((1u << k) - 1) << shift;
  vmStore32(p, (vmLoad32(p) & ~mask) | ((value << shift) & mask));
}

} // namespace

// ===========================================================================
// Recognition and dispatch
// ===========================================================================

uint32_t findStandardFilter(uint32_t codeLength, uint32_t codeCrc) {
  for (const StandardFilterIdentity& row : kStandardFilters)
    if (row.length == codeLength && row.crc == codeCrc) return row.number;
  return kStandardNone;
}

void runStandardFilter(uint32_t number, uint8_t* memory, const uint32_t* registers) {
  switch (number) {
  case kStandardX86Call: x86CallFilter(memory, registers, false); break;
  case kStandardX86CallJump: x86CallFilter(memory, registers, true); break;
  case kStandardIa64Branch: ia64BranchFilter(memory, registers); break;
  case kStandardRgbImage: rgbImageFilter(memory, registers); break;
  case kStandardAudio: audioFilter(memory, registers); break;
  case kStandardDelta: deltaFilter(memory, registers); break;
  case kStandardTextCase: textCaseFilter(memory, registers); break;
  default: break;
  }
}

// ===========================================================================
// Executable code: call and jump operands, IA-64 branch bundles
// ===========================================================================

// Why the scan is fast: most bytes of code are not call or jump opcodes, so
// the search for the next one tests a machine word of bytes at a time. With
// the opcode bits to compare (0xE8, or 0xE8 and 0xE9 alike with the low bit
// masked off) XORed away, a matching byte is a zero byte, and the lowest
// zero byte of a word is exactly the lowest set bit of (x - 0x01..01) & ~x &
// 0x80..80 (a borrow only ever marks bytes above a real zero). A word may
// reach up to 3 bytes past the block, still inside the machine's memory.
namespace {

// The position of the first call (or jump) opcode in [p, end), else end.
uint32_t nextCallOpcode(const uint8_t* memory, uint32_t p, uint32_t end, bool jumpsToo) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  typedef uintptr_t Word;
  const Word ones = (Word)-1 / 0xFF, highs = ones * 0x80;
  const Word keep = jumpsToo ? ones * 0xFE : ones * 0xFF, opcode = ones * 0xE8;
  for (; p < end; p += sizeof(Word)) {
    Word w;
    __builtin_memcpy(&w, memory + p, sizeof w);
    Word x = (w & keep) ^ opcode;
    Word zero = (x - ones) & ~x & highs;
    if (zero != 0) {
      uint32_t bit = sizeof(Word) == 8 ? (uint32_t)__builtin_ctzll((unsigned long long)zero)
                                       : (uint32_t)__builtin_ctz((unsigned)zero);
      p += bit >> 3;
      return p < end ? p : end;
    }
  }
  return end;
#else
  for (; p < end; p++)
    if (memory[p] == 0xE8 || (jumpsToo && memory[p] == 0xE9)) return p;
  return end;
#endif
}

} // namespace

void x86CallFilter(uint8_t* memory, const uint32_t* registers, bool jumpsToo) {
  uint32_t length = registers[4];
  if (length < 4 || length >= kVmWorkSize) return;
  // The operand after an opcode at p is converted with offset R6 + p + 1
  // (the file position just past the opcode); opcodes within the last four
  // bytes are not converted.
  const uint32_t end = length - 4;
  for (uint32_t p = nextCallOpcode(memory, 0, end, jumpsToo); p < end;
       p = nextCallOpcode(memory, p, end, jumpsToo)) {
    p++;
    uint32_t offset = registers[6] + p;
    int32_t a = (int32_t)vmLoad32(memory + p);
    if (a < 0) {
      if ((int32_t)((uint32_t)a + offset) >= 0) vmStore32(memory + p, (uint32_t)a + 0x1000000u);
    } else if (a < 0x1000000) {
      vmStore32(memory + p, (uint32_t)a - offset);
    }
    p += 4;
  }
}

void ia64BranchFilter(uint8_t* memory, const uint32_t* registers) {
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  uint32_t length = registers[4];
  if (length < 21 || length >= kVmWorkSize) return;
  uint32_t offset = registers[6] >> 4;
  for (uint32_t start = 0; start < length - 21; start += 16, offset++) {
    uint8_t* bundle = memory + start;
    uint32_t t = bundle[0] & 0x1F;
    if (t < 16) continue;
    uint32_t mask = kSlotMasks[t - 16];
    for (uint32_t slot = 0; slot < 3; slot++) {
      if ((mask & (1u << slot)) == 0) continue;
      uint32_t b = 18 + 41 * slot;
      if (getField(bundle, b + 24, 4) == 5)
        setField(bundle, b, 20, (getField(bundle, b, 20) - offset) & 0xFFFFF);
    }
  }
}

// ===========================================================================
// Data: byte deltas, images, audio, text
// ===========================================================================

void deltaFilter(uint8_t* memory, const uint32_t* registers) {
  uint32_t length = registers[4];
  vmStore32(memory + kVmGlobalAddress + kGlobalResultAddress, length);
  if (length >= kOutputFilterLimit) return;
  uint64_t channels = registers[0];
  uint32_t src = 0;
  for (uint64_t k = 0; k < channels && k < length; k++) {
    uint8_t v = 0;
    for (uint64_t q = length + k; q < 2 * (uint64_t)length; q += channels) {
      v = (uint8_t)(v - memory[src++]);
      memory[q] = v;
    }
  }
}

void rgbImageFilter(uint8_t* memory, const uint32_t* registers) {
  uint32_t length = registers[4];
  vmStore32(memory + kVmGlobalAddress + kGlobalResultAddress, length);
  int32_t redPos = (int32_t)registers[1];
  if (length >= kOutputFilterLimit || redPos < 0) return;
  uint32_t width = registers[0];
  uint8_t* d = memory + length;
  uint32_t src = 0;
  for (uint32_t k = 0; k < 3; k++) {
    uint8_t v = 0;
    for (uint32_t i = k; i < length; i += 3) {
      int32_t prediction = v;
      if (i >= width) {
        int32_t upper = d[i - width + 3];
        int32_t upperLeft = d[i - width];
        int32_t predicted = v + upper - upperLeft;
        uint32_t pa = absDiff(predicted - v);
        uint32_t pb = absDiff(predicted - upper);
        uint32_t pc = absDiff(predicted - upperLeft);
        if (pa <= pb && pa <= pc)
          prediction = v;
        else if (pb <= pc)
          prediction = upper;
        else
          prediction = upperLeft;
      }
      v = (uint8_t)(prediction - memory[src++]);
      d[i] = v;
    }
  }
  for (int64_t i = redPos; i < (int64_t)length - 2; i += 3) {
    d[i] = (uint8_t)(d[i] + d[i + 1]);
    d[i + 2] = (uint8_t)(d[i + 2] + d[i + 1]);
  }
}

void audioFilter(uint8_t* memory, const uint32_t* registers) {
  uint32_t length = registers[4];
  vmStore32(memory + kVmGlobalAddress + kGlobalResultAddress, length);
  if (length >= kOutputFilterLimit) return;
  uint64_t channels = registers[0];
  uint8_t* out = memory + length;
  uint32_t src = 0;
  for (uint64_t k = 0; k < channels && k < length; k++) {
    uint32_t prev = 0; // previous output value (a 32-bit difference)
    int32_t lastDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t sums[7] = {0, 0, 0, 0, 0, 0, 0};
    uint32_t n = 0;
    for (uint64_t i = k; i < length; i += channels, n++) {
      d3 = d2;
      d2 = lastDelta - d1;
      d1 = lastDelta;
      uint32_t predicted =
          ((8 * prev + (uint32_t)(k1 * d1) + (uint32_t)(k2 * d2) + (uint32_t)(k3 * d3)) >> 3) & 0xFF;
      uint32_t x = memory[src++];
      uint32_t r = predicted - x;
      out[i] = (uint8_t)r;
      lastDelta = (int8_t)(uint8_t)(r - prev);
      prev = r;

      int32_t y = (int32_t)(int8_t)(uint8_t)x * 8;
      sums[0] += absDiff(y);
      sums[1] += absDiff(y - d1);
      sums[2] += absDiff(y + d1);
      sums[3] += absDiff(y - d2);
      sums[4] += absDiff(y + d2);
      sums[5] += absDiff(y - d3);
      sums[6] += absDiff(y + d3);
      if ((n & 31) == 0) {
        uint32_t best = 0;
        for (uint32_t j = 1; j < 7; j++)
          if (sums[j] < sums[best]) best = j;
        for (uint32_t j = 0; j < 7; j++) sums[j] = 0;
        switch (best) {
        case 1: if (k1 >= -16) k1--; break;
        case 2: if (k1 < 16) k1++; break;
        case 3: if (k2 >= -16) k2--; break;
        case 4: if (k2 < 16) k2++; break;
        case 5: if (k3 >= -16) k3--; break;
        case 6: if (k3 < 16) k3++; break;
        default: break;
        }
      }
    }
  }
}

void textCaseFilter(uint8_t* memory, const uint32_t* registers) {
  uint32_t length = registers[4];
  if (length >= kOutputFilterLimit) return;
  uint32_t src = 0, dst = length;
  while (src < length) {
    uint8_t b = memory[src++];
    if (b == 2) {
      uint8_t next = memory[src++];
      b = next == 2 ? 2 : (uint8_t)(next - 32);
    }
    memory[dst++] = b;
  }
  vmStore32(memory + kVmGlobalAddress + kGlobalBlockLength, dst - length);
  vmStore32(memory + kVmGlobalAddress + kGlobalResultAddress, length);
}
