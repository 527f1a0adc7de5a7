// Writes the seed inputs of lz_fuzz: valid LZ streams that reach every part
// of the decoder (all match kinds, table changes, solid continuation, filter
// records with an interpreted program and with every standard filter), in the
// fuzzer's input layout. Built and run by tests/fuzz/seed.sh.
#include <cstdio>
#include <string>

#include "tests/unit/LzBitWriter.h"
#include "tests/unit/VmAssembler.h"

namespace {

// Sizes go in as little-endian 16-bit counts of 64-byte units, always rounded up past the size:
// 800 gives 800 / 64 + 1 = 13 units, or 832 bytes, and 0 still gives one unit. The split is a
// plain byte offset, also cut to 16 bits.
ByteVec header(uint8_t mode, size_t size1, size_t size2, size_t split) {
  size_t u1 = size1 / 64 + 1, u2 = size2 / 64 + 1;
  return {mode, (uint8_t)u1, (uint8_t)(u1 >> 8), (uint8_t)u2, (uint8_t)(u2 >> 8), (uint8_t)split,
          (uint8_t)(split >> 8)};
}

// A file that cannot be opened is skipped silently, and main still returns 0, so the target folder
// must exist beforehand.
void save(const std::string& dir, const std::string& name, const ByteVec& head, const ByteVec& packed) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(head.data(), 1, head.size(), f);
  std::fwrite(packed.data(), 1, packed.size(), f);
  std::fclose(f);
}

// The same seed and count give the same steps. Every fifth step becomes a match, but only once
// more than 300 bytes are out: distances reach 290 at most, so a match never points before the
// start of the output.
void someData(LzStreamWriter& w, uint32_t seed, int n) {
  for (int i = 0; i < n; i++) {
    uint32_t k = (uint32_t)i * 2654435761u + seed;
    if (i % 5 == 4 && w.out.size() > 300)
      w.match(3 + k % 40, 1 + (k >> 8) % 290);
    else
      w.literal((uint8_t)(k >> 24 & 0x3F) | ((i % 7 == 0) ? 0xE8 : 0));
  }
}

// Jump targets are instruction indexes: 6 is the Ret, 1 the Cmp. The test comes before the XOR, so
// a zero in R4 changes nothing.
ByteVec xorProgram() {
  vm::Assembler a;
  a.op(vm::Mov, {vm::R(0), vm::imm(0)});
  a.op(vm::Cmp, {vm::R(0), vm::R(4)});
  a.jump(vm::Jae, 6);
  a.b(vm::Xor, {vm::mem(0), vm::imm(0x5A)});
  a.op(vm::Inc, {vm::R(0)});
  a.jump(vm::Jmp, 1);
  a.op(vm::Ret);
  return a.bytes();
}

} // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";

  {
    LzStreamWriter w;
    w.tables();
    someData(w, 1, 2000);
    w.shortMatch(17);
    w.repeatMatch(2, 30);
    w.repeatLast();
    // The 2000 steps above write at least one byte each, so a distance of 1500 stays inside the
    // output.
    w.match(200, 1500);
    w.newTables(TableLengths(), true);
    someData(w, 2, 500);
    w.endOfFile();
    save(dir, "plain", header(0, w.out.size(), 0, 0), w.packed(16));
  }
  {
    LzStreamWriter w;
    w.tables();
    someData(w, 3, 800);
    w.endOfFile(true);
    ByteVec first = w.packed(0);
    // Taken before the second file is written, because w.out keeps growing across both files and
    // the second size is found by subtraction.
    size_t size1 = w.out.size();
    w.nextFile(true);
    someData(w, 4, 800);
    w.endOfFile(false);
    ByteVec both = first;
    ByteVec second = w.packed(16);
    both.insert(both.end(), second.begin(), second.end());
    save(dir, "solid", header(3, size1, w.out.size() - size1, first.size()), both);
  }
  {
    struct Standard {
      const char* name;
      uint32_t length, crc, r0, r1;
    };
    const Standard standards[] = {
        {"x86", 53, 0xAD576887u, 0, 0},   {"x86jump", 57, 0x3CD7E57Eu, 0, 0},
        {"ia64", 120, 0x3769893Fu, 0, 0}, {"delta", 29, 0x0E06077Du, 3, 0},
        {"rgb", 149, 0x1C2C5DC8u, 30, 1}, {"audio", 216, 0xBC85E701u, 2, 0},
        {"text", 40, 0x46B9C560u, 0, 0},
    };
    LzStreamWriter w;
    w.tables();
    someData(w, 5, 100);
    FilterRecord custom;
    custom.flags = FilterRecord::kNumber | FilterRecord::kLength;
    custom.numberField = 1;
    custom.length = 120;
    custom.code = xorProgram();
    w.filterRecord(custom);
    someData(w, 6, 300);
    FilterRecord again;
    again.flags = FilterRecord::kLength | FilterRecord::kUserData;
    again.start = 10;
    again.length = 60;
    again.userData = {1, 2, 3, 4};
    w.filterRecord(again);
    someData(w, 7, 300);
    // Number 1 belongs to the custom program above.
    uint32_t number = 2;
    for (const Standard& s : standards) {
      FilterRecord r;
      r.flags = FilterRecord::kNumber | FilterRecord::kLength | FilterRecord::kRegisters;
      r.numberField = number++;
      r.length = 240;
      r.registerMask = 3;
      r.registers[0] = s.r0;
      r.registers[1] = s.r1;
      r.code = vm::codeWithCrc(s.length, s.crc);
      w.filterRecord(r);
      someData(w, number, 300);
      // Saved inside the loop, before endOfFile, so each seed also holds all the filters before
      // it. The extra 64 adds one unit: 1000 bytes are declared as 17 units, or 1088.
      save(dir, std::string("filter_") + s.name, header(0, w.out.size() + 64, 0, 0), w.packed(16));
    }
    w.endOfFile();
    save(dir, "filters", header(0, w.out.size() + 64, 0, 0), w.packed(16));
  }
  return 0;
}
