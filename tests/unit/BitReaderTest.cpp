// BitReader and InputWindow: bit extraction, consumption, byte alignment,
// and the refill arithmetic of the LZ decoder's input window over a real
// PackedStream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/unit/LzBitWriter.h"
#include "tests/unit/LzHarness.h"
#include "tests/unit/TestHost.h"
#include "unpack/BitReader.h"
#include "unpack/InputWindow.h"

namespace {

void load(BitReader& r, const ByteVec& bytes) {
  r.reset();
  r.fill(bytes.data(), (uint32_t)bytes.size());
}

TEST(BitReaderTest, PeekTakesThreeBytesBigEndianFromTheBitPosition) {
  BitReader r;
  load(r, {0xA5, 0x3D, 0x0F});
  r.skipBits(3);
  EXPECT_EQ(r.peek16(), 0x29E8u);
  r.skipBits(13);
  EXPECT_EQ(r.bytePos, 2);
  EXPECT_EQ(r.bitPos, 0u);
}

TEST(BitReaderTest, ReadsBackWhatTheWriterWroteInAnyWidth) {
  // Widths 0..16 in a repeating pattern, values derived from the index.
  LzBitWriter w;
  std::vector<std::pair<uint32_t, uint32_t>> items;
  for (uint32_t i = 0; i < 400; i++) {
    uint32_t width = i % 17;
    uint32_t value = width == 0 ? 0 : (i * 2654435761u) >> (32 - width);
    items.push_back({value, width});
    w.put(value, width);
  }
  BitReader r;
  load(r, w.finish(4));
  uint64_t consumed = 0;
  for (auto& [value, width] : items) {
    ASSERT_EQ(r.readBits(width), value) << "width " << width;
    consumed += width;
    ASSERT_EQ((uint64_t)r.bytePos * 8 + r.bitPos, consumed);
  }
}

TEST(BitReaderTest, AlignSkipsToTheNextByteBoundaryOnlyWhenInsideAByte) {
  BitReader r;
  load(r, {0xFF, 0x00, 0x81});
  r.alignToByte();
  EXPECT_EQ(r.bytePos, 0);
  r.skipBits(1);
  r.alignToByte();
  EXPECT_EQ(r.bytePos, 1);
  EXPECT_EQ(r.bitPos, 0u);
  r.skipBits(8);
  EXPECT_EQ(r.readByte(), 0x81u);
}

TEST(BitReaderTest, FillCopiesAtMostTheDataSizeAndLeavesTheSlackZero) {
  BitReader r;
  ByteVec big(BitReader::kDataSize + 100, 0xEE);
  r.fill(big.data(), (uint32_t)big.size());
  EXPECT_EQ(r.buffer[BitReader::kDataSize - 1], 0xEE);
  for (int i = 0; i < BitReader::kSlack; i++) ASSERT_EQ(r.buffer[BitReader::kDataSize + i], 0) << i;
  // A 16-bit peek at the last data byte sees that byte and zeros.
  r.bytePos = BitReader::kDataSize - 1;
  r.bitPos = 0;
  EXPECT_EQ(r.peek16(), 0xEE00u);
  // A short fill zeroes what follows it, so nothing of the earlier fill
  // shows behind the new data.
  const uint8_t three[] = {1, 2, 3};
  r.fill(three, 3);
  r.bytePos = 2;
  EXPECT_EQ(r.peek16(), 0x0300u);
  for (int i = 3; i < 3 + BitReader::kSlack; i++) ASSERT_EQ(r.buffer[i], 0) << i;
}

// ---------------------------------------------------------------------------
// InputWindow over a real stream
// ---------------------------------------------------------------------------

class BitReaderInputWindowTest : public ::testing::Test {
protected:
  void SetUp() override { resetTestHost(); }

  // Opens `data` as the packed bytes of the harness's stream.
  void source(const ByteVec& data) {
    FILE* f = std::fopen(h.path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    if (h.reader.isOpen()) h.reader.close();
    ASSERT_TRUE(h.reader.open(h.path.c_str(), nullptr, 0));
    h.stream.bindFiles(&h.reader, nullptr);
    h.stream.startPart((int64_t)data.size());
    h.stream.packedRead = 0;
  }
  static ByteVec pattern(size_t n) {
    ByteVec v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 7 + i / 251);
    return v;
  }

  LzHarness h;
};

TEST_F(BitReaderInputWindowTest, RefillMovesTheUnreadBytesAndRequestsWholeBlocks) {
  ByteVec data = pattern(32000 + 30000);
  source(data);
  InputWindow in(h.stream);
  in.restart();
  // Fill 32,000 bytes the way the decoder would have: two refills.
  ASSERT_TRUE(in.refillInput());
  ASSERT_EQ(in.readTop, 32768);
  // Model the state of the edge case: position 20,000, read top 32,000.
  in.readTop = 32000;
  h.stream.startPart((int64_t)data.size() - 32000);
  h.reader.seek(32000, sys::kSeekBegin);
  in.bits.bytePos = 20000;
  in.bits.bitPos = 5;
  ASSERT_TRUE(in.refillInput());
  // 12,000 bytes moved to the front; the request was (32,768 - 12,000)
  // rounded down to 16, i.e. 20,768 bytes, all of them available.
  EXPECT_EQ(in.bits.bytePos, 0);
  EXPECT_EQ(in.bits.bitPos, 5u);
  EXPECT_EQ(in.readTop, 12000 + 20768);
  EXPECT_EQ(in.readBorder, in.readTop - 30);
  for (int i = 0; i < in.readTop; i++) ASSERT_EQ(in.bits.buffer[i], data[20000 + i]) << i;
}

TEST_F(BitReaderInputWindowTest, RefillCases) {
  struct Case {
    const char* name;
    int32_t position, readTop; // state before the refill
    size_t available;          // packed bytes the stream still has
    bool result;
    int32_t readTopAfter, positionAfter;
  };
  const Case cases[] = {
      // No move below 16,385; the request is (32,768 - 100) & ~15 = 32,656.
      {"small position", 50, 100, 100000, true, 100 + 32656, 50},
      {"position 16,384 does not move", 16384, 20000, 100000, true, 20000 + 12768, 16384},
      {"position 16,385 moves", 16385, 20000, 100000, true, 3615 + 29152, 0},
      // The end of the packed data is not an error.
      {"end of data", 10, 40, 0, true, 40, 10},
      {"short read", 10, 40, 5, true, 45, 10},
      // Past the valid data: false without reading.
      {"past read top", 41, 40, 100000, false, 40, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source(pattern(c.available));
    InputWindow in(h.stream);
    in.restart();
    in.readTop = c.readTop;
    in.bits.bytePos = c.position;
    EXPECT_EQ(in.refillInput(), c.result);
    EXPECT_EQ(in.readTop, c.readTopAfter);
    EXPECT_EQ(in.bits.bytePos, c.positionAfter);
    if (!c.result) {
      EXPECT_EQ(h.stream.packedRead, 0u);
    }
  }
}

TEST_F(BitReaderInputWindowTest, AStreamErrorFailsTheRefill) {
  source(pattern(100));
  h.reader.close(); // the stream now reports -1
  InputWindow in(h.stream);
  in.restart();
  EXPECT_FALSE(in.refillInput());
  EXPECT_EQ(in.readTop, 0);
}

TEST_F(BitReaderInputWindowTest, NextByteRefillsPastItsLimitAndIgnoresTheBitPosition) {
  ByteVec data = pattern(40000);
  source(data);
  InputWindow in(h.stream);
  in.restart();
  ASSERT_TRUE(in.refillInput());
  in.bits.bitPos = 3;
  EXPECT_EQ(in.nextByte(), data[0]);
  // Just past 0x7FE2: the refill moves the unread bytes to the front.
  in.bits.bytePos = 0x7FE3;
  EXPECT_EQ(in.nextByte(), data[0x7FE3]);
  EXPECT_EQ(in.bits.bytePos, 1);
  EXPECT_EQ(in.nextByte(), data[0x7FE4]);
}

} // namespace
