// The code of the standard filter programs, and how it was made.
//
// A reader recognises a standard filter by two facts about the program code
// it receives: its length and its CRC-32 (kStandardFilters in
// format/FilterFormat.h). Besides,
// every program's first byte must be the XOR of all its other bytes. Any
// bytes with these properties select the built-in filter; ours are made as
// follows, so that they also mean something to the filter machine:
//
//   x86Call, x86CallJump: genuine programs. The instructions below, assembled
//   into the machine's bit format, perform the filter exactly (the size
//   bounds included) when interpreted. They fit into fewer bytes than the
//   required length; the rest is a tail after the final `ret`, which is
//   never executed: filler bytes, then four bytes solved so that the CRC-32
//   of the whole code is the required one (the CRC register after four more
//   bytes can be steered to any value, one table index per byte, worked
//   backwards from the target). The first filler byte and then the check
//   byte are varied until the check byte equals the XOR of the others.
//
//   delta: a program that performs the delta filter does not fit into 29
//   bytes (it needs about 35), so the code is constructed: a program that
//   returns at once (its block passes unchanged through a machine that does
//   not know it), filler, and the same CRC tail and check byte.
//
// buildStandardFilterCode() repeats these steps; the unit tests compare its
// output with the bytes stored here, check length, CRC and check byte, and
// run the genuine programs' working part on the machine against the
// built-in filters.
#include "writer/lz/StandardFilterCode.h"

#include "crypt/Crc32.h"
#include "format/FilterFormat.h"
#include "writer/lz/BitWriter.h"

namespace zop {
namespace lz {

namespace {

// ===========================================================================
// A small assembler for the filter machine
// ===========================================================================
bool hasModeBit(uint32_t op) { return (kOpcodeAttributes[op] & kOpAttrByteMode) != 0; }
bool isJump(uint32_t op) { return (kOpcodeAttributes[op] & kOpAttrJump) != 0; }

struct Operand {
  enum Kind { kNone, kReg, kImm, kMem, kMemDisp, kLabel } kind;
  uint32_t reg;
  uint32_t value; // immediate, displacement or label index
};
Operand R(uint32_t r) { return {Operand::kReg, r, 0}; }
Operand imm(uint32_t v) { return {Operand::kImm, 0, v}; }
Operand mem(uint32_t r) { return {Operand::kMem, r, 0}; }
Operand mem(uint32_t r, uint32_t d) { return {Operand::kMemDisp, r, d}; }
Operand label(uint32_t instruction) { return {Operand::kLabel, 0, instruction}; }
const Operand none{Operand::kNone, 0, 0};

struct Instruction {
  uint32_t op;
  bool byteMode;
  Operand a, b;
};

// A jump target as the coded value: the relative forms where they reach
// (targets 0..7 ahead, 8..1 back, 8..127 ahead, 9..128 back), else absolute.
uint32_t jumpValue(uint32_t at, uint32_t target) {
  int32_t delta = (int32_t)target - (int32_t)at;
  if (delta >= 0 && delta <= 7) return (uint32_t)delta;
  if (delta >= -8 && delta <= -1) return (uint32_t)(delta + 16);
  if (delta >= 8 && delta <= 127) return (uint32_t)(delta + 8);
  if (delta >= -128 && delta <= -9) return (uint32_t)(delta + 264);
  return target + 256;
}

void putOperand(BitWriter& w, const Operand& o, bool byteMode, uint32_t at) {
  switch (o.kind) {
  case Operand::kReg: w.put(1, 1); w.put(o.reg, 3); break;
  case Operand::kImm:
    w.put(0, 2);
    if (byteMode)
      w.put(o.value & 0xFF, 8);
    else
      putFilterNumber(w, o.value);
    break;
  case Operand::kLabel: w.put(0, 2); putFilterNumber(w, jumpValue(at, o.value)); break;
  case Operand::kMem: w.put(2, 3); w.put(o.reg, 3); break;
  case Operand::kMemDisp: w.put(6, 4); w.put(o.reg, 3); putFilterNumber(w, o.value); break;
  case Operand::kNone: break;
  }
}

// Bits of the program: check byte (0 for now), no static data, the
// instructions.
void assemble(const std::vector<Instruction>& program, BitWriter& w) {
  w.put(0, 8);
  w.put(0, 1);
  for (uint32_t i = 0; i < program.size(); i++) {
    const Instruction& in = program[i];
    if (in.op < 8) {
      w.put(0, 1);
      w.put(in.op, 3);
    } else {
      w.put(in.op + 24, 6);
    }
    if (hasModeBit(in.op)) w.put(in.byteMode ? 1 : 0, 1);
    if (isJump(in.op)) {
      putOperand(w, in.a, false, i);
      continue;
    }
    putOperand(w, in.a, in.byteMode, i);
    putOperand(w, in.b, in.byteMode, i);
  }
}

Instruction op(uint32_t code, Operand a = none, Operand b = none) { return {code, false, a, b}; }
Instruction opb(uint32_t code, Operand a, Operand b) { return {code, true, a, b}; }

// ===========================================================================
// The programs
// ===========================================================================
// x86Call / x86CallJump. Registers on entry: R3 = 0x3C000 (the global
// area), R4 = block length, R6 = file position of the block.
std::vector<Instruction> x86Program(bool jumpsToo) {
  // Instruction indexes of the labels.
  const uint32_t loop = 5, neg = jumpsToo ? 19 : 18, next = neg + 3, end = next + 2;
  std::vector<Instruction> p = {
      op(kOpSub, R(4), imm(4)),       //  0  R4 = length - 4, the loop bound
      op(kOpSub, R(3), imm(4)),       //  1  R3 = 0x3BFFC
      op(kOpCmp, R(4), R(3)),         //  2
      op(kOpJae, label(end)),         //  3  length < 4 or >= 0x3C000: nothing to do
      op(kOpSub, R(0), R(0)),         //  4  p = 0
      op(kOpCmp, R(0), R(4)),         //  5  loop: while p < length - 4
      op(kOpJae, label(end)),         //  6
      opb(kOpMov, R(2), mem(0)),      //  7  the byte at p
      op(kOpInc, R(0)),               //  8  p + 1: the operand
  };
  if (jumpsToo) {
    p.push_back(opb(kOpSub, R(2), imm(0xE8))); //  9  E8 -> 0, E9 -> 1
    p.push_back(opb(kOpShr, R(2), imm(1)));    // 10  zero for both
  } else {
    p.push_back(opb(kOpCmp, R(2), imm(0xE8))); //  9
  }
  std::vector<Instruction> rest = {
      op(kOpJnz, label(loop)),         // not a call (or jump)
      op(kOpMov, R(5), R(6)),          //
      op(kOpAdd, R(5), R(0)),          // R5 = file offset of the operand
      opb(kOpAdd, mem(0, 3), imm(0)),  // flags of the operand's top byte
      op(kOpJs, label(neg)),           // negative
      op(kOpJnz, label(next)),         // 0x1000000 or more: left alone
      op(kOpSub, mem(0), R(5)),        // below 0x1000000: minus the offset
      op(kOpJmp, label(next)),         //
      op(kOpAdd, R(5), mem(0)),        // neg: operand + offset
      op(kOpJs, label(next)),          // still negative: left alone
      opb(kOpAdd, mem(0, 3), imm(1)),  // else plus 0x1000000
      op(kOpAdd, R(0), imm(4)),        // next: skip the operand
      op(kOpJmp, label(loop)),         //
      op(kOpRet),                      // end
  };
  p.insert(p.end(), rest.begin(), rest.end());
  return p;
}

// A program that returns at once.
std::vector<Instruction> returnProgram() { return {op(kOpRet)}; }

struct Target {
  uint32_t length;
  uint32_t crc;
  bool genuine;
};
Target targetOf(FilterKind kind) {
  uint32_t number = kind == FilterKind::kX86Call       ? kStandardX86Call
                    : kind == FilterKind::kX86CallJump ? kStandardX86CallJump
                                                       : kStandardDelta;
  for (const StandardFilterIdentity& row : kStandardFilters)
    if (row.number == number) return {row.length, row.crc, number != kStandardDelta};
  return {0, 0, false};
}

std::vector<uint8_t> programBytes(FilterKind kind) {
  BitWriter w;
  switch (kind) {
  case FilterKind::kX86Call: assemble(x86Program(false), w); break;
  case FilterKind::kX86CallJump: assemble(x86Program(true), w); break;
  case FilterKind::kDelta: assemble(returnProgram(), w); break;
  }
  w.alignToByte();
  std::vector<uint8_t> bytes;
  w.takeBytes(bytes);
  return bytes;
}

void fixCheckByte(std::vector<uint8_t>& code) {
  uint8_t x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
}

// Fills the code up to `length` bytes: filler, then the 4 bytes that give the
// CRC-32 `crc`; varies the first filler byte and the check byte until the
// check byte is the XOR of the rest. Empty if the program does not fit.
std::vector<uint8_t> withCrcTail(std::vector<uint8_t> code, uint32_t length, uint32_t crc) {
  if (code.size() + 5 > length) return {};
  const size_t body = code.size();
  code.resize(length, 0);
  // The CRC register's top byte after a byte step is the top byte of the
  // table entry it selects, so the table index of each tail byte follows
  // from the target, last byte first.
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  uint8_t indexOfTop[256];
  for (uint32_t i = 0; i < 256; i++) indexOfTop[table[i] >> 24] = (uint8_t)i;
  uint8_t index[4];
  uint32_t want = ~crc;
  for (int k = 3; k >= 0; k--) {
    index[k] = indexOfTop[want >> 24];
    want = (want ^ table[index[k]]) << 8;
  }
  for (uint32_t filler = 0; filler < 256; filler++) {
    code[body] = (uint8_t)filler;
    for (uint32_t check = 0; check < 256; check++) {
      code[0] = (uint8_t)check;
      uint32_t r = crcExtend(0xFFFFFFFFu, code.data(), length - 4);
      for (uint32_t k = 0; k < 4; k++) {
        code[length - 4 + k] = (uint8_t)((r ^ index[k]) & 0xFF);
        r = table[index[k]] ^ (r >> 8);
      }
      uint8_t x = 0;
      for (size_t i = 1; i < length; i++) x ^= code[i];
      if (x == code[0]) return code;
    }
  }
  return {};
}

// ===========================================================================
// The stored code (made by buildStandardFilterCode)
// ===========================================================================
const uint8_t kX86CallCode[53] = {
    0x77, 0x1B, 0x01, 0x0D, 0x60, 0x82, 0xCB, 0xA8, 0x47, 0x0D, 0x10, 0x28,
    0xCA, 0x84, 0x64, 0x34, 0x83, 0x20, 0x74, 0x74, 0x28, 0x58, 0x37, 0x89,
    0xB0, 0x56, 0x01, 0x80, 0x12, 0x82, 0x28, 0x31, 0x90, 0xD8, 0x01, 0x09,
    0xA8, 0x4A, 0x04, 0x56, 0x01, 0x80, 0x24, 0x80, 0x48, 0x07, 0xDE, 0xE0,
    0x00, 0xF5, 0x24, 0xC5, 0xBE,
};
const uint8_t kX86CallJumpCode[57] = {
    0xE7, 0x1B, 0x01, 0x0D, 0x60, 0x82, 0xCB, 0xA8, 0x47, 0x4D, 0x10, 0x28,
    0xCA, 0x84, 0x68, 0x34, 0x83, 0x20, 0xF4, 0x74, 0x63, 0xA0, 0x05, 0x42,
    0x81, 0xBC, 0x4D, 0x82, 0xB0, 0x0C, 0x00, 0x94, 0x11, 0x41, 0x8C, 0x86,
    0xC0, 0x08, 0x4D, 0x42, 0x50, 0x22, 0xB0, 0x0C, 0x01, 0x24, 0x02, 0x40,
    0x3E, 0xD7, 0x00, 0x00, 0x00, 0x15, 0xA3, 0xC9, 0x8E,
};
const uint8_t kDeltaCode[29] = {
    0x22, 0x5C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xDA, 0xD5, 0x6C, 0x1D,
};

} // namespace

std::vector<uint8_t> buildStandardFilterCode(FilterKind kind) {
  Target t = targetOf(kind);
  return withCrcTail(programBytes(kind), t.length, t.crc);
}

std::vector<uint8_t> standardFilterProgram(FilterKind kind) {
  if (!targetOf(kind).genuine) return {};
  std::vector<uint8_t> code = programBytes(kind);
  fixCheckByte(code);
  return code;
}

bool standardFilterIsGenuine(FilterKind kind) { return targetOf(kind).genuine; }

const std::vector<uint8_t>& standardFilterCode(FilterKind kind) {
  static const std::vector<uint8_t> x86Call(kX86CallCode, kX86CallCode + sizeof(kX86CallCode));
  static const std::vector<uint8_t> x86CallJump(kX86CallJumpCode, kX86CallJumpCode + sizeof(kX86CallJumpCode));
  static const std::vector<uint8_t> delta(kDeltaCode, kDeltaCode + sizeof(kDeltaCode));
  switch (kind) {
  case FilterKind::kX86Call: return x86Call;
  case FilterKind::kX86CallJump: return x86CallJump;
  case FilterKind::kDelta: break;
  }
  return delta;
}

} // namespace lz
} // namespace zop
