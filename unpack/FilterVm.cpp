// FilterVm: parsing program code into instructions, and the interpreter.
//
// Why the interpreter is cheap enough: every program is parsed once into
// fixed-size instructions whose operands are already decoded, so a step is
// one switch on the opcode and two operand resolutions (a register, the
// instruction's own value cell, or a masked memory address). Jump targets are
// instruction indexes, checked only when a jump is taken; the budget is
// checked there too, since only jumps can make a run long. The standard
// filters, which carry nearly all the data in practice, do not come through
// here at all but run as native code.
#include "unpack/FilterVm.h"

#include "crypt/Crc32.h"
#include "platform/Memory.h"
#include "unpack/Filters.h"
#include "unpack/StandardFilters.h"
#include "unpack/VmMemory.h"

namespace {

// The blank every parsed instruction starts from. parseOperand leaves fields untouched that its
// operand form does not code, and the interpreter relies on their being zero: the displacement of
// a plain [Rr], and the value that is added to an absolute address.
FilterInstruction returnInstruction() {
  FilterInstruction ins;
  memFill(&ins, 0, sizeof(ins));
  ins.opcode = kOpRet;
  return ins;
}

// ===========================================================================
// Operand cells
// ===========================================================================

// A resolved operand: a 32-bit cell (register or the instruction's value
// cell) or a byte address in the machine's memory; exactly one is set.
struct Cell {
  uint32_t* word;
  uint8_t* mem;
};

inline uint32_t getValue(Cell c, bool byteMode) {
  // A register in byte mode means its low 8 bits, zero-extended.
  if (c.word != nullptr) return byteMode ? (*c.word & 0xFF) : *c.word;
  return byteMode ? c.mem[0] : vmLoad32(c.mem);
}

inline void setValue(Cell c, bool byteMode, uint32_t v) {
  // A byte write keeps the upper 24 bits of the cell: 0xAB into 0x12345678 gives 0x123456AB.
  if (c.word != nullptr)
    *c.word = byteMode ? ((*c.word & ~0xFFu) | (v & 0xFF)) : v;
  else if (byteMode)
    c.mem[0] = (uint8_t)v;
  else
    vmStore32(c.mem, v);
}

// zs: zero when r is 0, else the sign bit of r.
inline uint32_t zeroSign(uint32_t r) { return r == 0 ? kVmFlagZero : (r & kVmFlagSign); }

// Flags of cmp and sub.
inline uint32_t compareFlags(uint32_t a, uint32_t r) {
  // For r = a - b, r exceeds a exactly when the subtraction borrowed: 3 - 5 gives 0xFFFFFFFE,
  // which sets carry and sign.
  return r == 0 ? kVmFlagZero : ((a < r ? kVmFlagCarry : 0) | (r & kVmFlagSign));
}

} // namespace

// ===========================================================================
// Numbers
// ===========================================================================

uint32_t readVmNumber(BitReader& in) {
  // The top two bits of the peek choose one of four lengths. Each case consumes its own prefix, so
  // the caller must already have skipped the bits in front of the number.
  uint32_t v = in.peek16();
  switch (v & 0xC000) {
  case 0:
    in.skipBits(6);
    return (v >> 10) & 0xF;
  case 0x4000:
    // Four zero bits after the prefix mark a small negative number, -256 to -1, in the next 8
    // bits: a peek of 0x43F8 holds 0xFE and returns 0xFFFFFFFE, which is -2. The plain 8-bit form
    // loses nothing by this, since values below 16 fit the 6-bit form above.
    if ((v & 0x3C00) == 0) {
      in.skipBits(14);
      return 0xFFFFFF00u | ((v >> 2) & 0xFF);
    }
    in.skipBits(10);
    return (v >> 6) & 0xFF;
  case 0x8000:
    in.skipBits(2);
    return in.readBits(16);
  default: {
    in.skipBits(2);
    // Read in two halves because readBits takes at most 16 bits, and in separate statements
    // because C++ does not fix the order in which the two operands of | would be evaluated.
    uint32_t high = in.readBits(16);
    return high << 16 | in.readBits(16);
  }
  }
}

// ===========================================================================
// Memory
// ===========================================================================

FilterVm::FilterVm()
    : memory(nullptr), memoryAllocation(0), flags(0), instructionBudget(kVmInstructionBudget) {
  memFill(R, 0, sizeof(R));
}

FilterVm::~FilterVm() { memFreeKept(memory, memoryAllocation); }

void FilterVm::allocateMemory() {
  // Later calls keep the block and its contents, so whatever one program leaves in memory is still
  // there for the next unless it is overwritten. setMemory and executeProgram use the block
  // without a null check, so this must run before them.
  if (memory != nullptr) return;
  bool fresh = false;
  memory = static_cast<uint8_t*>(memAllocKept(kVmMemoryAlloc, &memoryAllocation, &fresh));
  if (memory == nullptr) failOutOfMemory();
  memFill(memory, 0, kVmMemoryAlloc);
}

void FilterVm::setMemory(uint32_t address, const uint8_t* data, uint32_t n) {
  // A start beyond the memory drops the whole copy, while a block that only runs over the end is
  // cut: 10 bytes written 4 bytes before the end store 4.
  if (address > kVmMemoryMask) return;
  uint32_t room = kVmMemorySize - address;
  memMove(memory + address, data, n < room ? n : room);
}

// ===========================================================================
// Parsing
// ===========================================================================

void FilterVm::parseOperand(FilterOperand& op, bool byteMode) {
  // Decodes one operand at the reader's position. The prefix bits are tested from the top, so each
  // branch may assume that the earlier patterns did not match.
  BitReader& in = codeReader;
  uint32_t bits = in.peek16();
  if (bits & 0x8000) { // 1 rrr: register
    op.kind = FilterOperand::kRegister;
    op.reg = (uint8_t)((bits >> 12) & 7);
    in.skipBits(4);
  } else if ((bits & 0xC000) == 0) { // 00: immediate
    op.kind = FilterOperand::kImmediate;
    if (byteMode) {
      // A byte immediate is 8 plain bits behind the 2-bit prefix, not a variable-length number,
      // which is why the caller must know the byte mode before it parses operands.
      op.value = (bits >> 6) & 0xFF;
      in.skipBits(10);
    } else {
      in.skipBits(2);
      op.value = readVmNumber(in);
    }
  } else if ((bits & 0x2000) == 0) { // 010 rrr: [Rr]
    op.kind = FilterOperand::kMemory;
    op.reg = (uint8_t)((bits >> 10) & 7);
    in.skipBits(6);
  } else if ((bits & 0x1000) == 0) { // 0110 rrr: [Rr + displacement]
    op.kind = FilterOperand::kMemory;
    op.reg = (uint8_t)((bits >> 9) & 7);
    in.skipBits(7);
    op.displacement = readVmNumber(in);
  } else { // 0111: absolute address
    op.kind = FilterOperand::kAbsolute;
    in.skipBits(4);
    // The address goes into displacement and value stays zero; the interpreter adds the two.
    op.displacement = readVmNumber(in);
  }
}

// Turns code bytes into instructions and static data. Each path ends by pushing a return, so the
// list is never empty afterwards and executeProgram can overwrite its first entry.
void FilterVm::parseProgram(const uint8_t* code, uint32_t length, FilterProgram& program) {
  program.instructions.clear();
  program.staticData.clear();

  uint8_t check = 0;
  for (uint32_t i = 1; i < length; i++) check ^= code[i];
  // The first byte must equal the XOR of all the others. Empty or damaged code becomes a lone
  // return, a program that does nothing. The length is tested first so that code[0] is not read
  // from empty input.
  if (length == 0 || check != code[0]) {
    program.instructions.push(returnInstruction());
    return;
  }

  // Starting from all ones and inverting the result gives the usual CRC-32; together with the
  // length it identifies a standard filter.
  uint32_t standard = findStandardFilter(length, ~crcExtend(0xFFFFFFFFu, code, length));
  if (standard != kStandardNone) {
    // A standard filter becomes two instructions: one that carries the filter's number as an
    // immediate for the native routine, and a return.
    FilterInstruction ins = returnInstruction();
    ins.opcode = kOpStandard;
    ins.first.kind = FilterOperand::kImmediate;
    ins.first.value = standard;
    program.instructions.push(ins);
    program.instructions.push(returnInstruction());
    return;
  }

  BitReader& in = codeReader;
  in.reset();
  in.fill(code, length);
  int32_t end = length < (uint32_t)BitReader::kDataSize ? (int32_t)length : BitReader::kDataSize;

  in.skipBits(8);
  if (in.readBits(1)) {
    // Counted in 64 bits because a coded 0xFFFFFFFF plus one would wrap to 0 in 32. The loop also
    // stops at the end of the code, so a huge count cannot run on.
    uint64_t count = (uint64_t)readVmNumber(in) + 1;
    for (uint64_t i = 0; i < count && in.bytePos < end; i++)
      program.staticData.push((uint8_t)in.readByte());
  }

  // The test is on whole bytes, so an instruction may begin in the last byte and run past it. One
  // instruction takes at most 89 bits (6 opcode, 1 mode, two operands of up to 41), which keeps
  // the overrun well inside the 64 slack bytes.
  while (in.bytePos < end) {
    FilterInstruction ins = returnInstruction();
    uint32_t bits = in.peek16();
    if (bits & 0x8000) {
      // Short codes have a clear top bit and give opcodes 0 to 7 in 4 bits. Long codes have it
      // set, so their 6 bits read 32 to 63 and map to 8 to 39: 100000 is 32 - 24 = 8.
      ins.opcode = (uint8_t)((bits >> 10) - 24);
      in.skipBits(6);
    } else {
      ins.opcode = (uint8_t)(bits >> 12);
      in.skipBits(4);
    }
    uint8_t attributes = kOpcodeAttributes[ins.opcode];
    ins.byteMode = (attributes & kOpAttrByteMode) ? in.readBits(1) != 0 : false;
    uint32_t operands = attributes & kOpAttrOperandCount;
    if (operands >= 1) parseOperand(ins.first, ins.byteMode);
    if (operands == 2) parseOperand(ins.second, ins.byteMode);

    // Jump and call targets are coded relative to the instruction's index.
    if (operands == 1 && ins.first.kind == FilterOperand::kImmediate &&
        (attributes & (kOpAttrJump | kOpAttrCallReturn))) {
      // Values from 256 up are absolute indexes plus 256. Below that they are distances from i:
      // 0..7 mean 0..7, 8..15 mean -8..-1, 16..135 mean 8..127, and 136..255 mean -128..-9. At i =
      // 20, v = 10 gives 14 and v = 300 gives 44. A target before the start wraps to a huge index,
      // which the interpreter treats as the end of the program.
      uint32_t i = (uint32_t)program.instructions.size();
      uint32_t v = ins.first.value;
      if (v >= 256)
        v -= 256;
      else if (v >= 136)
        v = i + v - 264;
      else if (v >= 16)
        v = i + v - 8;
      else if (v >= 8)
        v = i + v - 16;
      else
        v = i + v;
      ins.first.value = v;
    }
    program.instructions.push(ins);
  }
  program.instructions.push(returnInstruction());
}

// ===========================================================================
// Execution
// ===========================================================================

void FilterVm::executeProgram(FilterProgram& program, PendingFilter& filter) {
  // Runs a parsed program for one filter: loads registers and global area, interprets, then reads
  // the result's place and the data to keep from the global area. R[7] is left out here because it
  // is the stack pointer.
  for (uint32_t i = 0; i < 7; i++) R[i] = filter.initialRegisters[i];

  uint32_t globalSize = (uint32_t)filter.globalData.size();
  if (globalSize > kVmGlobalSize) globalSize = kVmGlobalSize;
  setMemory(kVmGlobalAddress, filter.globalData.data(), globalSize);
  uint32_t staticSize = (uint32_t)filter.staticData.size();
  // Static data gets only the room that the global data leaves. The subtraction cannot wrap, since
  // globalSize was capped just above.
  if (staticSize > kVmGlobalSize - globalSize) staticSize = kVmGlobalSize - globalSize;
  setMemory(kVmGlobalAddress + globalSize, filter.staticData.data(), staticSize);

  // An empty stack is recognised by this value: a return executed with R[7] at or above it ends
  // the program.
  R[7] = kVmStackTop;
  flags = 0;

  uint32_t count = (uint32_t)program.instructions.size();
  // False means the budget ran out. The program is then disabled for good: with a return as its
  // first instruction, later runs end at once instead of using up the budget again.
  if (count != 0 && !interpret(program.instructions.data(), count))
    program.instructions[0] = returnInstruction();

  uint8_t* global = memory + kVmGlobalAddress;
  uint32_t address = vmLoad32(global + kGlobalResultAddress) & kVmMemoryMask;
  uint32_t length = vmLoad32(global + kGlobalBlockLength) & kVmMemoryMask;
  // A result that reaches the end of memory is replaced by an empty one.
  if (address + length >= kVmMemorySize) address = length = 0;
  filter.resultAddress = address;
  filter.resultLength = length;

  // The program states how many bytes of user data to keep. They are copied back with the fixed
  // part in front, so keep = 10 leaves kGlobalFixedSize + 10 bytes; 0 drops the fixed part as
  // well.
  uint32_t keep = vmLoad32(global + kGlobalKeepCount);
  if (keep > kGlobalMaxUserData) keep = kGlobalMaxUserData;
  if (keep == 0) {
    filter.globalData.clear();
  } else {
    filter.globalData.resize(keep + kGlobalFixedSize);
    memCopy(filter.globalData.data(), global, keep + kGlobalFixedSize);
  }
}

// Returns true when the program ends by itself (a return on the empty stack, or an index outside
// the list) and false when a taken jump finds the budget used up.
bool FilterVm::interpret(FilterInstruction* code, uint32_t count) {
  int32_t budget = instructionBudget;
  uint32_t ip = 0;
  for (;;) {
    if (ip >= count) return true;
    FilterInstruction& ins = code[ip];
    Cell cells[2];
    FilterOperand* ops[2] = {&ins.first, &ins.second};
    // Both operands are resolved whatever the opcode. This only forms pointers; machine memory is
    // not read until getValue.
    for (int k = 0; k < 2; k++) {
      FilterOperand& op = *ops[k];
      switch (op.kind) {
      case FilterOperand::kRegister: cells[k] = {&R[op.reg], nullptr}; break;
      case FilterOperand::kMemory:
        // The mask is applied after the sum, so addresses wrap around. It bounds the first byte
        // only: a 32-bit access at the highest address touches three bytes more, which the
        // allocation has to cover.
        cells[k] = {nullptr, memory + ((R[op.reg] + op.displacement) & kVmMemoryMask)};
        break;
      case FilterOperand::kAbsolute:
        cells[k] = {nullptr, memory + ((op.value + op.displacement) & kVmMemoryMask)};
        break;
      // The cell lies in the instruction itself, so an instruction that writes to an immediate
      // changes the stored program.
      default: cells[k] = {&op.value, nullptr}; break;
      }
    }
    Cell a = cells[0], b = cells[1];
    bool bm = ins.byteMode;
    budget--;

    bool jump = false;
    uint32_t target = 0;
    switch (ins.opcode) {
    case kOpMov: setValue(a, bm, getValue(b, bm)); break;
    case kOpCmp: {
      uint32_t x = getValue(a, bm);
      flags = compareFlags(x, x - getValue(b, bm));
      break;
    }
    case kOpAdd: {
      uint32_t x = getValue(a, bm);
      uint32_t r = x + getValue(b, bm);
      // Cutting r to 8 bits first lets the same r < x test find a byte carry: 0xF0 + 0x20 becomes
      // 0x10, which is below 0xF0.
      if (bm) r &= 0xFF;
      uint32_t sign = bm ? ((r & 0x80) ? kVmFlagSign : 0) : (r & kVmFlagSign);
      flags = (r < x ? kVmFlagCarry : 0) | (r == 0 ? kVmFlagZero : sign);
      setValue(a, bm, r);
      break;
    }
    case kOpSub: {
      uint32_t x = getValue(a, bm);
      uint32_t r = x - getValue(b, bm);
      flags = compareFlags(x, r);
      setValue(a, bm, r);
      break;
    }
    case kOpInc: {
      uint32_t r = getValue(a, bm) + 1;
      if (bm) r &= 0xFF;
      // The flags are replaced as a whole, so the carry is cleared, as it is in dec and the
      // logical operations.
      flags = zeroSign(r);
      setValue(a, bm, r);
      break;
    }
    case kOpDec: {
      uint32_t r = getValue(a, bm) - 1;
      flags = zeroSign(r);
      setValue(a, bm, r);
      break;
    }
    case kOpXor: case kOpAnd: case kOpOr: {
      uint32_t x = getValue(a, bm), y = getValue(b, bm);
      uint32_t r = ins.opcode == kOpXor ? (x ^ y) : ins.opcode == kOpAnd ? (x & y) : (x | y);
      flags = zeroSign(r);
      setValue(a, bm, r);
      break;
    }
    case kOpTest: flags = zeroSign(getValue(a, bm) & getValue(b, bm)); break;
    case kOpNot: setValue(a, bm, ~getValue(a, bm)); break;
    case kOpShl: case kOpShr: case kOpSar: {
      // Counts are taken modulo 32, as C++ leaves larger shifts of a 32-bit value undefined. Carry
      // is the last bit shifted out, found by shifting one place less: 5 >> 1 gives 2 with carry
      // set.
      uint32_t x = getValue(a, bm), n = getValue(b, bm);
      uint32_t r, carry;
      if (ins.opcode == kOpShl) {
        r = x << (n & 31);
        carry = (x << ((n - 1) & 31)) & 0x80000000u ? kVmFlagCarry : 0;
      } else {
        r = ins.opcode == kOpShr ? x >> (n & 31) : (uint32_t)((int32_t)x >> (n & 31));
        carry = (x >> ((n - 1) & 31)) & 1 ? kVmFlagCarry : 0;
      }
      flags = zeroSign(r) | carry;
      setValue(a, bm, r);
      break;
    }
    case kOpNeg: {
      uint32_t r = 0u - getValue(a, bm);
      flags = r == 0 ? kVmFlagZero : (kVmFlagCarry | (r & kVmFlagSign));
      setValue(a, bm, r);
      break;
    }
    case kOpMul: setValue(a, bm, getValue(a, bm) * getValue(b, bm)); break;
    case kOpDiv: {
      uint32_t divisor = getValue(b, bm);
      // Division by zero leaves the operand as it was. Like mov, not and mul, div does not touch
      // the flags.
      if (divisor != 0) setValue(a, bm, getValue(a, bm) / divisor);
      break;
    }
    case kOpAdc: case kOpSbb: {
      uint32_t x = getValue(a, bm), y = getValue(b, bm);
      // The flag bit itself is added as a number, so kVmFlagCarry has to be 1. It must be read
      // before flags is overwritten below.
      uint32_t carry = flags & kVmFlagCarry;
      uint32_t r = ins.opcode == kOpAdc ? x + y + carry : x - y - carry;
      if (bm) r &= 0xFF;
      // With a carry coming in, r can equal x although the sum overflowed: 5 + 0xFFFFFFFF + 1 is 5
      // again. The second test catches that, and the same case of sbb.
      bool carryOut = ins.opcode == kOpAdc ? (r < x || (r == x && carry)) : (r > x || (r == x && carry));
      flags = (carryOut ? kVmFlagCarry : 0) | zeroSign(r);
      setValue(a, bm, r);
      break;
    }
    case kOpMovzx: setValue(a, false, getValue(b, true)); break;
    // The cast through int8_t repeats bit 7 upwards: 0x80 becomes 0xFFFFFF80.
    case kOpMovsx: setValue(a, false, (uint32_t)(int32_t)(int8_t)(uint8_t)getValue(b, true)); break;
    case kOpXchg: {
      uint32_t t = getValue(a, bm);
      setValue(a, bm, getValue(b, bm));
      setValue(b, bm, t);
      break;
    }
    case kOpPush:
      // R[7] moves before the operand is read, so pushing R[7] stores the lowered value. The
      // address of a memory operand based on R[7] was already formed from the old one.
      R[7] -= 4;
      vmStore32(memory + (R[7] & kVmMemoryMask), getValue(a, false));
      break;
    case kOpPop:
      setValue(a, false, vmLoad32(memory + (R[7] & kVmMemoryMask)));
      R[7] += 4;
      break;
    case kOpPusha: {
      uint32_t s = R[7];
      // R[0] lands highest, at s - 4, and R[7] lowest, at s - 32. R[7] is changed only after the
      // loop, so the saved value is the old stack pointer.
      for (uint32_t i = 0; i < 8; i++) vmStore32(memory + ((s - 4 * (i + 1)) & kVmMemoryMask), R[i]);
      R[7] = s - 32;
      break;
    }
    case kOpPopa: {
      uint32_t s = R[7];
      // Mirrors pusha: R[7] comes from s and R[0] from s + 28. The loaded R[7] restores the stack
      // pointer, so nothing is added; s is a copy because the first round overwrites R[7].
      for (uint32_t i = 0; i < 8; i++) R[7 - i] = vmLoad32(memory + ((s + 4 * i) & kVmMemoryMask));
      break;
    }
    case kOpPushf:
      R[7] -= 4;
      vmStore32(memory + (R[7] & kVmMemoryMask), flags);
      break;
    case kOpPopf:
      flags = vmLoad32(memory + (R[7] & kVmMemoryMask));
      R[7] += 4;
      break;
    case kOpJmp: jump = true; break;
    case kOpJz: jump = (flags & kVmFlagZero) != 0; break;
    case kOpJnz: jump = (flags & kVmFlagZero) == 0; break;
    case kOpJs: jump = (flags & kVmFlagSign) != 0; break;
    case kOpJns: jump = (flags & kVmFlagSign) == 0; break;
    case kOpJb: jump = (flags & kVmFlagCarry) != 0; break;
    case kOpJae: jump = (flags & kVmFlagCarry) == 0; break;
    case kOpJbe: jump = (flags & (kVmFlagCarry | kVmFlagZero)) != 0; break;
    case kOpJa: jump = (flags & (kVmFlagCarry | kVmFlagZero)) == 0; break;
    case kOpCall:
      R[7] -= 4;
      // The return address is an instruction index, not a byte address.
      vmStore32(memory + (R[7] & kVmMemoryMask), ip + 1);
      jump = true;
      break;
    case kOpRet:
      if (R[7] >= kVmStackTop) return true;
      target = vmLoad32(memory + (R[7] & kVmMemoryMask));
      R[7] += 4;
      jump = true;
      break;
    case kOpStandard: runStandardFilter(getValue(a, false), memory, R); break;
    default: break; // print, and opcodes that cannot be coded
    }

    if (!jump) {
      ip++;
      continue;
    }
    // A return has already taken its target from the stack; every other jump reads it from the
    // first operand, in full 32 bits.
    if (ins.opcode != kOpRet) target = getValue(a, false);
    // Tested before the budget, so a jump out of the program counts as a normal end even when the
    // budget is used up. Code without taken jumps needs no budget test, because ip only grows and
    // reaches count.
    if (target >= count) return true;
    if (budget <= 0) return false;
    ip = target;
  }
}
