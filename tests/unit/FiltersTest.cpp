// Filters: parsing filter records (flags, lengths, program reuse, failures),
// the write-out with filters applied (chains, deferral, blocks not yet
// complete, persistent data), and the native standard filters.
#include <gtest/gtest.h>

#include <random>

#include "extract/PackedStream.h"
#include "platform/ErrorState.h"
#include "platform/Strings.h"
#include "tests/unit/FilterPrograms.h"
#include "tests/unit/LzBitWriter.h"
#include "tests/unit/TestHost.h"
#include "unpack/Filters.h"
#include "unpack/RingWindow.h"
#include "unpack/StandardFilters.h"
#include "unpack/VmMemory.h"

namespace {

// Window positions wrap at this size, 4 MiB, so the tests choose block starts near it to provoke
// wrapping and deferral.
const uint32_t kRing = RingWindow::kSize;

// ===========================================================================
// Records and write-out over a ring whose output goes into memory
// ===========================================================================

class FiltersTest : public ::testing::Test {
protected:
  // The test host is shared state that outlives a fixture, and one test leaves its cancelled flag
  // set, so it is reset before anything polls it. The limit of ~0 keeps the unpacked size from
  // cutting off output.
  void SetUp() override {
    resetTestHost();
    // 12 MiB leaves room for the longest test, which writes a little more than one 4 MiB ring
    // pass. The stream is handed a pointer into this vector on the next line, so the vector must
    // not be resized afterwards.
    out.assign(12u << 20, 0);
    stream.setMemoryOutput(out.data(), out.size());
    window.unpackedLimit = ~0ull;
  }

  // The stream counts memoryRoom down from out.size(), so what has been written is the buffer
  // minus that remaining room. After 250 bytes, the room is 12 MiB - 250 and the first 250 bytes
  // are returned.
  ByteVec written() const { return ByteVec(out.begin(), out.end() - (long)stream.memoryRoom); }
  void put(const ByteVec& bytes) {
    for (uint8_t b : bytes) window.putByte(b);
  }
  // The i / 256 term shifts the sequence by one every 256 bytes, so the data doesn't simply repeat
  // with that period and a block taken from the wrong place shows up. Different seeds shift the
  // start by 7 each.
  static ByteVec pattern(size_t n, uint32_t seed = 1) {
    ByteVec v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 13 + seed * 7 + i / 256);
    return v;
  }
  // Serialises the record and parses it against the window as it stands now. The block start
  // counts from the current writePos, so a test must call this before it puts the bytes of the
  // block.
  bool record(const FilterRecord& r) {
    ByteVec body = r.body();
    return filters.parseFilterRecord(r.flags, body.data(), (uint32_t)body.size(), window);
  }
  // A record defining program number `n` (0-based) with `code`.
  static FilterRecord define(uint32_t n, const ByteVec& code, uint32_t length, uint32_t start = 0) {
    // The record carries n + 1 because a number field of 0 means "discard everything". A
    // definition must use the next free number: n equal to the current program count adds a
    // program, while a larger n is refused.
    FilterRecord r;
    r.flags = FilterRecord::kNumber | FilterRecord::kLength;
    r.numberField = n + 1;
    r.code = code;
    r.length = length;
    r.start = start;
    return r;
  }
  // A record for an existing program.
  static FilterRecord use(uint32_t n, uint32_t length, uint32_t start = 0) {
    // Leaves the code empty, because the parser finds program n in its list. Program n must have
    // been defined by an earlier record, otherwise the parser would expect code here.
    FilterRecord r;
    r.flags = FilterRecord::kNumber | FilterRecord::kLength;
    r.numberField = n + 1;
    r.length = length;
    r.start = start;
    return r;
  }
  // Slots of filters that are done may be null, so the last entry isn't necessarily the newest
  // live filter. The test i-- > 0 compares before it decrements, which visits index size - 1 down
  // to 0 without unsigned wrap and returns null for an empty list.
  PendingFilter* newest() {
    for (size_t i = filters.pending.size(); i-- > 0;)
      if (filters.pending[i] != nullptr) return filters.pending[i];
    return nullptr;
  }
  // Counts live filters and not list slots, since a freed filter can leave a null entry behind.
  size_t pendingCount() const {
    size_t n = 0;
    for (size_t i = 0; i < filters.pending.size(); i++) n += filters.pending[i] != nullptr;
    return n;
  }
  void flush() { filters.flushWindow(window); }

  // Must be declared before window, which binds a reference to it during construction.
  PackedStream stream;
  RingWindow window{stream};
  FilterSet filters;
  ByteVec out;
};

TEST_F(FiltersTest, RecordFieldsGoIntoThePendingFilter) {
  // Both positions move together, so no bytes are waiting to be written and the block, though it
  // wraps past the end of the ring, isn't deferred.
  window.writePos = window.flushedPos = kRing - 100;
  FilterRecord r = define(0, programs::xorBlock(), 300, 5);
  r.flags |= FilterRecord::kPlus258 | FilterRecord::kRegisters | FilterRecord::kUserData;
  r.registerMask = 0x45; // R0, R2, R6
  r.registers[0] = 7;
  r.registers[2] = 9;
  r.registers[6] = 11;
  r.userData = {1, 2, 3};
  ASSERT_TRUE(record(r));

  PendingFilter* f = newest();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->blockStart, 163u); // (4 MiB - 100 + 5 + 258) mod 4 MiB
  EXPECT_EQ(f->blockLength, 300u);
  EXPECT_FALSE(f->deferred);
  EXPECT_EQ(f->runCount, 0u);
  // R0, R2 and R6 come from the record. The rest are defaults: R3 is 0x3C000, R4 the block length,
  // R5 the run count, and R1 stays 0.
  const uint32_t regs[7] = {7, 0, 9, 0x3C000, 300, 0, 11};
  for (int i = 0; i < 7; i++) EXPECT_EQ(f->initialRegisters[i], regs[i]) << i;
  // 64 fixed bytes followed by the 3 bytes of user data.
  ASSERT_EQ(f->globalData.size(), 67u);
  // The fixed part repeats the seven registers at 0x00 to 0x1B, then holds the block length at
  // 0x1C, the result address at 0x20 and the run count at 0x2C. User data starts at offset 64.
  const uint8_t* g = f->globalData.data();
  for (int i = 0; i < 7; i++) EXPECT_EQ(vmLoad32(g + 4 * i), regs[i]) << i;
  EXPECT_EQ(vmLoad32(g + 0x1C), 300u);
  EXPECT_EQ(vmLoad32(g + 0x20), 0u);
  EXPECT_EQ(vmLoad32(g + 0x2C), 0u);
  for (int i = 0x30; i < 0x40; i++) EXPECT_EQ(g[i], 0) << i;
  EXPECT_EQ(g[64], 1);
  EXPECT_EQ(g[65], 2);
  EXPECT_EQ(g[66], 3);
  EXPECT_EQ(filters.programs.size(), 1u);
  EXPECT_EQ(filters.lastBlockLengths[0], 300u);
}

TEST_F(FiltersTest, ProgramsAreReusedWithRunCountsAndBlockLengths) {
  struct Step {
    FilterRecord record;
    uint32_t program, runCount, length;
  };
  FilterRecord bare; // no flags: the last program, its last block length
  // use() sets the length flag too, so the flags are replaced to leave the number alone. The block
  // length must then come from what the program used last.
  FilterRecord noLength = use(0, 0);
  noLength.flags = FilterRecord::kNumber;
  // Lengths and run counts are kept per program. The fourth step goes back to program 0 and gets
  // 50, not the 70 that program 1 used just before; the last step gets 20, because the explicit
  // length replaced 70. Nothing is flushed here, so the run count goes up when a filter is
  // scheduled and not when it runs.
  const Step steps[] = {
      {define(0, programs::xorBlock(), 50), 0, 0, 50},
      {bare, 0, 1, 50},
      {define(1, programs::addToBlock(1), 70), 1, 0, 70},
      {noLength, 0, 2, 50},
      {bare, 0, 3, 50},
      {use(1, 20), 1, 1, 20},
      {bare, 1, 2, 20},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(record(s.record));
    PendingFilter* f = newest();
    EXPECT_EQ(f->programNumber, s.program);
    EXPECT_EQ(f->runCount, s.runCount);
    EXPECT_EQ(f->initialRegisters[5], s.runCount);
    EXPECT_EQ(vmLoad32(f->globalData.data() + 0x2C), s.runCount);
    EXPECT_EQ(f->blockLength, s.length);
    EXPECT_EQ(f->initialRegisters[4], s.length);
  }
  // Seven records leave two programs, since reuse adds no entry to the list.
  EXPECT_EQ(filters.programs.size(), 2u);
}

TEST_F(FiltersTest, StaticDataOfTheProgramIsCopiedIntoEachFilter) {
  vm::Assembler a;
  a.data({9, 8, 7, 6, 5});
  a.op(vm::Ret);
  ASSERT_TRUE(record(define(0, a.bytes(), 10)));
  // This record carries no code, so the five data bytes checked below can only come from the
  // stored program.
  ASSERT_TRUE(record(use(0, 10)));
  PendingFilter* f = newest();
  ASSERT_EQ(f->staticData.size(), 5u);
  EXPECT_EQ(f->staticData[0], 9);
  EXPECT_EQ(f->staticData[4], 5);
}

TEST_F(FiltersTest, DamagedRecordsFail) {
  // Writes bare numbers in the order the parser reads them without the length flag: number field,
  // block start, code length. With {3, 0, 10} the record asks for program 2 while the list is
  // empty.
  auto rawBody = [](std::initializer_list<uint32_t> numbers) {
    LzBitWriter w;
    for (uint32_t n : numbers) w.putVmNumber(n);
    return w.finish(8);
  };
  struct Case {
    const char* name;
    uint32_t flags;
    ByteVec body;
  };
  const Case cases[] = {
      {"program beyond the list", FilterRecord::kNumber, rawBody({3, 0, 10})},
      {"code length 0", FilterRecord::kNumber, rawBody({1, 0, 0})},
      {"code length 65,536", FilterRecord::kNumber, rawBody({1, 0, 0x10000})},
      {"code longer than the reader", FilterRecord::kNumber, rawBody({1, 0, 40000})},
      {"user data above 8,128", FilterRecord::kNumber | FilterRecord::kUserData,
       [] {
         LzBitWriter w;
         w.putVmNumber(1);
         w.putVmNumber(0);
         ByteVec code = programs::xorBlock();
         w.putVmNumber((uint32_t)code.size());
         w.putBytes(code);
         // One more than the largest accepted user data size. The code before it is valid, so
         // parsing gets as far as this number, by which time the filter has been listed.
         w.putVmNumber(8129);
         return w.finish(8);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a program left by one case could turn number field 1 of the next from a
    // definition into a reuse, and its code length would not be read. The last case isn't followed
    // by a discard, so the count after the loop shows what that failure left.
    filters.discardFilters();
    EXPECT_FALSE(filters.parseFilterRecord(c.flags, c.body.data(), (uint32_t)c.body.size(), window));
  }
  // A failure after the filter was listed leaves it listed.
  EXPECT_EQ(pendingCount(), 1u);
}

// Numbers 0 to 1024 fit and 1025 is refused without growing the list. The code is small so that
// the limit on the count is reached before the limit on held memory.
TEST_F(FiltersTest, AtMost1025Programs) {
  ByteVec code = programs::xorBlock();
  for (uint32_t n = 0; n < 1025; n++) ASSERT_TRUE(record(define(n, code, 4))) << n;
  EXPECT_FALSE(record(define(1025, code, 4)));
  EXPECT_EQ(filters.programs.size(), 1025u);
}

TEST_F(FiltersTest, ProgramNumberZeroDiscardsEverything) {
  ASSERT_TRUE(record(define(0, programs::xorBlock(), 10)));
  ASSERT_TRUE(record(define(1, programs::addToBlock(3), 10)));
  ASSERT_TRUE(record(use(0, 12)));
  ASSERT_EQ(pendingCount(), 3u);
  FilterRecord r = define(0, programs::addToBlock(5), 30);
  // Overrides the 1 that define() stored. The discard happens first, so the code in the same
  // record becomes program 0 again, with a run count of 0, and its filter is the one left pending.
  r.numberField = 0;
  ASSERT_TRUE(record(r));
  EXPECT_EQ(filters.programs.size(), 1u);
  EXPECT_EQ(filters.lastBlockLengths.size(), 1u);
  EXPECT_EQ(pendingCount(), 1u);
  EXPECT_EQ(newest()->runCount, 0u);
  EXPECT_EQ(filters.lastProgram, 0u);
}

TEST_F(FiltersTest, TheListOfPendingFiltersIsBounded) {
  // Nothing is put or flushed in this test, so no filter runs and no slot comes free; the refusal
  // is due to the list being full, and it leaves the count at the limit.
  ASSERT_TRUE(record(define(0, programs::xorBlock(), 4, 1000)));
  for (uint32_t i = 1; i < FilterSet::kMaxPending; i++) ASSERT_TRUE(record(use(0, 4, 1000))) << i;
  EXPECT_FALSE(record(use(0, 4, 1000)));
  EXPECT_EQ(pendingCount(), (size_t)FilterSet::kMaxPending);
}

TEST_F(FiltersTest, WriteOutAppliesAFilterToItsBlock) {
  ByteVec before = pattern(50, 1), block = pattern(100, 2), after = pattern(100, 3);
  put(before);
  // Recorded when writePos is 50, so the filter covers 50..149 and the bytes on both sides must
  // come out unchanged.
  ASSERT_TRUE(record(define(0, programs::xorBlock(), 100)));
  put(block);
  put(after);
  flush();
  ByteVec expected = before;
  for (uint8_t b : block) expected.push_back(b ^ 0x5A);
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(written(), expected);
  EXPECT_EQ(window.flushedPos, window.writePos);
  EXPECT_EQ(window.writtenCount, 250u);
  // A filter that has run is freed by the write-out.
  EXPECT_EQ(pendingCount(), 0u);
}

TEST_F(FiltersTest, FiltersOverTheSameBlockRunAsAChain) {
  ByteVec block = pattern(100, 4), after = pattern(10, 5);
  // xor, then +1 over the xor result (same length), then the first half of
  // that, then +2 over the half: one write of the final 50 bytes.
  ASSERT_TRUE(record(define(0, programs::xorBlock(), 100)));
  // A filter joins the chain when it starts at the same position and its length equals the size of
  // the previous result. That is why the fourth record says 50, the output size of firstHalf, and
  // not 100.
  ASSERT_TRUE(record(define(1, programs::addToBlock(1), 100)));
  ASSERT_TRUE(record(define(2, programs::firstHalf(), 100)));
  ASSERT_TRUE(record(define(3, programs::addToBlock(2), 50)));
  put(block);
  put(after);
  flush();
  ByteVec expected;
  // For i = 0 the block byte is 4 * 7 = 0x1C; xor 0x5A gives 0x46, and adding 1 and then 2 gives
  // 0x49.
  for (int i = 0; i < 50; i++) expected.push_back((uint8_t)(((block[i] ^ 0x5A) + 1) + 2));
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(written(), expected);
  // The count follows the filtered output, 50 + 10, although the window moved on by 110 bytes.
  EXPECT_EQ(window.writtenCount, 60u);
  EXPECT_EQ(pendingCount(), 0u);
}

TEST_F(FiltersTest, ALongChainPollsForTheUserBreakBeforeEachRun) {
  // 64 filters over one block, some 24 million instructions each: the chain
  // runs for seconds before its result is written (and the write polls).
  ByteVec block = pattern(16, 6);
  ASSERT_TRUE(record(define(0, programs::countdown(12000000), 16)));
  for (int i = 1; i < 64; i++) ASSERT_TRUE(record(use(0, 16)));
  put(block);
  // The flag is set after this poll, so the call starts the 50 ms clock without exiting. By the
  // time the chain has run a few programs, that interval has passed.
  pollUserBreak(); // a break counts once 50 ms have passed since the first poll
  testHost().cancelled = true;
  // The exit leaves flush() before the chain's result is written, which is what the empty output
  // below shows.
  EXPECT_EQ(catchExit([&] { flush(); }), (int64_t)kExitUserBreak);
  EXPECT_TRUE(written().empty()) << "the whole chain ran before the break was noticed";
}

TEST_F(FiltersTest, MemoryHeldByProgramsAndFiltersIsBounded) {
  // Programs of 40,000 instructions (30 KB of code each, about 1.1 MB as
  // instructions): 1,025 of them would hold over a gigabyte.
  ByteVec big = programs::returns(40000);
  // Serves both as the count and as the next program number, so each definition names the next
  // free slot. The loop ends at the first refused record.
  uint32_t defined = 0;
  while (defined < FilterSet::kMaxPrograms && record(define(defined, big, 4))) defined++;
  EXPECT_GT(defined, 8u) << "a few large programs are allowed";
  EXPECT_LT(defined, 100u) << "programs were not bounded by the memory they hold";
  // The limit is a threshold and not a hard ceiling: the total may pass it by the share of the
  // last record, here less than 2 MiB.
  EXPECT_GT(filters.heldBytes, (uint64_t)FilterSet::kMaxHeldBytes);
  EXPECT_LT(filters.heldBytes, (uint64_t)FilterSet::kMaxHeldBytes + (2u << 20));

  // Pending filters with the most user and static data each: 8,192 of them
  // would hold over 130 MB.
  filters.discardFilters();
  EXPECT_EQ(filters.heldBytes, 0u);
  vm::Assembler withData;
  // 8,000 bytes of static data and 8,000 of user data make about 16 KB per filter, so the held
  // memory runs out long before the 8,192 slots do.
  withData.data(ByteVec(8000, 0x77)).op(vm::Ret);
  FilterRecord first = define(0, withData.bytes(), 4);
  first.flags |= FilterRecord::kUserData;
  first.userData = ByteVec(8000, 0x55);
  ASSERT_TRUE(record(first));
  // Starts at 1 because the record that defined the program has already scheduled a filter.
  uint32_t scheduled = 1;
  FilterRecord more = use(0, 4);
  more.flags |= FilterRecord::kUserData;
  more.userData = first.userData;
  while (scheduled < FilterSet::kMaxPending && record(more)) scheduled++;
  EXPECT_GT(scheduled, 1000u);
  EXPECT_LT(scheduled, 5000u) << "pending filters were not bounded by the memory they hold";

  // Freed filters give their share back.
  filters.discardFilters();
  ASSERT_TRUE(record(define(0, programs::xorBlock(), 4)));
  // If discarding hadn't returned the shares of the freed filters, the total would still be near
  // the limit.
  EXPECT_LT(filters.heldBytes, 20000u);
}

TEST_F(FiltersTest, ABlockNotYetCompleteStopsTheWriteOutAtItsStart) {
  ByteVec head = pattern(20, 6), part1 = pattern(40, 7), part2 = pattern(80, 8);
  put(head);
  ASSERT_TRUE(record(define(0, programs::xorBlock(), 100)));
  put(part1);
  // writePos is 60 here, so start 100 puts this block at 160..164, beyond anything the test puts.
  ASSERT_TRUE(record(define(1, programs::addToBlock(1), 5, 100)));
  // Set by hand, because the parser wouldn't defer a block this near. It shows that a write-out
  // that stops early still clears the flag on the filters after the one it stopped at.
  newest()->deferred = true;
  flush();
  EXPECT_EQ(written(), head);
  // The bytes from 20 on stay in the window untouched, so the next write-out can run the filter
  // over the whole block.
  EXPECT_EQ(window.flushedPos, 20u);
  EXPECT_FALSE(newest()->deferred); // cleared for every later filter too

  // Brings writePos to 140. The first 60 of these bytes complete the block 20..119 and the other
  // 20 follow it unfiltered.
  put(part2);
  flush();
  ByteVec block = part1;
  block.insert(block.end(), part2.begin(), part2.end());
  ByteVec expected = head;
  for (int i = 0; i < 100; i++) expected.push_back(block[i] ^ 0x5A);
  // The second filter's block (160..164) is not reached; 120..139 is plain.
  expected.insert(expected.end(), block.begin() + 100, block.end());
  EXPECT_EQ(written(), expected);
  // The xor filter has run and is gone; the one waiting for 160..164 is kept.
  EXPECT_EQ(pendingCount(), 1u);
}

TEST_F(FiltersTest, ABlockOneRingPassAheadIsDeferredByOneWriteOut) {
  put(pattern(100, 9));
  flush();
  put(pattern(50, 10)); // waiting: 100..149, room 4 MiB - 50
  // The start is measured from 150, so the block lands at (150 + 4 MiB - 40) mod 4 MiB = 110. That
  // position now holds waiting bytes of the current pass. As the distance of 4 MiB - 40 exceeds
  // the room of 4 MiB - 50, the block must belong to the next pass.
  ASSERT_TRUE(record(define(0, programs::xorBlock(), 20, kRing - 40)));
  PendingFilter* f = newest();
  ASSERT_TRUE(f->deferred);
  ASSERT_EQ(f->blockStart, 110u);
  flush(); // skips the filter: 110..129 of this pass are plain
  EXPECT_FALSE(f->deferred);
  ByteVec plain = written();
  ASSERT_EQ(plain.size(), 150u);
  EXPECT_EQ(plain[110], pattern(50, 10)[10]);

  // Around the ring to position 140 of the next pass.
  ByteVec next = pattern(kRing - 150 + 140, 11);
  put(next);
  flush();
  ByteVec all = written();
  ASSERT_EQ(all.size(), 150 + next.size());
  // Output index of ring position 110 in the second pass, which is 4 MiB + 110. Seen from next,
  // which began at output 150, it is index 4 MiB - 40, the start given in the record.
  size_t blockAt = 150 + (kRing - 150) + 110;
  for (size_t i = 0; i < 20; i++) ASSERT_EQ(all[blockAt + i], next[blockAt - 150 + i] ^ 0x5A) << i;
  // This check and the one after it pin both edges of the block: the bytes just before and just
  // after it are plain.
  EXPECT_EQ(all[blockAt - 1], next[blockAt - 151]);
  EXPECT_EQ(all[blockAt + 20], next[blockAt - 150 + 20]);
}

TEST_F(FiltersTest, AResultOutsideMemoryWritesNothingForTheBlock) {
  put(pattern(10, 12));
  // The program reports a result that doesn't lie inside VM memory. The 30 bytes of the block are
  // dropped, but the window still moves past them, so 15 of the 45 bytes are written and the tail
  // isn't held back.
  ASSERT_TRUE(record(define(0, programs::outOfRangeResult(), 30)));
  put(pattern(30, 13));
  put(pattern(5, 14));
  flush();
  ByteVec expected = pattern(10, 12);
  ByteVec tail = pattern(5, 14);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(written(), expected);
  EXPECT_EQ(window.flushedPos, window.writePos);
}

TEST_F(FiltersTest, PersistentDataOutlivesARunAndReplacesUserData) {
  ASSERT_TRUE(record(define(0, programs::runCounter(), 4)));
  put(pattern(4, 15));
  flush();
  FilterRecord again = use(0, 4);
  again.flags |= FilterRecord::kUserData;
  // If the second run started from these bytes, its first output byte would be 0x78 instead of 2.
  again.userData = {0x77, 0, 0, 0};
  ASSERT_TRUE(record(again));
  put(pattern(4, 16));
  flush();
  ByteVec w = written();
  ASSERT_EQ(w.size(), 8u);
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[4], 2); // counted on from the kept 1, not from the user data 0x77
  // The 64 fixed bytes plus the 4 bytes of the counter, kept with the program and not with the
  // filter, which is freed after its run.
  EXPECT_EQ(filters.programs[0]->persistentData.size(), 68u);
}

TEST_F(FiltersTest, ProgramsSeeTheFilePositionOfTheirBlock) {
  put(pattern(1000, 17));
  // The 1,000 bytes before the block have not been flushed yet. The program still has to see 1000,
  // so the count must include the bytes written earlier in the same write-out. The last of its
  // three words stays 0.
  ASSERT_TRUE(record(define(0, programs::writtenCount(), 12)));
  put(pattern(12, 18));
  flush();
  ByteVec w = written();
  ASSERT_EQ(w.size(), 1012u);
  EXPECT_EQ(vmLoad32(&w[1000]), 1000u);
  EXPECT_EQ(vmLoad32(&w[1004]), 1000u);
  EXPECT_EQ(vmLoad32(&w[1008]), 0u);
}

// ===========================================================================
// Standard filters
// ===========================================================================

class FiltersStandardTest : public ::testing::Test {
protected:
  ByteVec memory = ByteVec(kVmMemoryAlloc, 0);
  // The filters take the block length from R4 and the block's position from R6. R0 and R1 hold the
  // parameters of the output filters, such as the channel count, or the width and red position.
  uint32_t regs[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  // Overwrites just the start of memory, so tests that place several blocks clear it in between;
  // otherwise the output of an earlier case could satisfy a later check.
  void place(const ByteVec& block) {
    std::copy(block.begin(), block.end(), memory.begin());
    regs[4] = (uint32_t)block.size();
  }
  ByteVec at(uint32_t address, uint32_t n) const {
    return ByteVec(memory.begin() + address, memory.begin() + address + n);
  }
  // Reads a word a filter left for its caller: the result address at 0x20 and, for the text
  // filter, the result length at 0x1C.
  uint32_t global(uint32_t offset) const { return vmLoad32(&memory[kVmGlobalAddress + offset]); }
};

TEST_F(FiltersStandardTest, RecognitionNeedsLengthAndCrc) {
  EXPECT_EQ(findStandardFilter(53, 0xAD576887u), kStandardX86Call);
  EXPECT_EQ(findStandardFilter(57, 0x3CD7E57Eu), kStandardX86CallJump);
  EXPECT_EQ(findStandardFilter(216, 0xBC85E701u), kStandardAudio);
  EXPECT_EQ(findStandardFilter(54, 0xAD576887u), kStandardNone);
  // Pairs one filter's length with another's CRC; both must belong to the same entry.
  EXPECT_EQ(findStandardFilter(53, 0x3CD7E57Eu), kStandardNone);
}

TEST_F(FiltersStandardTest, X86CallOperands) {
  struct Case {
    uint32_t r6, operand, expected;
  };
  // The opcode is at 0, so the offset is r6 + 1, the position just past it. An operand from 0 to
  // below 16 MiB has the offset subtracted. A negative one gains 16 MiB, provided that adding the
  // offset makes it non-negative: with r6 = 9, -5 + 10 = 5, so the result is 0x00FFFFFB.
  const Case cases[] = {
      {0, 0x00FFFFFF, 0x00FFFFFE}, // offset 1
      {0, 0x01000000, 0x01000000}, // not below 16 MiB: left alone
      {0, (uint32_t)-5, (uint32_t)-5}, // -5 + 1 is negative
      {9, (uint32_t)-5, 0x00FFFFFB},   // -5 + 10 >= 0: + 16 MiB
      {0, 0, 0xFFFFFFFF},
      {0x1000, 0x2000, 0x2000 - 0x1001},
  };
  for (const Case& c : cases) {
    // The padding keeps the opcode out of the last four bytes, where it would not be converted.
    ByteVec block = {0xE8, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90};
    vmStore32(&block[1], c.operand);
    place(block);
    regs[6] = c.r6;
    x86CallFilter(memory.data(), regs, false);
    EXPECT_EQ(vmLoad32(&memory[1]), c.expected) << c.r6 << " " << c.operand;
    EXPECT_EQ(memory[5], 0x90);
  }
}

TEST_F(FiltersStandardTest, X86CallBoundsAndPositions) {
  struct Case {
    const char* name;
    ByteVec block;
    bool jumps;
    ByteVec expected;
  };
  // An opcode counts if its index is below length - 4. In 8 bytes, E8 at index 4 is ignored, while
  // at index 3 it is converted with offset 4.
  const Case cases[] = {
      {"4 bytes are left alone", {0xE8, 5, 0, 0}, false, {0xE8, 5, 0, 0}},
      {"E8 within the last 4 bytes", {0x90, 0x90, 0x90, 0x90, 0xE8, 5, 0, 0}, false,
       {0x90, 0x90, 0x90, 0x90, 0xE8, 5, 0, 0}},
      {"E8 just before them", {0x90, 0x90, 0x90, 0xE8, 5, 0, 0, 0}, false,
       {0x90, 0x90, 0x90, 0xE8, 1, 0, 0, 0}}, // 5 - offset 4
      {"E9 only with jumps", {0xE9, 8, 0, 0, 0, 0}, false, {0xE9, 8, 0, 0, 0, 0}},
      {"E9 with jumps", {0xE9, 8, 0, 0, 0, 0}, true, {0xE9, 7, 0, 0, 0, 0}},
      {"an operand byte E8 is skipped", {0xE8, 0xE8, 0, 0, 0, 0xE8, 9, 0, 0, 0, 0},
       false, {0xE8, 0xE7, 0, 0, 0, 0xE8, 3, 0, 0, 0, 0}}, // offsets 1 and 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory.assign(kVmMemoryAlloc, 0);
    place(c.block);
    regs[6] = 0;
    x86CallFilter(memory.data(), regs, c.jumps);
    EXPECT_EQ(at(0, (uint32_t)c.block.size()), c.expected);
  }
}

// The filter against the byte-at-a-time statement of it, over random blocks
// of every length up to 80 and a few long ones, with opcodes dense and
// sparse, at every alignment of the word scan, and with opcode bytes right
// after the block (which must neither be converted nor let a conversion
// start within the last four bytes); the memory after the block stays as it
// was.
TEST_F(FiltersStandardTest, X86CallMatchesTheByteByByteStatement) {
  auto reference = [](ByteVec& m, uint32_t length, uint32_t r6, bool jumps) {
    // Also keeps length - 4 from wrapping around, since the subtraction is unsigned.
    if (length < 4) return;
    uint32_t offset = r6;
    for (uint32_t p = 0; p < length - 4;) {
      uint8_t op = m[p];
      p++;
      offset++;
      if (op == 0xE8 || (jumps && op == 0xE9)) {
        int32_t a = (int32_t)vmLoad32(&m[p]);
        if (a < 0) {
          // The sum is formed unsigned, to avoid signed overflow, and only then read as signed.
          if ((int32_t)((uint32_t)a + offset) >= 0) vmStore32(&m[p], (uint32_t)a + 0x1000000u);
        } else if (a < 0x1000000) {
          vmStore32(&m[p], (uint32_t)a - offset);
        }
        // Steps over the operand whether or not it was changed, so its bytes are not taken for
        // opcodes. The offset moves with p to stay at r6 plus the position.
        p += 4;
        offset += 4;
      }
    }
  };
  std::mt19937 rng(31);
  std::vector<uint32_t> lengths;
  for (uint32_t n = 0; n <= 80; n++) lengths.push_back(n);
  for (uint32_t n : {1000u, 4097u, 65536u + 3u}) lengths.push_back(n);
  for (uint32_t length : lengths)
    for (uint32_t density : {2u, 9u, 200u})
      for (bool jumps : {false, true}) {
        ByteVec block(length);
        for (uint8_t& b : block) {
          uint32_t r = rng();
          b = r % density == 0 ? (uint8_t)(0xE8 + (r >> 8) % 2) : (uint8_t)(r >> 16);
          // Removes opcodes that arose by chance, so that density alone controls how often they
          // appear.
          if (b >= 0xE8 && b <= 0xE9 && r % density != 0) b = 0x90;
          // Fully random operands would mostly lie outside the range that gets converted. Frequent
          // 00 and FF top bytes reach both the subtracting and the adding branch.
          if ((r >> 24) % 3 == 0) b = (uint8_t)((r >> 10) % 2 ? 0xFF : 0x00); // operands near 0 and -1
        }
        memory.assign(kVmMemoryAlloc, 0);
        place(block);
        // Done before the copy is taken, so both sides start from the same bytes. The comparison
        // covers these 16 bytes too and catches a write past the block.
        for (uint32_t i = 0; i < 16; i++) memory[length + i] = 0xE8;
        ByteVec expected = memory;
        uint32_t r6 = rng() % 0x2000000;
        regs[6] = r6;
        reference(expected, length, r6, jumps);
        x86CallFilter(memory.data(), regs, jumps);
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + length + 16, memory.begin()))
            << "length " << length << " density " << density << " jumps " << jumps;
      }
}

// Bit fields of an IA-64 bundle, read bit by bit (least significant first).
uint32_t bundleField(const ByteVec& m, size_t start, uint32_t bit, uint32_t n) {
  uint32_t v = 0;
  // Bit numbers count from the first byte of the bundle: bit 59, where the address of slot 1
  // begins, is bit 3 of byte 7.
  for (uint32_t i = 0; i < n; i++) v |= ((m[start + (bit + i) / 8] >> ((bit + i) % 8)) & 1u) << i;
  return v;
}
// Stores the low n bits of v and leaves the neighbouring bits alone, so the opcode and address of
// a slot can be set independently.
void setBundleField(ByteVec& m, size_t start, uint32_t bit, uint32_t n, uint32_t v) {
  for (uint32_t i = 0; i < n; i++) {
    uint8_t& b = m[start + (bit + i) / 8];
    uint8_t mask = (uint8_t)(1u << ((bit + i) % 8));
    b = (uint8_t)(((v >> i) & 1) ? (b | mask) : (b & ~mask));
  }
}

TEST_F(FiltersStandardTest, Ia64BranchBundles) {
  std::mt19937 rng(5);
  ByteVec block(64);
  for (uint8_t& b : block) b = (uint8_t)rng();
  // Bundle 0: template 16 (slot 2 only), opcode 5: converted with offset 3.
  block[0] = (block[0] & 0xE0) | 16;
  // Slot s starts its 20-bit address at bit 18 + 41 * s and has its opcode 24 bits further on. For
  // slot 2 these are bits 100 and 124.
  setBundleField(block, 0, 18 + 82 + 24, 4, 5);
  setBundleField(block, 0, 18 + 82, 20, 0x12345);
  // Bundle 1: template 22 (slots 0, 1, 2), slot 1 with another opcode.
  block[16] = (block[16] & 0xE0) | 22;
  for (uint32_t slot = 0; slot < 3; slot++) {
    setBundleField(block, 16, 18 + 41 * slot + 24, 4, slot == 1 ? 4 : 5);
    setBundleField(block, 16, 18 + 41 * slot, 20, 2 + slot);
  }
  // Bundle 2: template 3 (< 16) stays; bundle 3 starts at 48 >= 64 - 21.
  block[32] = (block[32] & 0xE0) | 3;
  block[48] = (block[48] & 0xE0) | 16;
  // Gives the last bundle a fitting template and opcode, so nothing but the length bound keeps it
  // unchanged.
  setBundleField(block, 48, 124, 4, 5);
  ByteVec expected = block;
  setBundleField(expected, 0, 100, 20, 0x12345 - 3);
  // Bundle 1 has offset 4, one more than bundle 0. Slot 0 held 2, and 2 - 4 wraps within 20 bits
  // to 0xFFFFE.
  setBundleField(expected, 16, 18, 20, (2 - 4) & 0xFFFFF);
  setBundleField(expected, 16, 100, 20, (4 - 4) & 0xFFFFF);
  place(block);
  // The offset counts 16-byte bundles: 0x35 >> 4 = 3.
  regs[6] = 0x35; // offset 3 for bundle 0
  ia64BranchFilter(memory.data(), regs);
  EXPECT_EQ(at(0, 64), expected);
  EXPECT_EQ(bundleField(memory, 16, 18 + 41, 20), 3u);

  // Below 21 bytes nothing changes.
  memory.assign(kVmMemoryAlloc, 0);
  // Taken from the unconverted block, so bundle 0 would still qualify if the length allowed it.
  ByteVec small(block.begin(), block.begin() + 20);
  place(small);
  ia64BranchFilter(memory.data(), regs);
  EXPECT_EQ(at(0, 20), small);
}

TEST_F(FiltersStandardTest, DeltaRestoresChannels) {
  for (uint32_t channels : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(channels);
    // 301 isn't a multiple of 2 or 3, so the channels differ in length: with three there are 101,
    // 100 and 100 bytes. A decoder that assumed equal shares would fail.
    ByteVec original(301);
    for (size_t i = 0; i < original.size(); i++) original[i] = (uint8_t)(i * i / 7 + (i % channels) * 50);
    // The encoder's side: per channel, each byte as the difference to the
    // channel's previous byte, channel after channel.
    ByteVec coded;
    for (uint32_t k = 0; k < channels; k++) {
      uint8_t prev = 0;
      for (size_t q = k; q < original.size(); q += channels) {
        // The decoder subtracts, so the difference is previous minus current: prev - (prev -
        // value) gives the value back, modulo 256.
        coded.push_back((uint8_t)(prev - original[q]));
        prev = original[q];
      }
    }
    memory.assign(kVmMemoryAlloc, 0);
    place(coded);
    regs[0] = channels;
    deltaFilter(memory.data(), regs);
    EXPECT_EQ(global(0x20), 301u);
    // The output lies directly behind the input, so its address equals the block length.
    EXPECT_EQ(at(301, 301), original);
  }
}

TEST_F(FiltersStandardTest, OutputFiltersKeepTheirBounds) {
  using Filter = void (*)(uint8_t*, const uint32_t*);
  const Filter output[] = {deltaFilter, rgbImageFilter, audioFilter};
  for (Filter f : output) {
    // A non-zero fill makes a single stray output byte visible.
    memory.assign(kVmMemoryAlloc, 0xCC);
    regs[4] = 0x1E000;
    regs[0] = 3;
    regs[1] = 0;
    f(memory.data(), regs);
    EXPECT_EQ(global(0x20), 0x1E000u); // the result address is set first
    EXPECT_EQ(memory[0x1E000], 0xCC);  // nothing else happens
    // Strides from registers larger than the block stay inside it.
    memory.assign(kVmMemoryAlloc, 0);
    regs[4] = 100;
    // As a stride this wraps 32-bit index arithmetic, so a loop that merely adds it could step
    // backwards or fail to end.
    regs[0] = 0xFFFFFFFF;
    f(memory.data(), regs);
    EXPECT_EQ(global(0x20), 100u);
  }
  memory.assign(kVmMemoryAlloc, 0xCC);
  regs[4] = 0x1E000;
  textCaseFilter(memory.data(), regs);
  EXPECT_EQ(memory[0x1E000], 0xCC);
}

// The encoder's side of the image filter: undo the red/blue step, then code
// each byte as the difference to the decoder's prediction.
ByteVec rgbEncode(const ByteVec& image, uint32_t width, uint32_t redPos) {
  uint32_t n = (uint32_t)image.size();
  ByteVec d = image;
  // The signed 64-bit index and bound keep n - 2 from wrapping for tiny images. The bound also
  // makes sure that i + 2 is still inside.
  for (int64_t i = redPos; i < (int64_t)n - 2; i += 3) {
    d[i] = (uint8_t)(d[i] - d[i + 1]);
    d[i + 2] = (uint8_t)(d[i + 2] - d[i + 1]);
  }
  ByteVec coded;
  for (uint32_t k = 0; k < 3; k++) {
    int v = 0;
    for (uint32_t i = k; i < n; i += 3) {
      int prediction = v;
      if (i >= width) {
        // upper lies width - 3 bytes back and upperLeft width bytes back. With width 30 and i = 30
        // they are d[3] and d[0]. Bytes below index width have no row above and use v alone.
        int upper = d[i - width + 3], upperLeft = d[i - width];
        int predicted = v + upper - upperLeft;
        int pa = std::abs(predicted - v), pb = std::abs(predicted - upper), pc = std::abs(predicted - upperLeft);
        // Picks the neighbour nearest to predicted; ties go to v, then to upper. With v = 10,
        // upper = 20 and upperLeft = 12, predicted is 18, the distances are 8, 2 and 6, and upper
        // wins.
        prediction = (pa <= pb && pa <= pc) ? v : (pb <= pc ? upper : upperLeft);
      }
      coded.push_back((uint8_t)(prediction - d[i]));
      v = d[i];
    }
  }
  return coded;
}

TEST_F(FiltersStandardTest, RgbImageRestoresRows) {
  struct Case {
    uint32_t width, redPos, length;
  };
  // Together the cases use red positions 0, 1 and 2 and widths from 30 down to 6, with lengths
  // that are whole numbers of pixels.
  const Case cases[] = {{30, 0, 300}, {30, 1, 300}, {12, 2, 96}, {6, 0, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 10 + c.redPos);
    ByteVec image(c.length);
    for (uint32_t i = 0; i < c.length; i++)
      image[i] = (uint8_t)((i / c.width) * 9 + (i % c.width) * 5 + (i % 3) * 40);
    memory.assign(kVmMemoryAlloc, 0);
    place(rgbEncode(image, c.width, c.redPos));
    regs[0] = c.width;
    regs[1] = c.redPos;
    rgbImageFilter(memory.data(), regs);
    EXPECT_EQ(global(0x20), c.length);
    EXPECT_EQ(at(c.length, c.length), image);
  }
  // A negative red position leaves the output area alone.
  memory.assign(kVmMemoryAlloc, 0xCC);
  place(ByteVec(30, 1));
  // Bit 31 makes the value negative when read as signed. The width is still 6 from the last case,
  // so the red position is what stops the filter.
  regs[1] = 0x80000000u;
  rgbImageFilter(memory.data(), regs);
  EXPECT_EQ(memory[30], 0xCC);
}

TEST_F(FiltersStandardTest, AudioFirstSamplesAreDeltas) {
  // Before the first weight update (at sample 32) the prediction is the
  // previous output, so each output is the previous one minus the input.
  place({1, 2, 3});
  regs[0] = 1;
  audioFilter(memory.data(), regs);
  // Modulo 256: 0 - 1 = 0xFF, 0xFF - 2 = 0xFD, 0xFD - 3 = 0xFA.
  EXPECT_EQ(at(3, 3), ByteVec({0xFF, 0xFD, 0xFA}));
}

// The encoder's side of the audio filter: the same predictor, solved for
// the input byte that yields each wanted output byte.
ByteVec audioEncode(const ByteVec& samples, uint32_t channels) {
  ByteVec coded;
  uint32_t n = (uint32_t)samples.size();
  for (uint32_t k = 0; k < channels; k++) {
    // The predictor state starts afresh for each channel, because the channels are coded one after
    // another.
    uint32_t prev = 0;
    int32_t last = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t sums[7] = {};
    uint32_t count = 0;
    for (uint32_t i = k; i < n; i += channels, count++) {
      // The order matters: d3 takes the old d2 and d2 needs the old d1 before both are replaced.
      // d1 is the last change of the output and d2 the change of that change.
      d3 = d2;
      d2 = last - d1;
      d1 = last;
      // The weights are in eighths, hence 8 * prev and the shift by 3. Unsigned arithmetic lets
      // negative products wrap, and the mask keeps the low byte, which the wrapping doesn't
      // affect.
      uint32_t predicted = ((8 * prev + (uint32_t)(k1 * d1) + (uint32_t)(k2 * d2) + (uint32_t)(k3 * d3)) >> 3) & 0xFF;
      uint32_t x = (predicted - samples[i]) & 0xFF;
      coded.push_back((uint8_t)x);
      // Recomputes the output as the decoder would, from the prediction and the coded byte, so
      // both sides carry the same state into the next sample.
      uint32_t r = predicted - x;
      last = (int8_t)(uint8_t)(r - prev);
      prev = r;
      int32_t y = (int8_t)(uint8_t)x * 8;
      // Entry 0 is the error with the present weights, scaled to eighths. Each later pair shows
      // the error had one weight been one lower or one higher.
      int32_t diffs[7] = {y, y - d1, y + d1, y - d2, y + d2, y - d3, y + d3};
      for (int j = 0; j < 7; j++) sums[j] += (uint32_t)std::abs(diffs[j]);
      // Also true for the first sample, but then d1, d2 and d3 are 0, all seven sums are equal,
      // and the strict comparison keeps best at 0, so no weight changes.
      if (count % 32 == 0) {
        int best = 0;
        for (int j = 1; j < 7; j++)
          if (sums[j] < sums[best]) best = j;
        for (uint32_t& s : sums) s = 0;
        // The test comes before the step, so a weight can go down to -17 but up to 16. The decoder
        // must have the same uneven range, or the predictions drift apart.
        if (best == 1 && k1 >= -16) k1--;
        if (best == 2 && k1 < 16) k1++;
        if (best == 3 && k2 >= -16) k2--;
        if (best == 4 && k2 < 16) k2++;
        if (best == 5 && k3 >= -16) k3--;
        if (best == 6 && k3 < 16) k3++;
      }
    }
  }
  return coded;
}

TEST_F(FiltersStandardTest, AudioRestoresChannels) {
  for (uint32_t channels : {1u, 2u}) {
    ByteVec samples(2000);
    // The channels get sine waves of different periods, with values from 28 to 228. 2,000 bytes
    // last for many weight updates, unlike the three-byte test above.
    for (size_t i = 0; i < samples.size(); i++)
      samples[i] = (uint8_t)(128 + 100 * std::sin((double)(i / channels) / (9.0 + (i % channels))));
    memory.assign(kVmMemoryAlloc, 0);
    place(audioEncode(samples, channels));
    regs[0] = channels;
    audioFilter(memory.data(), regs);
    EXPECT_EQ(at(2000, 2000), samples) << channels;
  }
}

TEST_F(FiltersStandardTest, TextCaseEscapes) {
  // A 2 introduces an escape: 2 2 stands for a plain 2, and 2 followed by another byte gives that
  // byte minus 0x20. So 2 0x61 becomes 0x41 and 2 0x20 becomes 0x00, and eight bytes shrink to
  // five.
  place({0x41, 2, 2, 2, 0x61, 0x42, 2, 0x20});
  textCaseFilter(memory.data(), regs);
  EXPECT_EQ(global(0x20), 8u);
  EXPECT_EQ(global(0x1C), 5u);
  EXPECT_EQ(at(8, 5), ByteVec({0x41, 2, 0x41, 0x42, 0x00}));
}

} // namespace
