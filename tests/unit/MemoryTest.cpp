// The byte-block operations and the kept blocks of platform/Memory: fills of
// every short length at every alignment, and big blocks handed from one
// decoder to the next.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Memory.h"

namespace {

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
  memFree(next);
}

} // namespace
