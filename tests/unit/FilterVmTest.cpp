// FilterVm: number coding, program parsing (check byte, standard filter
// recognition, operands, jump targets), the semantics of every instruction,
// the instruction budget, and programs run end to end through the decoder.
#include <gtest/gtest.h>

#include <new>

#include "tests/unit/FilterPrograms.h"
#include "tests/unit/LzBitWriter.h"
#include "tests/unit/LzHarness.h"
#include "tests/unit/TestHost.h"
#include "unpack/FilterVm.h"
#include "unpack/Filters.h"
#include "unpack/StandardFilters.h"
#include "unpack/VmMemory.h"

namespace {

using namespace vm;

// Short names let the tables below write combined flag values such as C | S. The flags are single
// bits, so a row without them expects 0.
const uint32_t C = kVmFlagCarry, Z = kVmFlagZero, S = kVmFlagSign;

// The two-bit prefix picks the form: 00 reads 4 bits, 01 reads 8, 10 reads 16, and 11 reads 32
// with the high half first. Form 01 has an exception: if the first 4 of its 8 bits are zero, the
// number is negative and the next 8 bits give its low byte, with all upper bits set. So 0x35 ends
// after 10 bits, while 0000 followed by 0xFE takes 14 bits and gives 0xFFFFFFFE.
TEST(FilterVmTest, VariableLengthNumbers) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> bits; // (value, width) pieces
    uint32_t value, consumed;
  };
  const Case cases[] = {
      {"00 1010", {{0, 2}, {10, 4}}, 10, 6},
      {"01 0011 0101", {{1, 2}, {0x35, 8}}, 0x35, 10},
      {"01 0000 11111110", {{1, 2}, {0, 4}, {0xFE, 8}}, 0xFFFFFFFEu, 14},
      {"10 + 16 bits", {{2, 2}, {0xBEEF, 16}}, 0xBEEF, 18},
      {"11 + 32 bits", {{3, 2}, {0xDEAD, 16}, {0xBEEF, 16}}, 0xDEADBEEFu, 34},
  };
  for (const Case& c : cases) {
    LzBitWriter w;
    // The three bits put every number across byte borders, which a reader that only works from
    // aligned positions would get wrong. The same three are skipped before reading and subtracted
    // from the position afterwards.
    w.put(5, 3); // start inside a byte
    for (auto& [v, n] : c.bits) w.put(v, n);
    ByteVec bytes = w.finish(4);
    BitReader r;
    r.fill(bytes.data(), (uint32_t)bytes.size());
    r.skipBits(3);
    EXPECT_EQ(readVmNumber(r), c.value) << c.name;
    // The value alone would not show a reader that takes too many or too few bits, and such an
    // error would shift everything parsed after the number.
    EXPECT_EQ(r.bytePos * 8 + (int)r.bitPos - 3, (int)c.consumed) << c.name;
  }
}

// ===========================================================================
// Parsing
// ===========================================================================

class FilterVmParseTest : public ::testing::Test {
protected:
  // Each call parses into the same program object, and the tests parse several times in a row, so
  // the counts they check also require that nothing of the former program stays behind.
  void parse(const ByteVec& code) { machine.parseProgram(code.data(), (uint32_t)code.size(), program); }
  FilterInstruction& at(size_t i) { return program.instructions[i]; }
  size_t count() const { return program.instructions.size(); }

  FilterVm machine;
  FilterProgram program{};
};

// A single flipped bit in the first byte is enough to reject all of xorBlock's seven instructions.
// The result is still a program that can run: it returns at once and leaves the block alone.
TEST_F(FilterVmParseTest, AWrongCheckByteGivesALoneReturn) {
  ByteVec code = programs::xorBlock();
  code[0] ^= 1;
  parse(code);
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(at(0).opcode, kOpRet);
}

TEST_F(FilterVmParseTest, StandardFiltersAreRecognisedByLengthAndCrc) {
  struct Case {
    uint32_t length, crc, number;
  };
  // A recognised filter is not translated instruction by instruction. It becomes one kOpStandard,
  // whose first operand's value is the filter number, followed by a return, hence the count of 2
  // for every row.
  const Case cases[] = {
      {53, 0xAD576887u, kStandardX86Call},   {57, 0x3CD7E57Eu, kStandardX86CallJump},
      {120, 0x3769893Fu, kStandardIa64Branch}, {29, 0x0E06077Du, kStandardDelta},
      {149, 0x1C2C5DC8u, kStandardRgbImage}, {216, 0xBC85E701u, kStandardAudio},
      {40, 0x46B9C560u, kStandardTextCase},
  };
  for (const Case& c : cases) {
    ByteVec code = codeWithCrc(c.length, c.crc);
    // These two checks test the helper, not the parser: if codeWithCrc missed the length or the
    // CRC, the failures further down would point to the wrong place.
    ASSERT_EQ(code.size(), c.length);
    ASSERT_EQ(crcOf(code), c.crc);
    parse(code);
    ASSERT_EQ(count(), 2u) << c.number;
    EXPECT_EQ(at(0).opcode, kOpStandard);
    EXPECT_EQ(at(0).first.value, c.number);
    EXPECT_EQ(at(1).opcode, kOpRet);
    EXPECT_EQ(program.staticData.size(), 0u);
  }
  // The CRC of one filter with the length of another is no filter; the
  // check byte is tested first.
  ByteVec wrongLength = codeWithCrc(54, 0xAD576887u);
  // One byte longer than the 53-byte filter but with its CRC: both length and CRC have to match
  // the same table entry.
  parse(wrongLength);
  EXPECT_NE(at(0).opcode, kOpStandard);
  ByteVec badCheck = codeWithCrc(53, 0xAD576887u);
  badCheck[0] ^= 0x80;
  parse(badCheck);
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(at(0).opcode, kOpRet);
}

TEST_F(FilterVmParseTest, OperandsAndStaticData) {
  Assembler a;
  // The static data is written ahead of the first instruction and is kept apart from the
  // instructions, so at(0) below is still the Mov.
  a.data({0xAA, 0xBB, 0xCC});
  a.op(Mov, {R(5), imm(0x12345678)});
  a.b(Add, {mem(2), imm(0x81)});
  a.op(Sub, {mem(7, 0x3C000), absolute(0x1234)});
  a.op(Push, {R(1)});
  parse(a.bytes());
  // Four instructions are assembled and none is a return. The parser adds one at the end, so that
  // a program can't run off its last instruction; this makes at least five.
  ASSERT_GE(count(), 5u);
  ASSERT_EQ(program.staticData.size(), 3u);
  EXPECT_EQ(program.staticData[2], 0xCC);

  EXPECT_EQ(at(0).opcode, kOpMov);
  EXPECT_FALSE(at(0).byteMode);
  EXPECT_EQ(at(0).first.kind, FilterOperand::kRegister);
  EXPECT_EQ(at(0).first.reg, 5);
  EXPECT_EQ(at(0).second.kind, FilterOperand::kImmediate);
  EXPECT_EQ(at(0).second.value, 0x12345678u);

  EXPECT_EQ(at(1).opcode, kOpAdd);
  EXPECT_TRUE(at(1).byteMode);
  EXPECT_EQ(at(1).first.kind, FilterOperand::kMemory);
  EXPECT_EQ(at(1).first.reg, 2);
  EXPECT_EQ(at(1).first.displacement, 0u);
  EXPECT_EQ(at(1).second.value, 0x81u);

  EXPECT_EQ(at(2).opcode, kOpSub);
  EXPECT_EQ(at(2).first.kind, FilterOperand::kMemory);
  EXPECT_EQ(at(2).first.reg, 7);
  EXPECT_EQ(at(2).first.displacement, 0x3C000u);
  EXPECT_EQ(at(2).second.kind, FilterOperand::kAbsolute);
  EXPECT_EQ(at(2).second.displacement, 0x1234u);

  EXPECT_EQ(at(3).opcode, kOpPush);
  // An instruction with one operand must leave the second as kNone, not with values from an
  // earlier parse.
  EXPECT_EQ(at(3).second.kind, FilterOperand::kNone);
  EXPECT_EQ(at(count() - 1).opcode, kOpRet);
}

// A coded value of 256 or more is an absolute index plus 256. Smaller ones are distances from the
// jump's own index: 0 to 7 stand for themselves, 8 to 15 mean value - 16, 16 to 135 mean value -
// 8, and 136 to 255 mean value - 264. Together they cover -128 to 127 without gaps. For example, 9
// at index 5 gives 5 + 9 - 16 = -2.
TEST_F(FilterVmParseTest, JumpTargetsAreRelativeToTheInstruction) {
  struct Case {
    uint32_t index, coded;
    int64_t target; // negative: below index 0, i.e. far beyond the program
  };
  // The rows sit on both sides of each range border (7/8, 15/16, 135/136), where an off-by-one in
  // the decoder would show.
  const Case cases[] = {
      {5, 300, 44}, // 256 and above: absolute
      {5, 255, 5 + 255 - 264}, {5, 136, 5 + 136 - 264},
      {5, 135, 5 + 135 - 8},   {5, 16, 5 + 16 - 8},
      {5, 15, 5 + 15 - 16},    {5, 9, -2},
      {5, 8, -3},              {5, 7, 12},
      {20, 0, 20},
  };
  for (const Case& c : cases) {
    Assembler a;
    // Print takes no operands and serves as filler, so that the jump lands exactly at c.index.
    for (uint32_t i = 0; i < c.index; i++) a.op(Print);
    a.jumpCoded(Jnz, c.coded);
    parse(a.bytes());
    // The parsed target is unsigned, so -2 is stored as 0xFFFFFFFE. One comparison against the
    // program's size then catches jumps before the start as well as those past the end.
    EXPECT_EQ(at(c.index).first.value, (uint32_t)c.target) << c.index << " " << c.coded;
  }
  // Call takes the same coding; other one-operand instructions do not.
  Assembler a;
  a.jumpCoded(Call, 3);
  a.op(Push, {imm(3)});
  parse(a.bytes());
  EXPECT_EQ(at(0).first.value, 3u);
  EXPECT_EQ(at(1).first.value, 3u);
  Assembler b;
  // At index 0, as above, a relative and a plain value look the same. With one instruction in
  // front, Call's coded 3 becomes 1 + 3 = 4, while Push keeps its immediate 3.
  b.op(Print);
  b.jumpCoded(Call, 3);
  b.op(Push, {imm(3)});
  parse(b.bytes());
  EXPECT_EQ(at(1).first.value, 4u);
  EXPECT_EQ(at(2).first.value, 3u);
}

// ===========================================================================
// Instruction semantics
// ===========================================================================

class FilterVmRunTest : public ::testing::Test {
protected:
  // The memory is allocated once per test. run() resets registers and flags but does not clear the
  // memory, so a later run in the same test can see what an earlier one stored.
  void SetUp() override { machine.allocateMemory(); }
  // Parses and runs `a` with registers `regs` (R7 = 0x40000 unless given)
  // and flags; returns the interpreter's result.
  bool run(const Assembler& a, std::vector<uint32_t> regs = {}, uint32_t flags = 0) {
    ByteVec code = a.bytes();
    machine.parseProgram(code.data(), (uint32_t)code.size(), program);
    for (int i = 0; i < 8; i++) machine.R[i] = 0;
    machine.R[7] = kVmStackTop;
    // This comes after the defaults, so a list of eight values also replaces R7, while a shorter
    // one leaves it at the stack top. The list must not hold more than eight.
    for (size_t i = 0; i < regs.size(); i++) machine.R[i] = regs[i];
    machine.flags = flags;
    return machine.interpret(program.instructions.data(), (uint32_t)program.instructions.size());
  }
  uint32_t mem32(uint32_t a) const { return vmLoad32(machine.memory + a); }

  FilterVm machine;
  FilterProgram program{};
};

// Flags are compared as a whole, so each row also fixes which flags an instruction clears or
// leaves alone. Not, Mul and a Div by zero keep them, for instance, while Xor drops an incoming
// carry.
TEST_F(FilterVmRunTest, ArithmeticAndFlags) {
  struct Case {
    const char* name;
    Assembler program;
    std::vector<uint32_t> regs;
    uint32_t flagsIn;
    uint32_t r0, flags;
  };
  // The one-instruction programs need no return of their own, since the parser appends it.
  auto one = [](uint32_t op, std::vector<Operand> ops, bool byteMode = false) {
    Assembler a;
    a.op(op, ops, byteMode);
    return a;
  };
  // Byte forms differ in where the flags come from. Cmp and Sub take them from the 32-bit
  // difference: 1 - 2 is 0xFFFFFFFF, so sign is set, though only 0xFF is stored. Sbb masks first,
  // so its 0xFF sets carry but not sign; Add takes sign from bit 7. For Adc, 5 + 0xFFFFFFFF + 1
  // gives 5 again, and carry must be set although the result is not below the first operand. Shift
  // carries use count - 1 modulo 32, so a shift by 0 looks at the bit at the far end.
  const Case cases[] = {
      {"mov", one(Mov, {R(0), imm(0x12345678)}), {}, 0, 0x12345678, 0},
      {"mov byte keeps the upper bytes", one(Mov, {R(0), imm(0x1FF)}, true), {0xAABBCCDD}, 0, 0xAABBCCFF, 0},
      {"cmp byte 1 - 2 is not masked", one(Cmp, {R(0), imm(2)}, true), {1}, 0, 1, C | S},
      {"cmp equal", one(Cmp, {R(0), R(1)}), {7, 7}, C, 7, Z},
      {"cmp 32-bit borrow", one(Cmp, {R(0), imm(1)}), {0}, 0, 0, C | S},
      {"sub byte stores 0xFF", one(Sub, {R(0), imm(2)}, true), {0x101}, 0, 0x1FF, C | S},
      {"add byte wraps to zero", one(Add, {R(0), imm(1)}, true), {0xFF}, 0, 0, Z | C},
      {"add byte sign from bit 7", one(Add, {R(0), imm(1)}, true), {0x7F}, 0, 0x80, S},
      {"add 32-bit sign", one(Add, {R(0), imm(1)}), {0x7FFFFFFF}, 0, 0x80000000, S},
      {"add 32-bit carry", one(Add, {R(0), imm(1)}), {0xFFFFFFFF}, 0, 0, Z | C},
      {"inc byte", one(Inc, {R(0)}, true), {0x12FF}, 0, 0x1200, Z},
      {"dec byte 0 sets sign", one(Dec, {R(0)}, true), {0x1200}, 0, 0x12FF, S},
      {"dec", one(Dec, {R(0)}), {1}, C, 0, Z},
      {"xor", one(Xor, {R(0), imm(0xF0F0)}), {0xFF00}, C, 0x0FF0, 0},
      {"and to zero", one(And, {R(0), imm(0xF0)}), {0x0F}, 0, 0, Z},
      {"or sign", one(Or, {R(0), R(1)}), {1, 0x80000000}, 0, 0x80000001, S},
      {"test does not store", one(vm::Test, {R(0), imm(6)}), {3}, 0, 3, 0},
      {"not byte", one(Not, {R(0)}, true), {0x1234}, C, 0x12CB, C},
      {"shl carry from bit 31", one(Shl, {R(0), imm(1)}), {0x80000001}, 0, 2, C},
      {"shl by 0: carry from bit 0", one(Shl, {R(0), imm(0)}), {1}, 0, 1, C},
      {"shl count uses 5 bits", one(Shl, {R(0), imm(33)}), {1}, 0, 2, 0},
      {"shr carry from bit 0", one(Shr, {R(0), imm(1)}), {3}, 0, 1, C},
      {"shr by 0: carry from bit 31", one(Shr, {R(0), imm(0)}), {0x80000000}, 0, 0x80000000, S | C},
      {"sar copies the sign", one(Sar, {R(0), imm(4)}), {0x80000008}, 0, 0xF8000000, S | C},
      {"sar byte is zero-extended", one(Sar, {R(0), imm(1)}, true), {0x80}, 0, 0x40, 0},
      {"neg", one(Neg, {R(0)}), {5}, 0, 0xFFFFFFFB, C | S},
      {"neg 0", one(Neg, {R(0)}), {0}, C, 0, Z},
      {"mul keeps flags", one(Mul, {R(0), imm(0x10001)}), {0x10001}, Z, 0x00020001, Z},
      {"div", one(Div, {R(0), imm(7)}), {100}, 0, 14, 0},
      {"div by zero changes nothing", one(Div, {R(0), R(1)}), {100, 0}, S, 100, S},
      {"adc with carry", one(Adc, {R(0), imm(0)}), {0xFFFFFFFF}, C, 0, C | Z},
      {"adc equal result keeps carry", one(Adc, {R(0), imm(0xFFFFFFFF)}), {5}, C, 5, C},
      {"adc byte", one(Adc, {R(0), imm(0xFF)}, true), {0x01}, 0, 0, C | Z},
      {"sbb with carry", one(Sbb, {R(0), imm(0)}), {0}, C, 0xFFFFFFFF, C | S},
      {"sbb byte", one(Sbb, {R(0), imm(1)}, true), {0}, 0, 0xFF, C},
      {"movzx", one(Movzx, {R(0), R(1)}), {0, 0x1280}, 0, 0x80, 0},
      {"movsx", one(Movsx, {R(0), R(1)}), {0, 0x1280}, 0, 0xFFFFFF80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(run(c.program, c.regs, c.flagsIn));
    EXPECT_EQ(machine.R[0], c.r0);
    EXPECT_EQ(machine.flags, c.flags);
  }
}

TEST_F(FilterVmRunTest, MemoryOperandsAreMaskedIntoTheMemory) {
  Assembler a;
  a.op(Mov, {mem(1, 0x10), imm(0xA1B2C3D4)});  // (0x3FFF8 + 0x10) & 0x3FFFF = 8
  a.b(Mov, {absolute(0x40005), imm(0x77)});    // 5
  // Only the start address is masked; the four bytes then run on without wrapping to address 0.
  // They are stored low byte first, so 0x44 goes to 0x3FFFF and 0x11 to 0x40002, which is why the
  // allocation must be larger than the address range.
  a.op(Mov, {absolute(0x3FFFF), imm(0x11223344)}); // into the 4 bytes of slack
  // R3 is 0x100, where nothing has been written yet, so R2 gets 0 and its 0x55 moves to memory.
  a.op(Xchg, {R(2), mem(3)});
  ASSERT_TRUE(run(a, {0, 0x3FFF8, 0x55, 0x100}));
  EXPECT_EQ(mem32(8), 0xA1B2C3D4u);
  EXPECT_EQ(machine.memory[5], 0x77);
  EXPECT_EQ(machine.memory[0x3FFFF], 0x44);
  EXPECT_EQ(machine.memory[0x40002], 0x11);
  EXPECT_EQ(machine.R[2], 0u);
  EXPECT_EQ(mem32(0x100), 0x55u);
}

TEST_F(FilterVmRunTest, StackInstructions) {
  // push at R7 = 0 stores at 0x3FFFC.
  Assembler push;
  // R7 drops from 0 to 0xFFFFFFFC. The register keeps that full value, as the copy in R0 shows,
  // and only the address used for the store is masked, giving 0x3FFFC.
  push.op(Push, {imm(0xCAFE)});
  push.op(Mov, {R(0), R(7)});
  // Puts R7 back at the stack top, the position where a return ends the run and takes nothing from
  // the stack.
  push.op(Mov, {R(7), imm(0x40000)});
  ASSERT_TRUE(run(push, {0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(mem32(0x3FFFC), 0xCAFEu);
  EXPECT_EQ(machine.R[0], 0xFFFFFFFCu);

  Assembler all;
  all.op(Pusha);
  // R0, R3 and R4 are overwritten between Pusha and Popa, so the later check of 10 to 16 can only
  // hold if Popa restores them from the stack.
  all.op(Mov, {R(0), imm(0)});
  all.op(Mov, {R(3), imm(0)});
  all.op(Pushf);
  all.op(Mov, {R(4), mem(7)});
  all.op(Popf);
  all.op(Popa);
  ASSERT_TRUE(run(all, {10, 11, 12, 13, 14, 15, 16}, C | Z));
  for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(machine.R[i], 10 + i) << i;
  EXPECT_EQ(machine.R[7], kVmStackTop);
  EXPECT_EQ(machine.flags, C | Z);
  // Popping does not erase the slots, so the layout can be read after the run. Eight registers
  // take 32 bytes, from 0x3FFFC down to 0x3FFE0, and the flags word follows at 0x3FFDC.
  EXPECT_EQ(mem32(0x3FFDC), C | Z); // pushf's slot
  // pusha's layout: R0 highest, R7 (its value before) lowest.
  EXPECT_EQ(mem32(0x3FFFC), 10u);
  EXPECT_EQ(mem32(0x3FFE0), kVmStackTop);

  Assembler popTo;
  popTo.op(Push, {imm(0x1234)});
  popTo.op(Pop, {R(2)});
  ASSERT_TRUE(run(popTo));
  EXPECT_EQ(machine.R[2], 0x1234u);
  EXPECT_EQ(machine.R[7], kVmStackTop);
}

TEST_F(FilterVmRunTest, JumpsCallsAndReturns) {
  // 0: call 3; 1: add R0, 100; 2: jmp 6; 3: add R0, 1; 4: ret; 5: add R0, 50; 6: ret
  Assembler a;
  // Call pushes index 1 and goes to 3, where R0 becomes 1. The return at 4 pops the 1, R0 becomes
  // 101, and the jump to 6 passes over the add of 50. The last return finds R7 at the stack top
  // and ends the run.
  a.jump(Call, 3);
  a.op(Add, {R(0), imm(100)});
  a.jump(Jmp, 6);
  a.op(Add, {R(0), imm(1)});
  a.op(Ret);
  a.op(Add, {R(0), imm(50)});
  a.op(Ret);
  ASSERT_TRUE(run(a));
  EXPECT_EQ(machine.R[0], 101u);
  EXPECT_EQ(machine.R[7], kVmStackTop);

  struct Cond {
    uint32_t op, flags;
    bool taken;
  };
  const Cond conds[] = {
      {Jz, Z, true},  {Jz, 0, false},  {Jnz, 0, true},     {Jnz, Z, false}, {Js, S, true},
      {Jns, S, false}, {Jb, C, true},  {Jae, C, false},    {Jbe, Z, true},  {Jbe, C, true},
      {Jbe, 0, false}, {Ja, 0, true},  {Ja, C | Z, false}, {Ja, Z, false},
  };
  // A taken jump skips only the write to R0. R1 is set either way, which shows that the run goes
  // on at the target and did not just end.
  for (const Cond& c : conds) {
    Assembler j;
    j.jump(c.op, 2);
    j.op(Mov, {R(0), imm(1)});
    j.op(Mov, {R(1), imm(1)});
    ASSERT_TRUE(run(j, {}, c.flags));
    EXPECT_EQ(machine.R[0], c.taken ? 0u : 1u) << c.op << " " << c.flags;
    EXPECT_EQ(machine.R[1], 1u);
  }
}

TEST_F(FilterVmRunTest, JumpsOutsideTheProgramEndTheRun) {
  struct Case {
    const char* name;
    uint32_t coded;
  };
  // At index 5: coded 9 is index -2; 256 + 1000 is index 1000.
  const Case cases[] = {{"to -2", 9}, {"to 1000", 1256}};
  for (const Case& c : cases) {
    Assembler a;
    // The five increments both bring the jump to index 5 and leave a mark in R0: 5 means the run
    // ended at the jump, 99 that it fell through.
    for (int i = 0; i < 5; i++) a.op(Inc, {R(0)});
    a.jumpCoded(Jmp, c.coded);
    a.op(Mov, {R(0), imm(99)});
    EXPECT_TRUE(run(a)) << c.name;
    EXPECT_EQ(machine.R[0], 5u) << c.name;
  }
  // A return to an index beyond the program, too.
  Assembler r;
  // With a value on the stack, R7 is below the top, so the return takes 5000 as its target and
  // does not end the run by itself. The run ends because that index lies outside the program, and
  // this counts as a normal end.
  r.op(Push, {imm(5000)});
  r.op(Ret);
  r.op(Mov, {R(0), imm(99)});
  EXPECT_TRUE(run(r));
  EXPECT_EQ(machine.R[0], 0u);
}

TEST_F(FilterVmRunTest, TheBudgetEndsAnEndlessLoop) {
  Assembler a;
  a.op(Inc, {R(0)});
  // R3 has to hold the global area's address for this store. It also makes the pass three
  // instructions long, on which the expected count depends.
  a.op(Mov, {mem(3, 0x1C), R(0)});
  a.jump(Jmp, 0);
  EXPECT_FALSE(run(a, {0, 0, 0, kVmGlobalAddress}));
  // Three instructions per pass: the 25,000,000th is the 8,333,334th inc;
  // the run fails at the jump two instructions later.
  EXPECT_EQ(machine.R[0], 8333334u);
}

// executeProgram: registers and global area in, result and new global data
// out; a run out of budget disables the program for good.
TEST_F(FilterVmRunTest, ExecuteProgramResultsAndDisabling) {
  // Builds what the programs rely on: a zeroed fixed global area holding the block length, R3
  // pointing at that area and R4 with the length. The caller owns the filter and must delete it.
  auto makeFilter = [](uint32_t length) {
    PendingFilter* f = new PendingFilter();
    f->globalData.resize(kGlobalFixedSize);
    for (size_t i = 0; i < kGlobalFixedSize; i++) f->globalData[i] = 0;
    vmStore32(f->globalData.data() + kGlobalBlockLength, length);
    f->initialRegisters[3] = kVmGlobalAddress;
    f->initialRegisters[4] = length;
    return f;
  };

  // Keeps 8 bytes: the new global data is 72 bytes from the global area.
  Assembler keep;
  // The count at 0x30 is the number of bytes to keep beyond the 64 fixed ones, so 8 gives 72. The
  // marker at 0x44 lies in the second kept word, which shows that the extra bytes are really
  // copied out.
  keep.op(Mov, {mem(3, 0x30), imm(8)});
  keep.op(Mov, {mem(3, 0x44), imm(0xFEEDF00D)});
  keep.op(Mov, {mem(3, 0x20), imm(16)});
  keep.op(Mov, {mem(3, 0x1C), imm(32)});
  ByteVec code = keep.bytes();
  machine.parseProgram(code.data(), (uint32_t)code.size(), program);
  PendingFilter* f = makeFilter(100);
  machine.executeProgram(program, *f);
  EXPECT_EQ(f->resultAddress, 16u);
  EXPECT_EQ(f->resultLength, 32u);
  ASSERT_EQ(f->globalData.size(), 72u);
  EXPECT_EQ(vmLoad32(f->globalData.data() + 0x44), 0xFEEDF00Du);
  delete f;

  // A result reaching the end of memory is empty; keep count 0 empties
  // the global data.
  code = programs::outOfRangeResult();
  machine.parseProgram(code.data(), (uint32_t)code.size(), program);
  f = makeFilter(100);
  // 0x3FF00 + 0x100 is exactly 0x40000, the memory size. Touching the end already counts as out of
  // range, and then both address and length become 0.
  machine.executeProgram(program, *f);
  EXPECT_EQ(f->resultAddress, 0u);
  EXPECT_EQ(f->resultLength, 0u);
  EXPECT_EQ(f->globalData.size(), 0u);
  delete f;

  // Out of budget: the result is read as it stands, the program becomes a
  // lone return and the next run leaves the block as it is.
  Assembler loop;
  loop.op(Inc, {R(0)});
  loop.op(Mov, {mem(3, 0x1C), R(0)});
  loop.jump(Jmp, 0);
  code = loop.bytes();
  machine.parseProgram(code.data(), (uint32_t)code.size(), program);
  f = makeFilter(100);
  machine.executeProgram(program, *f);
  // The last store happens just before the budget ends the run, so the slot holds 8333334. Masked
  // to 18 bits, that is 206870, which with address 0 stays inside the memory and is not emptied.
  EXPECT_EQ(f->resultLength, 8333334u & kVmMemoryMask);
  EXPECT_EQ(program.instructions[0].opcode, kOpRet);
  delete f;
  // A new filter with the same program: the disabling is kept in the program, not in the filter. A
  // program that writes no result gives back the whole block, here address 0 and length 100.
  f = makeFilter(100);
  machine.executeProgram(program, *f);
  EXPECT_EQ(f->resultAddress, 0u);
  EXPECT_EQ(f->resultLength, 100u);
  delete f;
}

// ===========================================================================
// End to end through the decoder
// ===========================================================================

class FilterVmStreamTest : public ::testing::Test {
protected:
  void SetUp() override { resetTestHost(); }
  LzHarness h;
};

TEST_F(FilterVmStreamTest, InterpretedAndStandardFiltersInADecodedStream) {
  LzStreamWriter w;
  w.tables();
  ByteVec head(300), x86(200), tail(100);
  for (size_t i = 0; i < head.size(); i++) head[i] = (uint8_t)(i * 3);
  // Calls every 9 bytes with small positive operands, which are converted.
  for (size_t i = 0; i < x86.size(); i++) x86[i] = (i % 9 == 0) ? 0xE8 : (i % 9 == 1) ? (uint8_t)(i * 5) : 0;
  for (size_t i = 0; i < tail.size(); i++) tail[i] = (uint8_t)(200 - i);

  w.literals(ByteVec(head.begin(), head.begin() + 100));
  // The interpreted program over the next 150 bytes.
  FilterRecord custom;
  custom.flags = FilterRecord::kNumber | FilterRecord::kLength;
  // The field is the program's index plus one. No program exists yet, so 1 names index 0, the next
  // free place, and the record has to bring the code.
  custom.numberField = 1;
  custom.length = 150;
  custom.code = programs::xorBlock(0x33);
  w.filterRecord(custom);
  w.literals(ByteVec(head.begin() + 100, head.end()));
  // x86Call over the next 200 bytes; R6 is the file position.
  FilterRecord call;
  call.flags = FilterRecord::kNumber | FilterRecord::kLength;
  // Index 1 is again one past the last known program, so this record also defines a new one.
  call.numberField = 2;
  call.length = 200;
  call.code = codeWithCrc(53, 0xAD576887u);
  w.filterRecord(call);
  w.literals(x86);
  // The first program again, without code, 20 bytes into the tail.
  FilterRecord again;
  again.flags = FilterRecord::kNumber | FilterRecord::kLength;
  again.numberField = 1;
  // The start counts from the output position at the record, here 500, so the filter covers output
  // bytes 520 to 549.
  again.start = 20;
  again.length = 30;
  w.filterRecord(again);
  w.literals(tail);
  w.endOfFile();

  // The expected output is built without the decoder: the first filter begins after 100 literals
  // and covers 150 bytes, so 100 to 249 change and the last 50 bytes of head stay as they are.
  ByteVec expected = head;
  for (int i = 100; i < 250; i++) expected[i] ^= 0x33;
  ByteVec filtered = x86;
  // R4 is the block length and R6 the 300 bytes of output before the block. The converted operands
  // depend on R6, so a wrong file position in the decoder would show in the comparison.
  uint32_t r[8] = {0, 0, 0, 0, 200, 0, 300, 0};
  std::vector<uint8_t> memory(kVmMemoryAlloc, 0);
  std::copy(filtered.begin(), filtered.end(), memory.begin());
  x86CallFilter(memory.data(), r, false);
  expected.insert(expected.end(), memory.begin(), memory.begin() + 200);
  ByteVec t = tail;
  for (int i = 20; i < 50; i++) t[i] ^= 0x33;
  expected.insert(expected.end(), t.begin(), t.end());
  // If x86CallFilter left the block unchanged, a decoder that ignored the record would pass as
  // well.
  ASSERT_NE(ByteVec(memory.begin(), memory.begin() + 200), x86); // the filter did something

  ByteVec out = h.decode(w.packed(), expected.size(), false);
  EXPECT_EQ(out, expected);
}

TEST_F(FilterVmStreamTest, FiltersCarryAcrossSolidFilesAndAreDiscardedByNonSolidOnes) {
  LzStreamWriter w;
  w.tables();
  FilterRecord def;
  def.flags = FilterRecord::kNumber | FilterRecord::kLength;
  def.numberField = 1;
  def.length = 10;
  def.code = programs::addToBlock(1);
  w.filterRecord(def);
  w.literals(ByteVec(10, 5));
  w.endOfFile();
  ASSERT_EQ(h.decode(w.packed(), 10, false), ByteVec(10, 6));

  // Solid: program 0 is still known; the record names it without code.
  w.nextFile(true);
  // Besides the program, the solid file goes on using the Huffman tables: none are written for it,
  // whereas the non-solid file below has to start with its own.
  FilterRecord use;
  use.flags = FilterRecord::kNumber | FilterRecord::kLength;
  use.numberField = 1;
  use.length = 4;
  w.filterRecord(use);
  w.literals(ByteVec(4, 7));
  w.endOfFile();
  EXPECT_EQ(h.decode(w.packed(), 4, true), ByteVec(4, 8));

  // Non-solid: the programs are gone, so a record naming program 1 (beyond
  // the empty list) ends the file there.
  w.nextFile(false);
  w.tables();
  w.literals(ByteVec(3, 1));
  // Field 2 means index 1, but with an empty list only index 0 could be defined. The three
  // literals before the record are still delivered, so 3 of the 7 requested bytes come out.
  FilterRecord missing = use;
  missing.numberField = 2;
  w.filterRecord(missing);
  w.literals(ByteVec(4, 7));
  w.endOfFile();
  EXPECT_EQ(h.decode(w.packed(), 7, false), ByteVec(3, 1));
}

} // namespace
