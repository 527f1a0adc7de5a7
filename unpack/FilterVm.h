// FilterVm: the small 32-bit machine, modelled on an x86 subset, that runs
// filter programs carried in the compressed stream over its own 256 KiB
// memory. A program's code is parsed once into instructions; each run loads
// registers and the global area, interprets, and reports where the filtered
// bytes are. Recognised standard programs become one `standard` instruction
// that runs native code (StandardFilters).
#pragma once

#include "format/FilterFormat.h"
#include "platform/Types.h"
#include "unpack/BitReader.h"

struct FilterProgram;
struct PendingFilter;

// Flag bits of the machine.
constexpr uint32_t kVmFlagCarry = 1;
constexpr uint32_t kVmFlagZero = 2;
constexpr uint32_t kVmFlagSign = 0x80000000u;

// Instructions executed by one run before it fails. The fuzzers' build
// gives a run far fewer: a looping program would otherwise cost each such
// input a quarter of a second.
#ifdef OSTREL_FUZZ_VM_BUDGET
enum : int32_t { kVmInstructionBudget = OSTREL_FUZZ_VM_BUDGET };
#else
enum : int32_t { kVmInstructionBudget = 25000000 };
#endif

struct FilterOperand {
  enum : uint8_t {
    kNone,      // no operand; stands for its own value cell
    kRegister,  // R[reg]
    kImmediate, // its own value cell, which the program may even write to
    kMemory,    // memory at (R[reg] + displacement) AND 0x3FFFF
    kAbsolute,  // memory at (value + displacement) AND 0x3FFFF, value 0
  };
  uint8_t kind;
  uint8_t reg;           // register number for kRegister and kMemory
  uint32_t value;        // the immediate (a jump target as instruction index), else 0
  uint32_t displacement; // for kMemory and kAbsolute
};

struct FilterInstruction {
  uint8_t opcode;  // 0..40
  bool byteMode;   // works on 8-bit values
  FilterOperand first, second;
};

// The variable-length unsigned 32-bit number of programs and filter records.
uint32_t readVmNumber(BitReader& in);

class FilterVm {
public:
  FilterVm();
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates the memory the first time (or takes over the block an earlier
  // machine left, memAllocKept) and zero-fills it (a failed allocation ends
  // the process as out of memory); later calls keep its contents.
  void allocateMemory();
  bool hasMemory() const { return memory != nullptr; }

  // Copies min(n, 0x40000 - address) bytes to `address`; nothing when the
  // address is above 0x3FFFF.
  void setMemory(uint32_t address, const uint8_t* data, uint32_t n);

  // Turns program code into the instructions (always ending with a return)
  // and static data of `program`.
  void parseProgram(const uint8_t* code, uint32_t length, FilterProgram& program);

  // Runs `filter` with `program`'s instructions: fills in the filter's
  // result and replaces its global data. A run that exhausts the budget
  // disables the program (its first instruction becomes a return).
  void executeProgram(FilterProgram& program, PendingFilter& filter);

  // Interprets `count` instructions from index 0. True when the run ended by
  // a return from the outermost level or a jump outside the program; false
  // when the budget ran out.
  bool interpret(FilterInstruction* code, uint32_t count);

  uint8_t* memory;   // kVmMemoryAlloc bytes once allocated, else null; kept between runs
  size_t memoryAllocation; // bytes of the block at `memory` (a kept block)
  uint32_t R[8];     // registers; R[7] is the stack pointer
  uint32_t flags;    // kVmFlagCarry | kVmFlagZero | kVmFlagSign
  int32_t instructionBudget; // instructions one run may execute; kVmInstructionBudget
                             // (lowered only by tests that bound their runs)
  BitReader codeReader; // over the code being parsed

private:
  void parseOperand(FilterOperand& op, bool byteMode);
};
