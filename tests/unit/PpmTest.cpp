// PPM blocks end to end: files coded by zop's PPM stream, or hand-built
// from single symbols with its encoder, go through the LZ decoder over a
// real packed stream; and the model's arena on its own.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/FilterPrograms.h"
#include "tests/unit/LzBitWriter.h"
#include "tests/unit/LzHarness.h"
#include "tests/unit/PpmTestData.h"
#include "tests/unit/TestHost.h"
#include "unpack/PpmArena.h"
#include "unpack/PpmModel.h"
#include "writer/ppm/PpmEncoder.h"
#include "writer/ppm/PpmStream.h"

using zop::ppm::PpmEncoder;
using zop::ppm::PpmSettings;
using zop::ppm::PpmStream;

namespace {

PpmSettings settingsOf(uint32_t order, uint32_t memoryMb, bool matches = true) {
  PpmSettings s;
  s.order = order;
  s.memoryMb = memoryMb;
  s.matches = matches;
  return s;
}

PpmBytes concat(std::initializer_list<PpmBytes> parts) {
  PpmBytes all;
  for (const PpmBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

PpmBytes bytesOf(const char* s) { return PpmBytes(s, s + std::strlen(s)); }

// One PPM block built symbol by symbol: the header, any symbols (data
// bytes and escape commands alike), and the closing bytes.
class BlockWriter {
public:
  explicit BlockWriter(PpmEncoder& e) : encoder(e) {}
  BlockWriter& start(bool reset, uint32_t order = 6, int escape = -1, uint32_t megabytes = 1) {
    encoder.startBlock(bytes, reset, order, megabytes, escape);
    return *this;
  }
  BlockWriter& put(std::initializer_list<int> symbols) {
    for (int s : symbols) EXPECT_TRUE(encoder.encodeSymbol((uint8_t)s, bytes));
    return *this;
  }
  BlockWriter& put(const PpmBytes& symbols) {
    for (uint8_t s : symbols) EXPECT_TRUE(encoder.encodeSymbol(s, bytes));
    return *this;
  }
  PpmBytes close() {
    encoder.endBlock(bytes);
    PpmBytes done = bytes;
    bytes.clear();
    return done;
  }

private:
  PpmEncoder& encoder;
  PpmBytes bytes;
};

class PpmTest : public ::testing::Test {
protected:
  void SetUp() override { resetTestHost(); }

  // Codes one file with `stream` (continuing the stream's group when
  // `solid`), in pieces, and returns its packed data.
  static PpmBytes pack(PpmStream& stream, const PpmBytes& data, bool solid) {
    PpmBytes packed;
    stream.startFile(solid, data.data(), std::min<size_t>(data.size(), 65536), packed);
    for (size_t at = 0; at < data.size(); at += 100000)
      stream.encode(data.data() + at, std::min<size_t>(100000, data.size() - at), packed);
    stream.finishFile(packed);
    EXPECT_TRUE(stream.usable());
    return packed;
  }

  // Codes `files` as one group (solid after the first when `solid`) and
  // checks that each decodes to itself.
  void roundTrip(const std::vector<PpmBytes>& files, const PpmSettings& settings, bool solid = true) {
    PpmStream stream(settings);
    for (size_t f = 0; f < files.size(); f++) {
      bool continues = solid && f > 0;
      PpmBytes packed = pack(stream, files[f], continues);
      PpmBytes out = h.decode(packed, files[f].size(), continues);
      ASSERT_EQ(out.size(), files[f].size()) << "file " << f;
      ASSERT_TRUE(out == files[f]) << "file " << f;
    }
  }

  LzHarness h{2u << 20};
};

// ===========================================================================
// Round trips
// ===========================================================================

TEST_F(PpmTest, RoundTripsOfEachKindOfData) {
  struct Case {
    const char* name;
    PpmBytes data;
    bool matches;
  } cases[] = {
      {"text", ppmdata::text(300000, 1), true},
      {"source", ppmdata::source(300000, 2), true},
      {"binary", ppmdata::binary(300000, 3), false},
      {"random", ppmdata::random(100000, 4), true},
      {"repeats far apart", concat({ppmdata::random(50000, 5), ppmdata::text(200000, 6), ppmdata::random(50000, 5)}), true},
      {"one byte", PpmBytes(1, 'x'), true},
      {"empty", PpmBytes(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    roundTrip({c.data}, settingsOf(6, 16, c.matches));
  }
}

TEST_F(PpmTest, EveryOrderTheHeaderCanExpress) {
  PpmBytes data = concat({ppmdata::text(20000, 7), ppmdata::binary(10000, 8), ppmdata::source(20000, 9)});
  for (uint32_t code = 1; code < 32; code++) {
    uint32_t order = PpmModel::orderForCode(code);
    SCOPED_TRACE(order);
    roundTrip({data}, settingsOf(order, 1));
  }
}

TEST_F(PpmTest, SmallArenaRunsOutSeveralTimes) {
  // Varied text at a high order fills 1 MiB quickly; both sides must
  // restart the model at the same symbol, again and again.
  PpmBytes data = concat({ppmdata::text(400000, 10), ppmdata::source(400000, 11), ppmdata::binary(200000, 12)});
  for (uint32_t order : {8u, 64u}) {
    PpmStream stream(settingsOf(order, 1, false));
    PpmBytes packed = pack(stream, data, false);
    PpmEncoder probe;
    PpmBytes scratch;
    probe.startBlock(scratch, true, order, 1, -1);
    for (uint8_t b : data) probe.encodeSymbol(b, scratch);
    EXPECT_GE(probe.model.restarts, 3u) << "order " << order;
    EXPECT_FALSE(probe.model.damaged);
    EXPECT_TRUE(h.decode(packed, data.size(), false) == data) << "order " << order;
  }
}

TEST_F(PpmTest, ArenaContentsLeftFromEarlierUseDoNotMatter) {
  // The arena is never cleared, only laid out again: a model must code the
  // same whatever bytes the allocation held.
  PpmBytes data = concat({ppmdata::source(150000, 13), ppmdata::text(150000, 14)});
  PpmBytes packed[2];
  for (int fill = 0; fill < 2; fill++) {
    PpmEncoder e;
    e.model.arena.startArena(1);
    std::memset(e.model.arena.heapStart, fill ? 0xFF : 0x00, e.model.arena.heapEnd);
    e.startBlock(packed[fill], true, 16, 1, -1);
    for (uint8_t b : data) ASSERT_TRUE(e.encodeSymbol(b, packed[fill]));
    e.endBlock(packed[fill]);
    EXPECT_GE(e.model.restarts, 1u);
  }
  EXPECT_TRUE(packed[0] == packed[1]);
}

// ===========================================================================
// Solid groups and block kinds
// ===========================================================================

TEST_F(PpmTest, SolidGroupContinuesModelEscapeByteAndWindow) {
  // Later files repeat earlier ones: they shrink because the model and the
  // match history go on, and they decode only with the earlier files' state.
  PpmBytes a = ppmdata::text(100000, 15), b = ppmdata::source(80000, 16);
  std::vector<PpmBytes> files = {a, b, concat({b, a}), PpmBytes(), PpmBytes(1, 2), a};
  roundTrip(files, settingsOf(8, 8));

  PpmStream stream(settingsOf(8, 8));
  size_t first = pack(stream, a, false).size();
  size_t again = pack(stream, a, true).size();
  EXPECT_LT(again * 4, first);
}

TEST_F(PpmTest, SolidGroupMixesPpmAndLzFiles) {
  // LZ files written by the test's LZ writer and PPM files from the PPM
  // stream in one solid group. An LZ file that precedes a PPM file ends
  // with the bits 01, so that the next file reads a block header; an LZ
  // file after a PPM file starts with its tables. LZ matches reach back
  // into PPM data and PPM matches into LZ data.
  PpmStream ppm(settingsOf(6, 4));
  LzStreamWriter lz;
  PpmBytes text1 = ppmdata::text(60000, 17), text2 = ppmdata::text(60000, 18);
  bool solid = false;

  auto ppmFile = [&](const PpmBytes& data) {
    PpmBytes packed = pack(ppm, data, solid);
    EXPECT_TRUE(h.decode(packed, data.size(), solid) == data);
    lz.out.insert(lz.out.end(), data.begin(), data.end());
    solid = true;
  };
  auto lzFile = [&](size_t from, bool nextIsPpm) {
    lz.nextFile(solid);
    lz.tables();
    size_t start = lz.out.size();
    lz.literals(bytesOf("lz file: "));
    lz.match(200, (uint32_t)(lz.out.size() - from)); // a copy of earlier data
    lz.literals(bytesOf(" end"));
    lz.endOfFile(!nextIsPpm);
    PpmBytes expected(lz.out.begin() + (long)start, lz.out.end());
    EXPECT_TRUE(h.decode(lz.packed(), expected.size(), solid) == expected);
    ppm.appendHistory(expected.data(), expected.size());
    solid = true;
  };

  ppmFile(text1);
  lzFile(1000, true);   // reaches into the PPM file
  ppmFile(text2);       // the model of text1 goes on
  lzFile(20, true);
  ppmFile(concat({text1, text2})); // PPM matches reach over the LZ files
  lzFile(5000, false);
}

TEST_F(PpmTest, FileSwitchesBlockKindInMidStream) {
  // LZ block, PPM block (escape 0 ends it), LZ block, PPM block that
  // continues the model, end of file through the PPM escape 2.
  PpmStream ppm(settingsOf(6, 2, false));
  LzStreamWriter lz;
  PpmBytes part1 = ppmdata::text(5000, 19), part2 = ppmdata::source(30000, 20), part3 = ppmdata::text(7000, 21);

  lz.tables();
  lz.literals(bytesOf("first LZ block "));
  lz.main.write(lz.bits, 256);
  lz.bits.put(1, 1); // new tables follow: here a PPM block
  lz.bits.alignToByte();
  PpmBytes block;
  ppm.encode(part1.data(), part1.size(), block);
  ppm.endBlock(block);
  lz.bits.putBytes(block);
  lz.out.insert(lz.out.end(), part1.begin(), part1.end());

  lz.tables();
  lz.literals(bytesOf("second LZ block "));
  lz.match(250, 2000);
  lz.main.write(lz.bits, 256);
  lz.bits.put(1, 1);
  lz.bits.alignToByte();
  block.clear();
  ppm.encode(part2.data(), part2.size(), block);
  ppm.encode(part3.data(), part3.size(), block);
  ppm.finishFile(block);
  lz.bits.putBytes(block);
  lz.out.insert(lz.out.end(), part2.begin(), part2.end());
  lz.out.insert(lz.out.end(), part3.begin(), part3.end());

  EXPECT_TRUE(h.decode(lz.packed(), lz.out.size(), false) == lz.out);
}

// ===========================================================================
// Block headers
// ===========================================================================

TEST_F(PpmTest, OrderCodes) {
  struct Case {
    uint32_t code, order;
  } cases[] = {{0x05, 6}, {0x0F, 16}, {0x10, 19}, {0x11, 22}, {0x1F, 64}, {0x00, 1}};
  for (const Case& c : cases) EXPECT_EQ(PpmModel::orderForCode(c.code), c.order) << c.code;

  // A block with code 5 decodes with a model of order 6: a stream coded at
  // order 6 decodes, the same symbols coded at order 7 do not.
  PpmBytes data = ppmdata::text(20000, 22);
  for (uint32_t order : {6u, 7u}) {
    PpmEncoder e;
    BlockWriter w(e);
    w.start(true, order).put(data).put({2, 2});
    PpmBytes packed = w.close();
    packed[0] = 0x80 | 0x20 | 0x05;
    PpmBytes out = h.decode(packed, data.size(), false);
    EXPECT_EQ(out == data, order == 6) << order;
  }
}

TEST_F(PpmTest, OrderOneFailsAndFreesTheModel) {
  PpmEncoder e;
  BlockWriter w(e);
  PpmBytes good = w.start(true, 2).put({'a', 'b', 2, 2}).close();
  EXPECT_EQ(h.decode(good, 2, false), bytesOf("ab"));
  PpmBytes orderOne = good;
  orderOne[0] = 0x80 | 0x20; // code 0: order 1
  EXPECT_TRUE(h.decode(orderOne, 2, false).empty());
  // No model is left for a block that continues one.
  PpmBytes continues = {0x80};
  continues.insert(continues.end(), good.begin() + 2, good.end());
  EXPECT_TRUE(h.decode(continues, 2, true).empty());
}

TEST_F(PpmTest, BlockWithoutResetAtANonSolidStartFails) {
  PpmEncoder e;
  BlockWriter w(e);
  PpmBytes packed = w.start(true, 4).put({'x', 'y', 2, 2}).close();
  packed.erase(packed.begin() + 1); // drop the memory byte
  packed[0] = 0x80 | 0x03;          // no reset flag; the order code is ignored
  LzHarness fresh(1u << 20);
  EXPECT_TRUE(fresh.decode(packed, 2, false).empty());
}

// ===========================================================================
// Escape commands
// ===========================================================================

TEST_F(PpmTest, EscapeCommands) {
  const int esc = 2;
  PpmBytes prefix = bytesOf("0123456789abcdef");
  struct Case {
    const char* name;
    std::vector<int> symbols;
    PpmBytes expected; // after the prefix
  } cases[] = {
      {"escape then 1: the escape byte", {esc, 1}, {2}},
      {"escape then 6..255: the escape byte too", {esc, 6, 'z', esc, 255}, {2, 'z', 2}},
      {"run of l + 4 from distance 1, l = 0", {esc, 5, 0}, bytesOf("ffff")},
      {"run with l = 255", {esc, 5, 255}, PpmBytes(259, 'f')},
      {"match 00 00 00 length 0: 32 bytes from distance 2",
       {esc, 4, 0, 0, 0, 0},
       bytesOf("efefefefefefefefefefefefefefefef")},
      {"match at distance 14 + 2, length 1 + 32",
       {esc, 4, 0, 0, 14, 1},
       concat({prefix, prefix, bytesOf("0")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PpmEncoder e;
    BlockWriter w(e);
    w.start(true, 4).put(prefix);
    for (int s : c.symbols) w.put({s});
    PpmBytes packed = w.put({esc, 2}).close();
    PpmBytes expected = concat({prefix, c.expected});
    EXPECT_TRUE(h.decode(packed, expected.size(), false) == expected);
  }
}

// A match command copies up to 287 bytes, while the main loop keeps only
// 261 bytes of the ring free: with as much room left as the match is long
// (or less), the ring is written out before the copy. Otherwise the copy
// brings the write position onto the flushed one, the full ring reads as
// empty and some 4 MiB are never written.
TEST_F(PpmTest, MatchCommandWithAsMuchRoomAsItsLength) {
  const int esc = 2;
  const size_t kRing = 4u << 20;
  struct Case {
    uint32_t room, length;
  } cases[] = {{261, 261}, {287, 287}, {287, 286}, {288, 287}};
  LzHarness big(8u << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.room) + " bytes of room, a match of " + std::to_string(c.length));
    PpmEncoder e;
    BlockWriter w(e);
    w.start(true, 4);
    // The ring was last written out at position 0: after kRing - room bytes,
    // room bytes are left. Runs of 259 bytes, then single bytes, get there.
    PpmBytes expected = bytesOf("0123456789abcdef");
    w.put(expected);
    const size_t target = kRing - c.room;
    while (expected.size() + 259 <= target) {
      w.put({esc, 5, 255});
      expected.insert(expected.end(), 259, expected.back());
    }
    while (expected.size() < target) {
      uint8_t b = (uint8_t)('A' + expected.size() % 26);
      w.put({b});
      expected.push_back(b);
    }
    // The match: length - 32 coded, from distance 0 + 2.
    w.put({esc, 4, 0, 0, 0, (int)(c.length - 32)});
    for (uint32_t i = 0; i < c.length; i++) expected.push_back(expected[expected.size() - 2]);
    PpmBytes tail = bytesOf("after the match");
    w.put(tail);
    expected.insert(expected.end(), tail.begin(), tail.end());
    PpmBytes packed = w.put({esc, 2}).close();

    PpmBytes decoded = big.decode(packed, expected.size(), false);
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected);
  }
}

// The run counter of the model counts hits of the most probable symbol and
// may pass 2^31 on a long enough run of one byte: it wraps modulo 2^32 (the
// unit tests are built to stop at a signed overflow).
TEST(PpmContextModelTest, RunCounterWrapsWithoutOverflow) {
  PpmContextModel model;
  ContextNode node = {};
  node.numStats = 1;
  node.oneState.symbol = 'a';
  node.oneState.freq = 1;
  uint16_t probability = 1000;
  model.runLength = 0x7FFFFFFFu;
  model.binaryHit(&node, &probability);
  EXPECT_EQ(model.runLength, 0x80000000u);
  model.runLength = 0xFFFFFFFFu;
  model.binaryHit(&node, &probability);
  EXPECT_EQ(model.runLength, 0u);
}

TEST_F(PpmTest, EscapeZeroStartsTheNextBlockAndFilterRecordsComeThroughThree) {
  // escape 3: a filter record whose every byte is a PPM symbol (here the
  // record defines an XOR program over the next 8 bytes); escape 0: a new
  // block header follows, here a PPM block that continues the model.
  FilterRecord r;
  r.flags = FilterRecord::kNumber | FilterRecord::kLength;
  r.numberField = 1;
  r.code = programs::xorBlock(0x5A);
  r.length = 8;
  PpmBytes body = r.body();
  PpmBytes record;
  if (body.size() <= 6) {
    record = {(uint8_t)(r.flags | (body.size() - 1))};
  } else if (body.size() <= 262) {
    record = {(uint8_t)(r.flags | 6), (uint8_t)(body.size() - 7)};
  } else {
    record = {(uint8_t)(r.flags | 7), (uint8_t)(body.size() >> 8), (uint8_t)body.size()};
  }
  record.insert(record.end(), body.begin(), body.end());

  PpmEncoder e;
  BlockWriter w(e);
  PpmBytes packed = w.start(true, 6).put(bytesOf("head ")).put({2, 3}).put(record).put(bytesOf("ABCDEFGH")).put({2, 0}).close();
  PpmBytes next = w.start(false).put(bytesOf(" tail")).put({2, 2}).close();
  packed.insert(packed.end(), next.begin(), next.end());

  PpmBytes expected = bytesOf("head ");
  for (uint8_t c : bytesOf("ABCDEFGH")) expected.push_back(c ^ 0x5A);
  expected = concat({expected, bytesOf(" tail")});
  EXPECT_TRUE(h.decode(packed, expected.size(), false) == expected);
}

TEST_F(PpmTest, ModelFailureInsideAFilterRecordResetsTheModel) {
  // The record announces 1024 body bytes; the coded data ends right after
  // the length and garbage follows, so the model fails inside the body.
  // That is a model failure like any other: the decoder starts a fresh
  // order-2 model, which the next solid file continues.
  PpmEncoder e;
  BlockWriter w(e);
  PpmBytes packed = w.start(true, 6).put(bytesOf("before the record")).put({2, 3, 0x80 | 7, 4, 0}).close();
  packed.resize(packed.size() - 4); // no closing bytes: the garbage takes their place
  for (int i = 0; i < 64; i++) packed.push_back((uint8_t)(i * 151 + 7));
  EXPECT_EQ(h.decode(packed, 100, false), bytesOf("before the record"));

  PpmEncoder fresh;
  BlockWriter next(fresh);
  PpmBytes after = bytesOf("next file");
  PpmBytes block = next.start(true, 2).put(after).put({2, 2}).close();
  block.erase(block.begin() + 1);
  block[0] = 0x80;
  EXPECT_EQ(h.decode(block, after.size(), true), after);
}

TEST_F(PpmTest, EscapeByteLastsAcrossBlocksAndSolidFilesUntilANonSolidStart) {
  PpmEncoder e;
  BlockWriter w(e);
  // File 1: escape byte 7 from the first block's header; the second block
  // (no escape flag) keeps it: 7 2 ends the file, 2 is data.
  PpmBytes file1 = w.start(true, 4, 7).put({'a', 2, 7, 1, 7, 0}).close();
  PpmBytes block2 = w.start(false).put({'b', 2, 7, 2}).close();
  file1.insert(file1.end(), block2.begin(), block2.end());
  EXPECT_EQ(h.decode(file1, 5, false), PpmBytes({'a', 2, 7, 'b', 2}));
  // File 2, solid: still 7.
  PpmBytes file2 = w.start(false).put({2, 'c', 7, 2}).close();
  EXPECT_EQ(h.decode(file2, 2, true), PpmBytes({2, 'c'}));
  // File 3, not solid: back to 2, so 7 is data and 2 2 ends the file.
  PpmBytes file3 = w.start(true, 4).put({7, 'd', 2, 2}).close();
  EXPECT_EQ(h.decode(file3, 2, false), PpmBytes({7, 'd'}));
}

TEST_F(PpmTest, DamagedDataEndsTheFileAndLeavesASmallModel) {
  // Bytes that no encoder wrote make the model fail: the file ends within
  // its size, and the decoder holds a fresh model of order 2 in 1 MiB, which
  // a following block without the reset flag continues.
  PpmBytes data = ppmdata::text(5000, 23);
  PpmEncoder e;
  BlockWriter w(e);
  PpmBytes good = w.start(true, 8).put(data).put({2, 2}).close();
  PpmBytes after = bytesOf("after the damage");
  for (size_t cut : {size_t(20), good.size() / 2}) {
    SCOPED_TRACE(cut);
    PpmBytes damaged = good;
    for (size_t i = cut; i < damaged.size(); i++) damaged[i] = 0xFF;
    PpmBytes out = h.decode(damaged, data.size(), false);
    EXPECT_LT(out.size(), data.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + (long)std::min<size_t>(out.size(), 10), data.begin()));

    PpmEncoder fresh;
    BlockWriter next(fresh);
    PpmBytes block = next.start(true, 2).put(after).put({2, 2}).close();
    block.erase(block.begin() + 1); // no memory byte: the model goes on
    block[0] = 0x80;
    EXPECT_EQ(h.decode(block, after.size(), true), after);
  }
}

// ===========================================================================
// Arena
// ===========================================================================

TEST(PpmArenaTest, UnitsToClass) {
  ModelArena a;
  struct Case {
    uint32_t units, classIndex;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 4}, {7, 5}, {13, 8}, {16, 9}, {124, 36}, {125, 37}, {128, 37}};
  for (const Case& c : cases) {
    EXPECT_EQ(a.unitsToClass[c.units - 1], c.classIndex) << c.units;
    EXPECT_GE(ModelArena::classUnits(c.classIndex), c.units);
  }
}

TEST(PpmArenaTest, LayoutOfOneMebibyte) {
  ModelArena a;
  a.startArena(1);
  a.resetArena();
  EXPECT_EQ(a.size, 1u << 20);
  EXPECT_EQ(a.textPtr, 0u);
  EXPECT_EQ(a.textEnd, 131128u);
  EXPECT_EQ(a.unitsStart, 131136u);
  EXPECT_EQ(a.lowUnit, 131136u);
  EXPECT_EQ(a.highUnit, 1048584u);
  EXPECT_EQ(a.heapEnd, 1048584u);
  EXPECT_EQ(a.highUnit - a.unitsStart, 917448u);
}

TEST(PpmArenaTest, OneAllocationWhileTheSizeStaysTheSame) {
  ModelArena a;
  a.startArena(2);
  uint8_t* first = a.heapStart;
  a.heapStart[100] = 0xAB;
  a.startArena(2);
  EXPECT_EQ(a.heapStart, first);
  EXPECT_EQ(a.heapStart[100], 0xAB); // kept as it was
  a.startArena(3);
  EXPECT_EQ(a.size, 3u << 20);
  a.stopArena();
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.heapStart, nullptr);
}

TEST(PpmArenaTest, ASmallerArenaUsesTheAllocationThereIs) {
  ModelArena a;
  a.startArena(3);
  uint8_t* block = a.heapStart;
  a.startArena(1);
  EXPECT_EQ(a.heapStart, block);
  EXPECT_EQ(a.size, 1u << 20);
  a.resetArena();
  EXPECT_EQ(a.heapEnd, 1048584u); // the layout of a 1 MiB arena of its own
  EXPECT_EQ(a.highUnit, 1048584u);
  a.startArena(4);
  EXPECT_EQ(a.size, 4u << 20);
  EXPECT_EQ(a.heapEnd, ((4u << 20) / 12 + 1) * 12);
}

TEST(PpmArenaTest, SplittingAndShrinkingFillTheClassLists) {
  ModelArena a;
  a.startArena(1);
  a.resetArena();
  // Shrinking 15 units (class 8) to 4 (class 3) with class 3 empty splits
  // in place: 10 units go to class 6 and the last unit to class 0.
  uint32_t block = a.allocUnits(15);
  EXPECT_EQ(block, a.unitsStart);
  EXPECT_EQ(a.shrinkUnits(block, 15, 4), block);
  EXPECT_EQ(a.freeHeads[6], block + 4 * 12);
  EXPECT_EQ(a.freeHeads[0], block + 14 * 12);
  // Growing 4 units to 5 moves to a class-4 block; the old one is freed.
  uint32_t grown = a.growUnits(block, 4);
  EXPECT_NE(grown, block);
  EXPECT_EQ(a.freeHeads[3], block);
  // Growing within a class keeps the block.
  EXPECT_EQ(a.growUnits(grown, 5), grown);
  // The next one-unit request takes the freed unit.
  EXPECT_EQ(a.allocUnits(1), block + 14 * 12);
}

TEST(PpmArenaTest, ExhaustionMergesFreeBlocksThenTakesTheTextArea) {
  ModelArena a;
  a.startArena(1);
  std::memset(a.heapStart, 0, a.heapEnd); // the contexts below read as in use
  a.resetArena();
  // Use up the gap with contexts (from the top), keeping every 16th.
  std::vector<uint32_t> kept;
  uint32_t n = 0;
  while (a.highUnit != a.lowUnit) {
    uint32_t c = a.allocContext();
    if (n++ % 16 == 0) kept.push_back(c);
  }
  // Free two neighbouring single units: the merge joins them into one
  // block of 2 units, which a request for 2 units then gets.
  uint32_t u1 = a.allocUnits(1); // no gap: fallback to the text area
  uint32_t textEndBefore = a.textEnd;
  EXPECT_EQ(u1, a.unitsStart);
  uint32_t u2 = a.allocUnits(1);
  EXPECT_EQ(u2, u1 - 12);
  EXPECT_EQ(a.textEnd, textEndBefore - 12);
  EXPECT_EQ(a.glueCount, 253); // merged once (255), then two fallbacks found nothing
  a.releaseUnits(u2, 1);
  a.releaseUnits(u1, 1);
  // Glue count is not 0: no merge yet, the class 1 request splits nothing
  // and goes to the text area.
  uint32_t u3 = a.allocUnits(2);
  EXPECT_EQ(u3, u2 - 24);
  // Force the next fallback to merge.
  a.glueCount = 0;
  uint32_t u4 = a.allocUnits(2);
  EXPECT_EQ(u4, u2); // the two free units, merged
  EXPECT_EQ(a.freeHeads[0], 0u);
  // When the text area has no more room than the request, the request fails.
  a.textPtr = a.textEnd - 12;
  a.glueCount = 5;
  EXPECT_EQ(a.allocUnits(1), 0u);
  EXPECT_EQ(a.allocContext(), 0u);
  EXPECT_EQ(a.glueCount, 3);
}

} // namespace
