// Test support for the filter machine: a tiny assembler that writes program
// code in the machine's format (check byte, optional static data, bit-coded
// instructions), and a maker of code bytes that carry a given length and
// CRC-32 so that they are recognised as a standard filter.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/unit/LzBitWriter.h"

namespace vm {

enum Op : uint32_t {
  Mov, Cmp, Add, Sub, Jz, Jnz, Inc, Dec, Jmp, Xor, And, Or, Test, Js, Jns, Jb, Jbe, Ja, Jae, Push,
  Pop, Call, Ret, Not, Shl, Shr, Sar, Neg, Pusha, Popa, Pushf, Popf, Movzx, Movsx, Xchg, Mul, Div,
  Adc, Sbb, Print
};

// Operand count and whether a byte-mode bit is coded, per opcode.
inline uint32_t operandCount(uint32_t op) {
  static const uint8_t counts[40] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,
                                     1, 1, 0, 1, 2, 2, 2, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0};
  return counts[op];
}
inline bool hasByteModeBit(uint32_t op) {
  switch (op) {
  case Mov: case Cmp: case Add: case Sub: case Inc: case Dec: case Xor: case And: case Or:
  case Test: case Not: case Shl: case Shr: case Sar: case Neg: case Xchg: case Mul: case Div:
  case Adc: case Sbb:
    return true;
  default:
    return false;
  }
}

struct Operand {
  enum Kind { Register, Immediate, Memory, MemoryDisp, Absolute } kind;
  uint32_t reg;
  uint32_t value;
};
inline Operand R(uint32_t r) { return {Operand::Register, r, 0}; }
inline Operand imm(uint32_t v) { return {Operand::Immediate, 0, v}; }
inline Operand mem(uint32_t r) { return {Operand::Memory, r, 0}; }
inline Operand mem(uint32_t r, uint32_t disp) { return {Operand::MemoryDisp, r, disp}; }
inline Operand absolute(uint32_t address) { return {Operand::Absolute, 0, address}; }

class Assembler {
public:
  // Static data (before any instruction).
  Assembler& data(const ByteVec& bytes) {
    staticBytes = bytes;
    return *this;
  }
  // An instruction with its operands; `byteMode` only where the opcode codes it.
  Assembler& op(uint32_t opcode, std::vector<Operand> operands = {}, bool byteMode = false) {
    if (opcode < 8) {
      code.put(0, 1);
      code.put(opcode, 3);
    } else {
      code.put(opcode + 24, 6);
    }
    if (hasByteModeBit(opcode)) code.put(byteMode ? 1 : 0, 1);
    for (const Operand& o : operands) operand(o, byteMode);
    instructions++;
    return *this;
  }
  Assembler& b(uint32_t opcode, std::vector<Operand> operands) { return op(opcode, operands, true); }
  // A jump or call to the absolute instruction index `target`.
  Assembler& jump(uint32_t opcode, uint32_t target) { return op(opcode, {imm(target + 256)}); }
  // A jump or call whose target is coded as the raw value `v` (relative forms).
  Assembler& jumpCoded(uint32_t opcode, uint32_t v) { return op(opcode, {imm(v)}); }

  // The program code: check byte, static data flag (and data), instructions.
  ByteVec bytes() const {
    LzBitWriter all;
    all.put(0, 8);
    if (staticBytes.empty()) {
      all.put(0, 1);
    } else {
      all.put(1, 1);
      all.putVmNumber((uint32_t)staticBytes.size() - 1);
      all.putBytes(staticBytes);
    }
    ByteVec body = code.finish();
    // Copy the instruction bits (code.bits() of them) after the header bits.
    for (uint64_t i = 0; i < code.bits(); i++) all.put((body[i / 8] >> (7 - i % 8)) & 1, 1);
    ByteVec out = all.finish();
    uint8_t check = 0;
    for (size_t i = 1; i < out.size(); i++) check ^= out[i];
    out[0] = check;
    return out;
  }
  uint32_t count() const { return instructions; }

private:
  void operand(const Operand& o, bool byteMode) {
    switch (o.kind) {
    case Operand::Register: code.put(1, 1); code.put(o.reg, 3); break;
    case Operand::Immediate:
      code.put(0, 2);
      if (byteMode)
        code.put(o.value & 0xFF, 8);
      else
        code.putVmNumber(o.value);
      break;
    case Operand::Memory: code.put(2, 3); code.put(o.reg, 3); break;
    case Operand::MemoryDisp: code.put(6, 4); code.put(o.reg, 3); code.putVmNumber(o.value); break;
    case Operand::Absolute: code.put(7, 4); code.putVmNumber(o.value); break;
    }
  }

  LzBitWriter code;
  ByteVec staticBytes;
  uint32_t instructions = 0;
};

// ===========================================================================
// Code bytes with a chosen CRC-32
// ===========================================================================

inline const uint32_t* crcTable() {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  return table;
}

inline uint32_t crcOf(const ByteVec& data) {
  const uint32_t* t = crcTable();
  uint32_t r = 0xFFFFFFFFu;
  for (uint8_t b : data) r = t[(r ^ b) & 0xFF] ^ (r >> 8);
  return ~r;
}

// `length` bytes whose first byte is the XOR of the others and whose CRC-32
// is `crc`: the last four bytes are solved for the CRC (the register after
// four bytes depends only on the four table indexes they select), and the
// first two bytes are varied until the check byte fits as well.
inline ByteVec codeWithCrc(uint32_t length, uint32_t crc) {
  const uint32_t* t = crcTable();
  uint8_t byTop[256];
  for (uint32_t i = 0; i < 256; i++) byTop[t[i] >> 24] = (uint8_t)i;
  uint8_t index[4];
  uint32_t want = ~crc;
  for (int k = 3; k >= 0; k--) {
    index[k] = byTop[want >> 24];
    want = (want ^ t[index[k]]) << 8;
  }
  ByteVec code(length);
  for (uint32_t i = 2; i < length - 4; i++) code[i] = (uint8_t)(i * 37 + 11);
  for (uint32_t b1 = 0; b1 < 256; b1++) {
    for (uint32_t b0 = 0; b0 < 256; b0++) {
      code[0] = (uint8_t)b0;
      code[1] = (uint8_t)b1;
      uint32_t r = 0xFFFFFFFFu;
      for (uint32_t i = 0; i < length - 4; i++) r = t[(r ^ code[i]) & 0xFF] ^ (r >> 8);
      for (uint32_t k = 0; k < 4; k++) {
        code[length - 4 + k] = (uint8_t)((r ^ index[k]) & 0xFF);
        r = t[index[k]] ^ (r >> 8);
      }
      uint8_t x = 0;
      for (uint32_t i = 1; i < length; i++) x ^= code[i];
      if (x == code[0]) return code;
    }
  }
  return ByteVec();
}

} // namespace vm
