// SHA-1: the FIPS 180-1 vectors, agreement with OpenSSL over random inputs
// fed in random pieces, and the two modes: copy mode leaves the caller's
// bytes alone, in-place mode leaves the expanded words 64..79 in exactly the
// blocks that were hashed directly from the caller's bytes. Every test runs
// on the portable transform and, where the processor has them, on the SHA
// extensions.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "crypt/Sha1.h"

namespace {

typedef std::array<uint32_t, 5> Digest;

Digest opensslDigest(const std::vector<uint8_t>& data) {
  uint8_t bytes[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), bytes);
  Digest d;
  for (int i = 0; i < 5; i++)
    d[i] = (uint32_t)bytes[4 * i] << 24 | (uint32_t)bytes[4 * i + 1] << 16 |
           (uint32_t)bytes[4 * i + 2] << 8 | bytes[4 * i + 3];
  return d;
}

// Words 64..79 of the message schedule of one block, computed the textbook
// way over all 80 words.
std::array<uint32_t, 16> expandedTail(const uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = (uint32_t)block[4 * t] << 24 | (uint32_t)block[4 * t + 1] << 16 |
           (uint32_t)block[4 * t + 2] << 8 | block[4 * t + 3];
  for (int t = 16; t < 80; t++) {
    uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  std::array<uint32_t, 16> tail;
  for (int j = 0; j < 16; j++) tail[j] = w[64 + j];
  return tail;
}

// Hashes `data` cut into `pieces` (their sum is data.size()).
Digest hashInPieces(std::vector<uint8_t>& data, const std::vector<size_t>& pieces, bool copyMode) {
  Sha1Context ctx;
  sha1Start(ctx);
  size_t at = 0;
  for (size_t n : pieces) {
    sha1Update(ctx, data.data() + at, n, copyMode);
    at += n;
  }
  Digest d;
  sha1Finish(ctx, d.data(), copyMode);
  return d;
}

// What in-place mode leaves in the caller's bytes: a piece of n bytes that
// meets `used` bytes already buffered completes the buffer with its first
// 64 - used bytes; every further whole block of the piece is hashed where it
// lies and afterwards holds words 64..79 little-endian.
std::vector<uint8_t> expectedAfterInPlace(const std::vector<uint8_t>& original,
                                          const std::vector<size_t>& pieces) {
  std::vector<uint8_t> expected = original;
  size_t at = 0, total = 0;
  for (size_t n : pieces) {
    size_t used = total % 64;
    if (used + n >= 64) {
      for (size_t offset = 64 - used; offset + 64 <= n; offset += 64) {
        std::array<uint32_t, 16> tail = expandedTail(original.data() + at + offset);
        for (int j = 0; j < 16; j++)
          for (int b = 0; b < 4; b++)
            expected[at + offset + 4 * j + b] = (uint8_t)(tail[j] >> (8 * b));
      }
    }
    at += n;
    total += n;
  }
  return expected;
}

std::vector<size_t> randomPieces(std::mt19937& rng, size_t length) {
  std::vector<size_t> pieces;
  size_t left = length;
  while (left > 0) {
    // Mostly short pieces, some spanning several blocks, some empty.
    size_t limit = (rng() % 4 == 0) ? 400 : 70;
    size_t n = std::min<size_t>(left, rng() % limit);
    pieces.push_back(n);
    left -= n;
  }
  return pieces;
}

class Sha1Engines : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    if (GetParam() && !sha1HardwareAvailable()) GTEST_SKIP() << "no SHA extensions";
    sha1ForcePortable(!GetParam());
  }
  void TearDown() override { sha1ForcePortable(false); }
};

} // namespace

TEST_P(Sha1Engines, FipsVectorsInBothModes) {
  struct Case {
    std::string message;
    Digest digest;
  } cases[] = {
      {"abc", {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D}},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       {0x84983E44, 0x1C3BD26E, 0xBAAE4AA1, 0xF95129E5, 0xE54670F1}},
      {std::string(1000000, 'a'), {0x34AA973C, 0xD4C4DAA4, 0xF61EEB2B, 0xDBAD2731, 0x6534016F}},
  };
  for (const Case& c : cases) {
    for (bool copyMode : {true, false}) {
      std::vector<uint8_t> data(c.message.begin(), c.message.end());
      EXPECT_EQ(hashInPieces(data, {data.size()}, copyMode), c.digest)
          << "length " << c.message.size() << " copy " << copyMode;
    }
  }
}

TEST_P(Sha1Engines, EmptyInputAndOneByteSteps) {
  std::vector<uint8_t> empty;
  for (bool copyMode : {true, false})
    EXPECT_EQ(hashInPieces(empty, {}, copyMode), opensslDigest(empty));
  // 200 single bytes cross the block boundary at every buffered count.
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + 3);
  std::vector<uint8_t> original = data;
  for (bool copyMode : {true, false}) {
    EXPECT_EQ(hashInPieces(data, std::vector<size_t>(200, 1), copyMode), opensslDigest(original));
    EXPECT_EQ(data, original) << "no block was taken directly from the caller";
  }
}

TEST_P(Sha1Engines, CopyModeMatchesOpensslAndLeavesBytesAlone) {
  std::mt19937 rng(1801);
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> data(rng() % 1500);
    for (auto& b : data) b = (uint8_t)rng();
    const std::vector<uint8_t> original = data;
    std::vector<size_t> pieces = randomPieces(rng, data.size());
    ASSERT_EQ(hashInPieces(data, pieces, true), opensslDigest(original)) << "round " << round;
    ASSERT_EQ(data, original) << "round " << round;
  }
}

TEST_P(Sha1Engines, InPlaceModeMatchesOpensslAndRewritesDirectBlocks) {
  std::mt19937 rng(1802);
  int rewrittenRounds = 0;
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> data(rng() % 1500);
    for (auto& b : data) b = (uint8_t)rng();
    const std::vector<uint8_t> original = data;
    std::vector<size_t> pieces = randomPieces(rng, data.size());
    ASSERT_EQ(hashInPieces(data, pieces, false), opensslDigest(original)) << "round " << round;
    std::vector<uint8_t> expected = expectedAfterInPlace(original, pieces);
    ASSERT_EQ(data, expected) << "round " << round;
    if (expected != original) rewrittenRounds++;
  }
  // The random pieces must actually exercise the rewriting.
  EXPECT_GT(rewrittenRounds, 50);
}

TEST_P(Sha1Engines, InPlaceBlocksFollowTheBufferedCount) {
  // A 200-byte piece after k buffered bytes: the buffer takes its first
  // 64 - k bytes (all 64 when k = 0), the whole blocks after that are hashed
  // where they lie.
  struct Case {
    size_t buffered, firstDirect, directBlocks;
  } cases[] = {{0, 64, 2}, {1, 63, 2}, {8, 56, 2}, {63, 1, 3}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.buffered + 200);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 13 + c.buffered);
    const std::vector<uint8_t> original = data;
    EXPECT_EQ(hashInPieces(data, {c.buffered, 200}, false), opensslDigest(original));
    size_t begin = c.buffered + c.firstDirect, end = begin + 64 * c.directBlocks;
    for (size_t i = 0; i < data.size(); i++)
      if (i < begin || i >= end)
        ASSERT_EQ(data[i], original[i]) << "k " << c.buffered << " byte " << i;
    for (size_t block = begin; block < end; block += 64) {
      std::array<uint32_t, 16> tail = expandedTail(original.data() + block);
      for (int j = 0; j < 16; j++) {
        uint32_t stored = (uint32_t)data[block + 4 * j] | (uint32_t)data[block + 4 * j + 1] << 8 |
                          (uint32_t)data[block + 4 * j + 2] << 16 |
                          (uint32_t)data[block + 4 * j + 3] << 24;
        ASSERT_EQ(stored, tail[j]) << "k " << c.buffered << " block at " << block << " word " << j;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sha1, Sha1Engines, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Hardware" : "Portable");
                         });
