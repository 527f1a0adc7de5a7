// LzDecoder as a whole: hand-built LZ streams go through a real PackedStream
// (packed bytes read from a file, decoded bytes into memory) and the output
// is compared with the reference model that LzStreamWriter keeps while
// writing the stream.
#include <gtest/gtest.h>

#include <random>

#include "tests/unit/LzBitWriter.h"
#include "tests/unit/LzHarness.h"
#include "tests/unit/TestHost.h"

namespace {

class LzDecoderTest : public ::testing::Test {
protected:
  void SetUp() override { resetTestHost(); }

  // Decodes the writer's current file as one file of `size` bytes.
  ByteVec decode(const LzStreamWriter& w, uint64_t size, bool solid = false) {
    return h.decode(w.packed(), size, solid);
  }
  // The reference output from byte `from` on.
  static ByteVec tail(const LzStreamWriter& w, size_t from) {
    return ByteVec(w.out.begin() + (long)from, w.out.end());
  }
  static ByteVec text(const char* s) { return ByteVec(s, s + strlen(s)); }

  LzHarness h;
};

TEST_F(LzDecoderTest, LiteralsAndMatchesOfEveryKind) {
  LzStreamWriter w;
  w.tables();
  w.literals(text("abracadabra, abracadabra!"));
  w.match(11, 13);  // a new match (slot with extra bits)
  w.shortMatch(3);  // length 2, short distance
  w.repeatMatch(1, 5); // the distance before the last one
  w.repeatLast();
  w.match(40, 1);   // overlapping: repeats one byte
  w.match(9, 7);
  w.endOfFile();
  ByteVec out = decode(w, w.out.size());
  EXPECT_EQ(out, w.out);
  EXPECT_EQ(h.stream.unpackedWritten, w.out.size());
}

TEST_F(LzDecoderTest, OnlyVersions29And36Decode) {
  LzStreamWriter w;
  w.tables();
  w.literals(text("versions"));
  w.endOfFile();
  for (uint32_t version : {15u, 20u, 26u, 29u, 36u, 50u}) {
    ByteVec out = h.decode(w.packed(), w.out.size(), false, version);
    bool decodes = version == 29 || version == 36;
    EXPECT_EQ(out, decodes ? w.out : ByteVec()) << version;
    if (!decodes) {
      EXPECT_EQ(h.stream.packedRead, 0u) << version;
    }
  }
}

TEST_F(LzDecoderTest, RepeatLastAtFileStartProducesNothing) {
  LzStreamWriter w;
  w.tables();
  w.repeatLast(); // last length 0: no output
  w.literals(text("xy"));
  w.match(6, 2);
  w.repeatLast(); // now 6 bytes from distance 2
  w.endOfFile();
  ASSERT_EQ(w.out, text("xyxyxyxyxyxyxy"));
  EXPECT_EQ(decode(w, 100), w.out);
}

TEST_F(LzDecoderTest, LongDistancesAddLengthButRepeatsDoNot) {
  struct Case {
    uint32_t distance, length;
  };
  // Coded lengths are length - 1 at 8,192 and length - 2 at 262,144; the
  // decoder must add exactly that back, and repeats reuse the full length.
  const Case cases[] = {{8191, 20}, {8192, 20}, {262143, 20}, {262144, 20}, {262144, 260}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    LzStreamWriter w;
    w.tables();
    std::mt19937 rng(c.distance);
    for (uint32_t i = 0; i < c.distance + 10; i++) w.literal((uint8_t)rng());
    w.match(c.length, c.distance);
    w.repeatLast();
    w.repeatMatch(0, 7);
    w.literal('!'); // the stream stays in step after the extra bits
    w.endOfFile();
    ByteVec out = decode(w, w.out.size());
    ASSERT_EQ(out.size(), w.out.size());
    EXPECT_TRUE(out == w.out);
  }
}

TEST_F(LzDecoderTest, RecentDistanceSymbolsReorderTheDistances) {
  LzStreamWriter w;
  w.tables();
  ByteVec ramp;
  for (int i = 0; i < 200; i++) ramp.push_back((uint8_t)i);
  w.literals(ramp);
  // Recent distances become p=10, q=20, r=30, t=40.
  for (uint32_t d : {40u, 30u, 20u, 10u}) w.match(3, d);
  size_t at = w.out.size();
  w.repeatMatch(2, 4); // symbol 261: r first, then p, q; t stays last
  ASSERT_EQ(w.recent[0], 30u);
  ASSERT_EQ(w.recent[1], 10u);
  ASSERT_EQ(w.recent[2], 20u);
  ASSERT_EQ(w.recent[3], 40u);
  w.repeatMatch(1, 3); // now at p = 10
  w.repeatMatch(3, 3); // t = 40
  w.endOfFile();
  ByteVec out = decode(w, w.out.size());
  ASSERT_EQ(out, w.out);
  for (int i = 0; i < 4; i++) EXPECT_EQ(out[at + i], out[at + i - 30]);
  for (int i = 4; i < 7; i++) EXPECT_EQ(out[at + i], out[at + i - 10]);
  for (int i = 7; i < 10; i++) EXPECT_EQ(out[at + i], out[at + i - 40]);
}

// Long matches (distance slot above 9) take their low 4 bits from the low
// distance code; symbol 16 there reuses the last low part for this match
// and the next 15 long matches, which then carry no low symbol.
TEST_F(LzDecoderTest, LowDistanceRepeatCountsLongMatchesOnly) {
  LzStreamWriter w;
  w.tables();
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; i++) w.literal((uint8_t)rng());
  // Distances whose low part is 9: 1 + base + 16k + 9 with base 64 (slot 12).
  auto withLow = [](uint32_t k, uint32_t low) { return 1 + 64 + 16 * k + low; };
  w.match(5, withLow(0, 9));     // explicit low 9
  w.match(5, withLow(1, 9), 16); // marker: low 9 again, 15 more to come
  for (uint32_t k = 0; k < 15; k++) {
    w.match(4, withLow(k % 4, 9), -2);
    if (k == 7) w.match(3, 20); // slot 9: no low part, does not count
    if (k == 8) w.shortMatch(5);
  }
  w.match(6, withLow(2, 3)); // the count is spent: a low symbol again
  w.match(6, withLow(1, 3), 16);
  w.match(6, withLow(3, 3), -2);
  // A new table set resets the count and the last low part to 0.
  w.newTables();
  w.match(7, withLow(2, 0), 16);
  w.match(7, withLow(3, 0), -2);
  w.match(7, withLow(1, 0), -2);
  w.endOfFile();
  // Without the reset the second table set's matches would read no symbol
  // (count still running) or add 3 instead of 0.
  EXPECT_EQ(decode(w, w.out.size()), w.out);
}

TEST_F(LzDecoderTest, MatchWrapsTheEndOfTheRing) {
  LzStreamWriter w;
  w.tables();
  std::mt19937 rng(11);
  for (int i = 0; i < 300000; i++) w.literal((uint8_t)rng());
  // Fill up to 10 bytes before the end of the 4 MiB ring.
  const size_t ring = 4u << 20;
  while (w.out.size() + 258 <= ring - 10) w.match(258, 299999);
  while (w.out.size() < ring - 10) w.literal((uint8_t)rng());
  ASSERT_EQ(w.out.size(), ring - 10);
  w.match(260, 300000); // starts 10 bytes before the end, goes on at 0
  w.match(100, 4194304); // the largest distance: the byte at the same ring position
  w.literals(text("end"));
  w.endOfFile();
  ByteVec out = decode(w, w.out.size());
  ASSERT_EQ(out.size(), w.out.size());
  EXPECT_TRUE(out == w.out);
}

// A longest match that fills the ring exactly up to the bytes not yet
// written out: the write-out must come before it, or the full ring looks
// empty and its 4 MiB are lost.
TEST_F(LzDecoderTest, LongestMatchIntoExactlyItsRoom) {
  LzStreamWriter w;
  w.tables();
  std::mt19937 rng(12);
  for (int i = 0; i < 300000; i++) w.literal((uint8_t)rng());
  const size_t ring = 4u << 20;
  while (w.out.size() + 258 <= ring - 260) w.match(258, 299999);
  while (w.out.size() < ring - 260) w.literal((uint8_t)rng());
  ASSERT_EQ(w.out.size(), ring - 260);
  w.match(260, 300000); // ends exactly where the ring's first byte is
  w.literals(text("after the full ring"));
  w.endOfFile();
  ByteVec out = decode(w, w.out.size());
  ASSERT_EQ(out.size(), w.out.size());
  EXPECT_TRUE(out == w.out);
}

TEST_F(LzDecoderTest, EndOfBlockBits) {
  TableLengths other;
  other.main.assign(299, 10);
  for (int s = 32; s < 128; s++) other.main[s] = 8;

  // 00: the file ends and the next solid file starts with the same tables.
  {
    LzStreamWriter w;
    w.tables(other);
    w.literals(text("first "));
    w.endOfFile(true);
    ASSERT_EQ(decode(w, 6), text("first "));
    w.nextFile(true);
    w.literals(text("second"));
    w.match(4, 7);
    w.endOfFile(true);
    EXPECT_EQ(h.decode(w.packed(), 10, true), tail(w, 6));
  }
  // 01: the next solid file reads new tables (delta-coded against the last).
  {
    LzStreamWriter w;
    w.tables();
    w.literals(text("one "));
    w.endOfFile(false);
    ASSERT_EQ(decode(w, 4), text("one "));
    w.nextFile(true);
    w.tables(other, true);
    w.literals(text("two"));
    w.match(4, 4);
    w.endOfFile();
    EXPECT_EQ(h.decode(w.packed(), 7, true), tail(w, 4));
  }
  // 1: new tables in mid-file.
  {
    LzStreamWriter w;
    w.tables();
    w.literals(text("before "));
    w.newTables(other);
    w.literals(text("after"));
    w.newTables(TableLengths(), true);
    w.match(5, 12);
    w.endOfFile();
    EXPECT_EQ(decode(w, 100), w.out);
  }
}

// The table header coded by hand: a pre code with a real 15-bit length
// (15 then 0000) and a zero run (15 then z), lengths coded with every
// repeat and zero-run symbol.
TEST_F(LzDecoderTest, PreCodeEscapesRepeatsAndZeroRuns) {
  std::vector<uint8_t> pre(20, 5);
  pre[0] = 15;
  for (int i = 1; i <= 4; i++) pre[i] = 0;
  CanonicalCode preCode(pre);
  TableLengths t;
  t.main.assign(299, 9);
  for (int s = 140; s < 180; s++) t.main[s] = 0; // a long zero run
  t.main[200] = 0;                                // a lone zero: the 15-bit pre code
  t.main[250] = t.main[251] = 0;                  // two zeros
  t.distance.assign(60, 6);
  t.low.assign(17, 0);
  t.low[0] = 5;
  std::vector<uint8_t> all = t.all();

  LzStreamWriter w;
  w.bits.put(0, 2);
  w.bits.put(15, 4);
  w.bits.put(0, 4); // a real 15
  w.bits.put(15, 4);
  w.bits.put(2, 4); // four zeros
  for (int i = 5; i < 20; i++) w.bits.put(5, 4);
  size_t i = 0;
  while (i < all.size()) {
    size_t run = 1;
    while (i + run < all.size() && all[i + run] == all[i]) run++;
    uint8_t v = all[i];
    if (v == 0 && run >= 11) {
      size_t n = std::min<size_t>(run, 138);
      preCode.write(w.bits, 19);
      w.bits.put((uint32_t)(n - 11), 7);
      i += n;
    } else if (v == 0 && run >= 3) {
      preCode.write(w.bits, 18);
      size_t n = std::min<size_t>(run, 10);
      w.bits.put((uint32_t)(n - 3), 3);
      i += n;
    } else if (v != 0 && i > 0 && all[i - 1] == v && run >= 11) {
      size_t n = std::min<size_t>(run, 138);
      preCode.write(w.bits, 17);
      w.bits.put((uint32_t)(n - 11), 7);
      i += n;
    } else if (v != 0 && i > 0 && all[i - 1] == v && run >= 3) {
      size_t n = std::min<size_t>(run, 10);
      preCode.write(w.bits, 16);
      w.bits.put((uint32_t)(n - 3), 3);
      i += n;
    } else {
      preCode.write(w.bits, v); // delta to zero; 0 takes the 15-bit code
      i++;
    }
  }
  w.setCodes(t);
  w.literals(text("pre code"));
  w.match(12, 3);
  w.endOfFile();
  EXPECT_EQ(decode(w, 100), w.out);
}

TEST_F(LzDecoderTest, RepeatAtTheFirstLengthPositionFailsTheTables) {
  std::vector<uint8_t> pre(20, 5);
  CanonicalCode preCode(pre);
  LzStreamWriter w;
  w.bits.put(0, 2);
  for (int i = 0; i < 20; i++) w.bits.put(5, 4);
  preCode.write(w.bits, 16);
  w.bits.put(0, 3);
  for (int i = 0; i < 404; i++) preCode.write(w.bits, 9);
  EXPECT_EQ(decode(w, 100), ByteVec());
}

TEST_F(LzDecoderTest, OutputStopsExactlyAtTheUnpackedSize) {
  LzStreamWriter w;
  w.tables();
  for (int i = 0; i < 3000; i++) w.literal((uint8_t)(i * 13));
  w.match(258, 1000);
  w.endOfFile();
  for (uint64_t limit : {0ull, 1ull, 600ull, 3100ull}) {
    ByteVec out = decode(w, limit);
    EXPECT_EQ(out, ByteVec(w.out.begin(), w.out.begin() + (long)limit)) << limit;
    EXPECT_EQ(h.stream.unpackedWritten, limit);
  }
}

TEST_F(LzDecoderTest, SolidFilesShareTheWindowAndNonSolidFilesReset) {
  LzStreamWriter w;
  w.tables();
  w.literals(text("shared history "));
  w.match(5, 3);
  w.endOfFile();
  ASSERT_EQ(decode(w, w.out.size()), w.out);
  size_t first = w.out.size();

  // Solid: the recent distances, last length and tables carry over.
  w.nextFile(true);
  w.repeatLast();
  w.match(14, 20);
  w.endOfFile();
  EXPECT_EQ(h.decode(w.packed(), 100, true), tail(w, first));

  // Non-solid: 258 at the start is silent again.
  w.nextFile(false);
  w.out.clear();
  w.tables();
  w.repeatLast();
  w.literals(text("fresh"));
  w.endOfFile();
  EXPECT_EQ(h.decode(w.packed(), 100, false), text("fresh"));
}

TEST_F(LzDecoderTest, CutInputEndsTheFileWithinItsSize) {
  LzStreamWriter w;
  w.tables();
  for (int i = 0; i < 20000; i++) w.literal((uint8_t)(i * 31 + i / 7));
  w.endOfFile();
  ByteVec packed = w.packed(0);
  packed.resize(packed.size() / 2);
  ByteVec out = h.decode(packed, w.out.size(), false);
  ASSERT_LE(out.size(), w.out.size());
  // The literals decoded before the cut are all right.
  size_t whole = (packed.size() * 8 - 2600) / 9;
  ASSERT_GE(out.size(), whole);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + (long)whole, w.out.begin()));
}

TEST_F(LzDecoderTest, PpmBlockWithoutAModelEndsTheFile) {
  // A PPM block header (flag 0x80) without the reset flag cannot start at
  // the beginning of a non-solid file; what came before is written.
  LzStreamWriter w;
  w.tables();
  w.literals(text("lz part"));
  w.main.write(w.bits, 256);
  w.bits.put(1, 1);
  w.bits.alignToByte();
  w.bits.put(0x80, 8);
  w.bits.putBytes(ByteVec(16, 0x55));
  EXPECT_EQ(decode(w, 100), text("lz part"));
}

// Many blocks of random literals and matches over more than one pass of the
// ring, split into two solid files, against the reference model.
TEST_F(LzDecoderTest, RandomStreamsOverSeveralRingPasses) {
  std::mt19937 rng(2024);
  LzStreamWriter w;
  w.tables();
  ByteVec expectedFiles[2];
  ByteVec got[2];
  size_t fileStart = 0;
  for (int file = 0; file < 2; file++) {
    if (file == 1) w.nextFile(true);
    while (w.out.size() - fileStart < (file == 0 ? 5000000u : 1500000u)) {
      uint32_t kind = rng() % 16;
      size_t have = w.out.size();
      if (kind < 6 || have < 10) {
        w.literal((uint8_t)(rng() % 64));
      } else if (kind < 11) {
        uint32_t maxDist = (uint32_t)std::min<size_t>(have, 4194304);
        uint32_t dist = 1 + (uint32_t)(rng() % (rng() % 3 == 0 ? maxDist : std::min<uint32_t>(maxDist, 300)));
        w.match(3 + rng() % 200 + (dist >= 0x2000) + (dist >= 0x40000), dist);
      } else if (kind < 13) {
        w.shortMatch(1 + rng() % std::min<size_t>(have, 256));
      } else if (kind < 15) {
        if (w.recent[3] != 0) w.repeatMatch(rng() % 4, 2 + rng() % 150);
      } else {
        w.repeatLast();
      }
      if (rng() % 20000 == 0) {
        TableLengths t;
        t.main[rng() % 256] = 10;
        w.newTables(t, rng() % 2 == 0);
      }
    }
    w.endOfFile(true);
    expectedFiles[file] = tail(w, fileStart);
    got[file] = h.decode(w.packed(), expectedFiles[file].size(), file == 1);
    fileStart = w.out.size();
  }
  for (int file = 0; file < 2; file++) {
    ASSERT_EQ(got[file].size(), expectedFiles[file].size()) << file;
    EXPECT_TRUE(got[file] == expectedFiles[file]) << file;
  }
}

} // namespace
