// Block operations (fill, copy, move in machine words with a byte tail)
// against the C library at every length up to 100 and every offset within
// 16 bytes, moves overlapping both ways; and the large blocks of the PPM
// arena.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/Memory.h"

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = (uint8_t)rng();
  return v;
}

} // namespace

TEST(MemoryTest, FillAndCopyTouchExactlyTheirBytes) {
  for (size_t offset = 0; offset < 16; offset++)
    for (size_t length = 0; length <= 100; length++) {
      std::vector<uint8_t> a = randomBytes(160, (uint32_t)(offset * 131 + length));
      std::vector<uint8_t> b = a;
      memFill(a.data() + offset, 0xA5, length);
      std::memset(b.data() + offset, 0xA5, length);
      ASSERT_EQ(a, b) << "fill offset " << offset << " length " << length;

      std::vector<uint8_t> src = randomBytes(160, (uint32_t)length);
      memCopy(a.data() + offset, src.data() + (15 - offset), length);
      std::memcpy(b.data() + offset, src.data() + (15 - offset), length);
      ASSERT_EQ(a, b) << "copy offset " << offset << " length " << length;
    }
}

TEST(MemoryTest, MovesOverlappingEitherWayEqualMemmove) {
  for (size_t length = 0; length <= 100; length++)
    for (size_t from = 0; from < 16; from++)
      for (size_t to = 0; to < 16; to++) {
        std::vector<uint8_t> a = randomBytes(140, (uint32_t)(length * 7 + from));
        std::vector<uint8_t> b = a;
        memMove(a.data() + to, a.data() + from, length);
        std::memmove(b.data() + to, b.data() + from, length);
        ASSERT_EQ(a, b) << "length " << length << " from " << from << " to " << to;
      }
  // Long moves by a few bytes, as the input buffer's refill makes them.
  std::vector<uint8_t> a = randomBytes(40000, 5), b = a;
  memMove(a.data(), a.data() + 3, 39990);
  std::memmove(b.data(), b.data() + 3, 39990);
  EXPECT_EQ(a, b);
  memMove(a.data() + 9, a.data(), 39990);
  std::memmove(b.data() + 9, b.data(), 39990);
  EXPECT_EQ(a, b);
}

TEST(MemoryTest, LargeBlocksAreWritableAndOnPosixAlignedForHugePages) {
  const size_t size = (size_t)5 << 20;
  uint8_t* block = static_cast<uint8_t*>(memAllocLarge(size));
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  block[size - 1] = 2;
  EXPECT_EQ(block[0] + block[size - 1], 3);
#ifndef _WIN32
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % ((uintptr_t)2 << 20), 0u);
#endif
  memFreeLarge(block);
  memFreeLarge(nullptr); // nothing happens
}
