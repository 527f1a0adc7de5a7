// FilterFormat: the filters of the compressed stream as the decoder
// (unpack/) and the encoder (writer/lz/) both see them - the flags of a
// filter record, the filter machine's memory map and instruction set, and
// the identities of the standard filters, which a decoder recognises by the
// length and CRC-32 of their program code and runs as native code.
//
// Plain constants and tables only, so that the module (no run-time library)
// and the writer include the same file.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ===========================================================================
// Filter records
// ===========================================================================
// The flags byte that begins a record (main-code symbol 257 of an LZ block,
// escape command 3 of a PPM block).
enum : uint32_t {
  kFlagProgramNumber = 0x80, // a program number follows
  kFlagStartPlus258 = 0x40,  // add 258 to the block start
  kFlagBlockLength = 0x20,   // a block length follows
  kFlagRegisters = 0x10,     // initial register values follow
  kFlagUserData = 0x08,      // user data for the global area follows
  kFlagLengthCode = 0x07,    // body length code
};

// ===========================================================================
// Machine memory
// ===========================================================================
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

// ===========================================================================
// Instructions
// ===========================================================================
// Opcodes of parsed instructions; 40 exists only in parsed programs.
enum : uint8_t {
  kOpMov, kOpCmp, kOpAdd, kOpSub, kOpJz, kOpJnz, kOpInc, kOpDec, kOpJmp, kOpXor,
  kOpAnd, kOpOr, kOpTest, kOpJs, kOpJns, kOpJb, kOpJbe, kOpJa, kOpJae, kOpPush,
  kOpPop, kOpCall, kOpRet, kOpNot, kOpShl, kOpShr, kOpSar, kOpNeg, kOpPusha, kOpPopa,
  kOpPushf, kOpPopf, kOpMovzx, kOpMovsx, kOpXchg, kOpMul, kOpDiv, kOpAdc, kOpSbb, kOpPrint,
  kOpStandard,
  kOpcodeCount = 40 // opcodes that can be coded
};

// What the code of each opcode carries, and what it does with the flags.
enum : uint8_t {
  kOpAttrOperandCount = 0x03, // number of operands
  kOpAttrByteMode = 0x04,     // byte mode may be coded
  kOpAttrJump = 0x08,
  kOpAttrCallReturn = 0x10,
  kOpAttrReadsFlags = 0x20,
  kOpAttrSetsFlags = 0x40,
};

constexpr uint8_t kOpcodeAttributes[kOpcodeCount] = {
    0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45, 0x09, 0x46, // mov..xor
    0x46, 0x46, 0x46, 0x29, 0x29, 0x29, 0x29, 0x29, 0x29, 0x01, // and..push
    0x01, 0x11, 0x10, 0x05, 0x46, 0x46, 0x46, 0x45, 0x00, 0x00, // pop..popa
    0x20, 0x40, 0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00, // pushf..print
};

// ===========================================================================
// Standard filters
// ===========================================================================
// Filter numbers as carried by the `standard` instruction (opcode 40).
enum : uint32_t {
  kStandardNone = 0,
  kStandardX86Call = 1,
  kStandardX86CallJump = 2,
  kStandardIa64Branch = 3,
  kStandardRgbImage = 4,
  kStandardAudio = 5,
  kStandardDelta = 6,
  kStandardTextCase = 7,
};

struct StandardFilterIdentity {
  uint32_t length; // code length in bytes
  uint32_t crc;    // CRC-32 of the code, complemented
  uint32_t number; // filter number of the `standard` instruction
};

// In the order in which a decoder matches them.
constexpr StandardFilterIdentity kStandardFilters[] = {
    {53, 0xAD576887u, kStandardX86Call},     {57, 0x3CD7E57Eu, kStandardX86CallJump},
    {120, 0x3769893Fu, kStandardIa64Branch}, {29, 0x0E06077Du, kStandardDelta},
    {149, 0x1C2C5DC8u, kStandardRgbImage},   {216, 0xBC85E701u, kStandardAudio},
    {40, 0x46B9C560u, kStandardTextCase},
};

// Block bounds of the standard filters: the in-place filters (x86Call,
// x86CallJump, ia64Branch) leave a block of kVmWorkSize bytes or more alone;
// the others need room for input and output below the global area.
enum : uint32_t { kOutputFilterLimit = 0x1E000 };
