// CRC-32: the standard check value at every alignment and cut, agreement with
// zlib over random data, and the block-header check register.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "crypt/Crc32.h"

namespace {

const char kDigits[] = "123456789";
const uint32_t kCheckValue = 0xCBF43926u; // CRC-32 of "123456789"

uint32_t crcOf(const uint8_t* data, size_t n) { return ~crcExtend(0xFFFFFFFFu, data, n); }

uint32_t zlibCrc(const uint8_t* data, size_t n) {
  return (uint32_t)crc32(0, data, (uInt)n);
}

} // namespace

TEST(Crc32, CheckValueAtEveryAlignmentAndCut) {
  alignas(16) uint8_t buffer[48];
  for (size_t offset = 0; offset < 16; offset++) {
    uint8_t* p = buffer + offset;
    memcpy(p, kDigits, 9);
    EXPECT_EQ(crcOf(p, 9), kCheckValue) << "offset " << offset;
    for (size_t cut = 0; cut <= 9; cut++) {
      uint32_t reg = crcExtend(0xFFFFFFFFu, p, cut);
      reg = crcExtend(reg, p + cut, 9 - cut);
      EXPECT_EQ(~reg, kCheckValue) << "offset " << offset << " cut " << cut;
    }
  }
}

TEST(Crc32, ZeroCountLeavesRegisterUnchanged) {
  for (uint32_t reg : {0u, 0xFFFFFFFFu, 0x12345678u, 0xCBF43926u})
    EXPECT_EQ(crcExtend(reg, kDigits, 0), reg);
  // An empty file therefore has the stored CRC 0.
  EXPECT_EQ(crcOf(nullptr, 0), 0u);
}

TEST(Crc32, AgreesWithZlibForEveryShortLengthAndOffset) {
  // Every length from 0 to 40 at every offset within 16 bytes covers runs
  // shorter than one eight-byte step, runs ending exactly on a boundary and
  // runs with head, steps and tail.
  alignas(16) uint8_t buffer[64];
  for (size_t i = 0; i < sizeof buffer; i++) buffer[i] = (uint8_t)(i * 37 + 11);
  for (size_t offset = 0; offset < 16; offset++)
    for (size_t length = 0; length + offset <= 56 && length <= 40; length++)
      ASSERT_EQ(crcOf(buffer + offset, length), zlibCrc(buffer + offset, length))
          << "offset " << offset << " length " << length;
}

TEST(Crc32, AgreesWithZlibOnRandomBuffersAndChainedPieces) {
  std::mt19937 rng(20240229);
  std::vector<uint8_t> data(70000 + 16);
  for (auto& b : data) b = (uint8_t)rng();
  for (int round = 0; round < 200; round++) {
    size_t offset = rng() % 16;
    size_t length = rng() % 70000;
    const uint8_t* p = data.data() + offset;
    uint32_t expected = zlibCrc(p, length);
    ASSERT_EQ(crcOf(p, length), expected) << "offset " << offset << " length " << length;

    // The same run cut into random consecutive pieces.
    uint32_t reg = 0xFFFFFFFFu;
    size_t done = 0;
    while (done < length) {
      size_t piece = std::min<size_t>(length - done, rng() % 300);
      reg = crcExtend(reg, p + done, piece);
      done += piece;
    }
    ASSERT_EQ(~reg, expected) << "pieces, offset " << offset << " length " << length;
  }
}

// Runs of 0 to 400 bytes at every offset within 16 bytes, and long random
// runs cut into pieces, with the tables alone and with folding (where the
// processor has it): each agrees with zlib. Lengths 64 and up cover every
// count of 64-byte steps up to five with 0 to 3 further 16-byte blocks and a
// tail of 0 to 15 bytes.
TEST(Crc32, FoldingAndTablesAgreeWithZlib) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(200000 + 16);
  for (auto& b : data) b = (uint8_t)rng();
  for (bool tablesOnly : {true, false}) {
    crcForceTables(tablesOnly);
    for (size_t offset = 0; offset < 16; offset++)
      for (size_t length = 0; length <= 400; length++)
        ASSERT_EQ(crcOf(data.data() + offset, length), zlibCrc(data.data() + offset, length))
            << "tables only " << tablesOnly << " offset " << offset << " length " << length;
    for (int round = 0; round < 50; round++) {
      size_t offset = rng() % 16, length = rng() % 200000;
      const uint8_t* p = data.data() + offset;
      uint32_t reg = 0xFFFFFFFFu;
      for (size_t done = 0; done < length;) {
        size_t piece = std::min<size_t>(length - done, rng() % 5000);
        reg = crcExtend(reg, p + done, piece);
        done += piece;
      }
      ASSERT_EQ(~reg, zlibCrc(p, length)) << "tables only " << tablesOnly << " length " << length;
    }
  }
  crcForceTables(false);
  if (!crcFoldingAvailable()) GTEST_SKIP() << "no carry-less multiplication here: only the tables ran";
}

TEST(Crc32, RebuildingTablesChangesNothing) {
  uint8_t data[100];
  for (int i = 0; i < 100; i++) data[i] = (uint8_t)(i * i);
  uint32_t before = crcOf(data, sizeof data);
  crcBuildTables();
  EXPECT_EQ(crcOf(data, sizeof data), before);
  EXPECT_EQ(before, zlibCrc(data, sizeof data));
}

TEST(Crc32, HeaderCheckOfTinyBuffersIsAllOnes) {
  const uint8_t header[3] = {0x12, 0x34, 0x56};
  for (size_t length : {0u, 1u, 2u}) EXPECT_EQ(headerCheck16(header, length, length), 0xFFFFFFFFu);
}

TEST(Crc32, HeaderCheckCoversBytesFromTwoUpToN) {
  uint8_t header[32];
  for (int i = 0; i < 32; i++) header[i] = (uint8_t)(0xA0 + i * 3);
  for (size_t n = 3; n <= sizeof header; n++) {
    // The covered length may be less than the buffer (bytes consumed so far).
    EXPECT_EQ(~headerCheck16(header, sizeof header, n), zlibCrc(header + 2, n - 2)) << "n " << n;
  }
  // The stored check in the first two bytes is never covered.
  uint8_t changed[32];
  memcpy(changed, header, sizeof header);
  changed[0] ^= 0xFF;
  changed[1] ^= 0xFF;
  EXPECT_EQ(headerCheck16(changed, sizeof changed, sizeof changed),
            headerCheck16(header, sizeof header, sizeof header));
}
