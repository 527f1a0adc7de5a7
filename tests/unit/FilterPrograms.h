// Test support: small filter programs for the machine, assembled with
// VmAssembler, shared by the filter and machine tests.
#pragma once

#include "tests/unit/VmAssembler.h"

namespace programs {

using namespace vm;

// XORs every byte of the block (R4 bytes at address 0) with `key`, in place.
inline ByteVec xorBlock(uint8_t key = 0x5A) {
  Assembler a;
  a.op(Mov, {R(0), imm(0)});
  a.op(Cmp, {R(0), R(4)});
  a.jump(Jae, 6);
  a.b(Xor, {mem(0), imm(key)});
  a.op(Inc, {R(0)});
  a.jump(Jmp, 1);
  a.op(Ret);
  return a.bytes();
}

// Adds `k` to every byte of the block, in place.
inline ByteVec addToBlock(uint8_t k) {
  Assembler a;
  a.op(Mov, {R(0), imm(0)});
  a.op(Cmp, {R(0), R(4)});
  a.jump(Jae, 6);
  a.b(Add, {mem(0), imm(k)});
  a.op(Inc, {R(0)});
  a.jump(Jmp, 1);
  a.op(Ret);
  return a.bytes();
}

// The first half of the block, copied behind the block: result address =
// length, result length = length / 2.
inline ByteVec firstHalf() {
  Assembler a;
  a.op(Mov, {R(1), R(4)});             // 0
  a.op(Shr, {R(1), imm(1)});           // 1
  a.op(Mov, {mem(3, 0x1C), R(1)});     // 2: result length
  a.op(Mov, {mem(3, 0x20), R(4)});     // 3: result address
  a.op(Mov, {R(0), imm(0)});           // 4
  a.op(Cmp, {R(0), R(1)});             // 5
  a.jump(Jae, 12);                     // 6
  a.op(Mov, {R(2), R(4)});             // 7
  a.op(Add, {R(2), R(0)});             // 8
  a.b(Mov, {mem(2), mem(0)});          // 9
  a.op(Inc, {R(0)});                   // 10
  a.jump(Jmp, 5);                      // 11
  a.op(Ret);                           // 12
  return a.bytes();
}

// A result whose address plus length reaches the end of memory.
inline ByteVec outOfRangeResult() {
  Assembler a;
  a.op(Mov, {mem(3, 0x20), imm(0x3FF00)});
  a.op(Mov, {mem(3, 0x1C), imm(0x100)});
  a.op(Ret);
  return a.bytes();
}

// Counts its runs in the global area beyond the fixed part (keeping 4
// bytes there) and stores the count in the block's first byte.
inline ByteVec runCounter() {
  Assembler a;
  a.op(Mov, {R(0), mem(3, 0x40)});
  a.op(Inc, {R(0)});
  a.op(Mov, {mem(3, 0x40), R(0)});
  a.op(Mov, {mem(3, 0x30), imm(4)});
  a.b(Mov, {absolute(0), R(0)});
  a.op(Ret);
  return a.bytes();
}

// Stores R6 and the global area's written count (low, high) in the block's
// first 12 bytes.
inline ByteVec writtenCount() {
  Assembler a;
  a.op(Mov, {absolute(0), R(6)});
  a.op(Mov, {absolute(4), mem(3, 0x24)});
  a.op(Mov, {absolute(8), mem(3, 0x28)});
  a.op(Ret);
  return a.bytes();
}

// Counts R0 down from `n` to 0 and returns: 2n + 2 instructions that leave
// the block as it is.
inline ByteVec countdown(uint32_t n) {
  Assembler a;
  a.op(Mov, {R(0), imm(n)}); // 0
  a.op(Dec, {R(0)});         // 1
  a.jump(Jnz, 1);            // 2
  a.op(Ret);                 // 3
  return a.bytes();
}

// `count` returns in a row: six bits each, the most instructions code of
// its size can hold.
inline ByteVec returns(uint32_t count) {
  Assembler a;
  for (uint32_t i = 0; i < count; i++) a.op(Ret);
  return a.bytes();
}

} // namespace programs
