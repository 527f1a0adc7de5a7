// RingWindow match copies and BitCursor: every fast path of copyMatchAt
// (8-byte steps either way round, short-period repeats, short disjoint
// copies) against the byte-by-byte copy, at distances around each path's
// limits, at the ends of the ring and near 4 MiB; and a BitCursor reading the
// same bits as the BitReader it was copied from.
#include <gtest/gtest.h>

#include <vector>

#include "unpack/BitReader.h"
#include "unpack/RingWindow.h"

namespace {

const uint32_t kRing = RingWindow::kSize;
const uint32_t kMask = RingWindow::kMask;

// The history byte at ring position i before any copy.
uint8_t historyByte(uint32_t i) { return (uint8_t)(i * 2654435761u >> 13); }

// The copy as the format defines it: one byte at a time, positions masked.
uint32_t referenceCopy(std::vector<uint8_t>& ring, uint32_t dst, uint32_t length, uint32_t distance) {
  uint32_t src = (dst - distance) & kMask;
  for (uint32_t i = 0; i < length; i++) {
    ring[dst] = ring[src];
    dst = (dst + 1) & kMask;
    src = (src + 1) & kMask;
  }
  return dst;
}

class RingCopyTest : public ::testing::Test {
protected:
  void SetUp() override {
    fast.resize(kRing);
    slow.resize(kRing);
    for (uint32_t i = 0; i < kRing; i++) fast[i] = slow[i] = historyByte(i);
  }

  // Copies with both and compares every byte the copy could touch (and 16
  // on either side), then puts the history back.
  void check(uint32_t dst, uint32_t length, uint32_t distance) {
    uint32_t endFast = RingWindow::copyMatchAt(fast.data(), dst, length, distance);
    uint32_t endSlow = referenceCopy(slow, dst, length, distance);
    ASSERT_EQ(endFast, endSlow) << "dst " << dst << " length " << length << " distance " << distance;
    for (uint32_t k = 0; k < length + 32; k++) {
      uint32_t i = (dst - 16 + k) & kMask;
      ASSERT_EQ(fast[i], slow[i]) << "dst " << dst << " length " << length << " distance " << distance
                                  << " byte " << k - 16;
      fast[i] = slow[i] = historyByte(i);
    }
  }

  std::vector<uint8_t> fast, slow;
};

TEST_F(RingCopyTest, EveryLengthAndShortDistanceMatchesTheByteCopy) {
  // Distances 0 to 24 cover the byte copy (0), the repeats of period 1..7,
  // the limit of the 8-byte steps (8) and plain copies; lengths cover the
  // short copies, each repeat's head and the 260-byte maximum.
  for (uint32_t distance = 0; distance <= 24; distance++)
    for (uint32_t length : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 15u, 16u, 17u, 21u, 22u, 23u, 30u, 64u, 257u,
                            260u})
      check(100000, length, distance);
}

TEST_F(RingCopyTest, CopiesAtTheEndsOfTheRingMatchTheByteCopy) {
  struct Case {
    uint32_t dst, length, distance;
  } cases[] = {
      {kRing - 8, 8, 100},      // destination ends exactly at the ring end
      {kRing - 7, 8, 100},      // destination wraps
      {kRing - 3, 3, 50},       // short copy ending at the ring end
      {kRing - 2, 3, 50},       // short copy that wraps
      {5, 20, 10},              // source wraps
      {3, 4, 6},                // short copy, source wraps
      {0, 260, 1},              // repeat at the ring start
      {kRing - 20, 30, 3},      // repeat that wraps
      {10, 40, kRing - 4},      // source 4 bytes ahead: stretches overlap the other way
      {10, 40, kRing - 8},      // source 8 bytes ahead
      {10, 40, kRing - 9},      // source 9 bytes ahead
      {10, 6, kRing - 3},       // short copy, source 3 bytes ahead
      {10, 6, kRing - 6},       // short copy, source exactly its length ahead
      {10, 12, kRing},          // distance of the whole ring: the bytes themselves
      {10, 12, kRing + 3},      // distances beyond the ring wrap
      {2000, 258, kRing - 1},   // the longest history reach
  };
  for (const Case& c : cases) check(c.dst, c.length, c.distance);
}

TEST_F(RingCopyTest, RandomMatchesMatchTheByteCopy) {
  uint32_t x = 12345;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 20000; i++) {
    uint32_t dst = next() & kMask;
    uint32_t length = next() % 261;
    uint32_t distance = (i & 1) ? next() % 64 : next() & kMask;
    check(dst, length, distance);
  }
}

TEST(BitCursorTest, ReadsWhatTheReaderReadsAndHandsThePositionBack) {
  BitReader reader;
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 37 + 11);
  reader.fill(data.data(), (uint32_t)data.size());
  reader.reset();
  reader.skipBits(5);

  BitCursor cursor(reader);
  for (uint32_t k : {1u, 16u, 7u, 3u, 12u, 8u, 15u, 2u}) {
    uint32_t expected = 0;
    for (uint32_t b = 0; b < k; b++) {
      uint32_t bit = (uint32_t)cursor.bytePos * 8 + cursor.bitPos + b;
      expected = expected << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1);
    }
    EXPECT_EQ(cursor.readBits(k), expected) << k;
  }
  EXPECT_EQ(reader.bytePos, 0); // the reader is untouched until storeTo
  cursor.storeTo(reader);
  EXPECT_EQ(reader.bytePos * 8 + (int32_t)reader.bitPos, 5 + 1 + 16 + 7 + 3 + 12 + 8 + 15 + 2);
  EXPECT_EQ(reader.readBits(16), cursor.readBits(16));
}

} // namespace
