// Fuzzer of the filter machine: arbitrary program code parsed and run, or a
// standard filter run directly, with arbitrary registers, global data and
// memory. Every run is bounded to a small instruction budget so that one
// input stays fast (a real run may take 25,000,000 instructions; the
// interpreter's steps are the same). Each program runs twice: the second
// run sees what the first left in memory and, after an exhausted budget,
// the disabled program.
//
// Input layout: byte 0 = mode (bit 0: a standard filter numbered by byte 1
// instead of parsed code), byte 1 = the standard filter's number, bytes
// 2-29 = R0..R6 (little-endian), bytes 30-31 = the code's length (modulo
// what follows), bytes 32-33 = the global data's length (modulo what
// follows the code), bytes 34-37 = the address where the rest is placed in
// memory; then the code, the global data and the memory contents.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Memory.h"
#include "tests/fuzz/FuzzHost.h"
#include "unpack/FilterVm.h"
#include "unpack/Filters.h"
#include "unpack/StandardFilters.h"
#include "unpack/VmMemory.h"

namespace {

const int32_t kFuzzBudget = 20000;

uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A run's result must lie inside the memory and its kept global data
// inside the global area.
void checkResult(const PendingFilter& filter) {
  check(filter.resultAddress + filter.resultLength < kVmMemorySize);
  check(filter.globalData.size() == 0 ||
        (filter.globalData.size() > kGlobalFixedSize && filter.globalData.size() <= kGlobalFixedSize + kGlobalMaxUserData));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 38) return 0;
  static FilterVm& vm = *new FilterVm();
  vm.allocateMemory();
  vm.instructionBudget = kFuzzBudget;
  memset(vm.memory, 0, kVmMemoryAlloc);

  const uint8_t* rest = data + 38;
  size_t left = size - 38;
  size_t codeLength = (size_t)(data[30] | data[31] << 8) % (left + 1);
  const uint8_t* code = rest;
  rest += codeLength;
  left -= codeLength;
  size_t globalLength = (size_t)(data[32] | data[33] << 8) % (left + 1);
  const uint8_t* global = rest;
  rest += globalLength;
  left -= globalLength;
  vm.setMemory(le32(data + 34) & 0x7FFFF, rest, (uint32_t)(left < kVmMemorySize ? left : kVmMemorySize));

  PendingFilter filter;
  for (int i = 0; i < 7; i++) filter.initialRegisters[i] = le32(data + 2 + 4 * i);
  filter.globalData.resize(globalLength);
  if (globalLength != 0) memcpy(filter.globalData.data(), global, globalLength);

  FilterProgram program;
  try {
    if (data[0] & 1) {
      FilterInstruction standard;
      memset(&standard, 0, sizeof standard);
      standard.opcode = kOpStandard;
      standard.first.kind = FilterOperand::kImmediate;
      standard.first.value = data[1];
      program.instructions.push(standard);
      FilterInstruction ret;
      memset(&ret, 0, sizeof ret);
      ret.opcode = kOpRet;
      program.instructions.push(ret);
    } else {
      vm.parseProgram(code, (uint32_t)codeLength, program);
      check(program.instructions.size() > 0 && program.instructions[program.instructions.size() - 1].opcode == kOpRet);
      filter.staticData.resize(program.staticData.size());
      if (program.staticData.size() != 0)
        memcpy(filter.staticData.data(), program.staticData.data(), program.staticData.size());
    }
    for (int run = 0; run < 2; run++) {
      vm.executeProgram(program, filter);
      checkResult(filter);
    }
  } catch (const FuzzExit&) {
  }
  return 0;
}
