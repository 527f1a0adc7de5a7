// The byte-block operations and the kept blocks of platform/Memory: fill,
// copy and move (machine words with a byte tail) against the C library at
// every length up to 100 and every offset within 16 bytes, moves
// overlapping both ways; the large blocks of the PPM arena; big blocks
// handed from one decoder to the next.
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

// Takes every kept block out of the list (the decoders of earlier tests in
// this process may have left some), so that a test sees only its own.
void emptyTheKeptList() {
  for (;;) {
    size_t capacity = 0;
    bool fresh = false;
    memFree(memAllocKept(1, &capacity, &fresh));
    if (fresh) return;
  }
}

TEST(Memory, FillWritesExactlyTheBlockAtAnyAlignment) {
  for (size_t offset = 0; offset < 9; offset++) {
    for (size_t count = 0; count < 41; count++) {
      std::vector<uint8_t> bytes(64, 0x11);
      memFill(bytes.data() + offset, 0xA5, count);
      for (size_t i = 0; i < bytes.size(); i++) {
        bool inside = i >= offset && i < offset + count;
        ASSERT_EQ(bytes[i], inside ? 0xA5 : 0x11) << "offset " << offset << " count " << count << " byte " << i;
      }
    }
  }
}

TEST(Memory, KeptBlocksGoToTheNextRequestThatFits) {
  emptyTheKeptList();
  // A fresh block first; once kept, the same block for a request it holds,
  // with its contents.
  size_t capacity = 0;
  bool fresh = false;
  uint8_t* window = static_cast<uint8_t*>(memAllocKept(1u << 20, &capacity, &fresh));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(capacity, 1u << 20);
  window[12345] = 0x5A;
  memFreeKept(window, capacity);

  uint8_t* again = static_cast<uint8_t*>(memAllocKept(1000, &capacity, &fresh));
  EXPECT_EQ(again, window);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(capacity, 1u << 20);
  EXPECT_EQ(again[12345], 0x5A);

  // A request larger than every kept block gets a new one; the kept block
  // stays for another.
  memFreeKept(again, capacity);
  uint8_t* larger = static_cast<uint8_t*>(memAllocKept(2u << 20, &capacity, &fresh));
  EXPECT_TRUE(fresh);
  EXPECT_NE(larger, window);
  EXPECT_EQ(capacity, 2u << 20);
  uint8_t* kept = static_cast<uint8_t*>(memAllocKept(1u << 20, &capacity, &fresh));
  EXPECT_EQ(kept, window);

  // Of two kept blocks the smaller that fits is taken.
  memFreeKept(larger, 2u << 20);
  memFreeKept(kept, 1u << 20);
  EXPECT_EQ(memAllocKept(512u << 10, &capacity, &fresh), window);
  EXPECT_EQ(memAllocKept(512u << 10, &capacity, &fresh), larger);
  memFree(window);
  memFree(larger);

  // Blocks above 8 MiB go back to the heap.
  uint8_t* huge = static_cast<uint8_t*>(memAllocKept(9u << 20, &capacity, &fresh));
  memFreeKept(huge, capacity);
  uint8_t* next = static_cast<uint8_t*>(memAllocKept(9u << 20, &capacity, &fresh));
  EXPECT_TRUE(fresh);
  // ... as large blocks (on POSIX 2 MiB-aligned, for huge pages), given back
  // as such.
#ifndef _WIN32
  EXPECT_EQ(reinterpret_cast<uintptr_t>(next) % ((uintptr_t)2 << 20), 0u);
#endif
  next[(9u << 20) - 1] = 1;
  memFreeKept(next, capacity);
}

TEST(Memory, FillAndCopyTouchExactlyTheirBytes) {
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

TEST(Memory, MovesOverlappingEitherWayEqualMemmove) {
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

TEST(Memory, LargeBlocksAreWritableAndOnPosixAlignedForHugePages) {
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

} // namespace
