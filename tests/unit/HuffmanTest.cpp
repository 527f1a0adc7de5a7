// HuffmanTable: canonical codes built from lengths decode every symbol with
// the right number of bits, through the quick table and the long-code
// search alike; degenerate codes (one symbol, no symbol, a cleared table,
// unassigned patterns) decode as the fallback rules say.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/unit/LzBitWriter.h"
#include "unpack/HuffmanTable.h"

namespace {

// Writes every coded symbol once (in a scrambled order), then decodes them
// all and checks symbol and position after each.
void expectRoundTrip(const std::vector<uint8_t>& lengths) {
  HuffmanTable table;
  table.clear();
  table.buildTable(lengths.data(), (uint32_t)lengths.size());
  CanonicalCode code(lengths);
  std::vector<uint32_t> order;
  for (size_t k = 0; k < lengths.size(); k++) {
    uint32_t s = (uint32_t)((k * 101) % lengths.size());
    if (lengths[s] != 0) order.push_back(s);
  }
  LzBitWriter w;
  for (uint32_t s : order) code.write(w, s);
  ByteVec bytes = w.finish(4);
  BitReader r;
  r.fill(bytes.data(), (uint32_t)bytes.size());
  uint64_t consumed = 0;
  for (uint32_t s : order) {
    ASSERT_EQ(table.decodeSymbol(r), s);
    consumed += lengths[s];
    ASSERT_EQ((uint64_t)r.bytePos * 8 + r.bitPos, consumed) << "symbol " << s;
  }
}

// Lengths of a complete code: `counts[k]` symbols of length k, spread over
// `symbols` symbols in a scrambled order.
std::vector<uint8_t> lengthsOf(uint32_t symbols, const std::vector<std::pair<uint8_t, uint32_t>>& counts) {
  std::vector<uint8_t> lengths(symbols, 0);
  uint32_t s = 0;
  for (auto& [len, n] : counts)
    for (uint32_t i = 0; i < n; i++, s++) lengths[(s * 7) % symbols] = len;
  return lengths;
}

TEST(HuffmanTest, CompleteCodesRoundTrip) {
  struct Case {
    const char* name;
    std::vector<uint8_t> lengths;
  };
  const Case cases[] = {
      {"pre code, all 5 bits but 12 of 4", lengthsOf(20, {{4, 12}, {5, 8}})},
      // 7-bit quick table: codes of 7 bits resolve there, 8 bits search.
      {"17 symbols at the quick boundary", lengthsOf(17, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 2}})},
      // Two codes of every length up to 15.
      {"15-bit codes", lengthsOf(60, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 2}})},
      // The main code: 10-bit codes through the quick table, 11-bit codes
      // through the limit search.
      {"main code 10 and 11 bits", lengthsOf(299, {{8, 200}, {10, 77}, {11, 22}})},
      {"main code with 298 symbols", lengthsOf(298, {{8, 200}, {10, 77}, {11, 21}})},
      {"main code all 9 bits", std::vector<uint8_t>(299, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRoundTrip(c.lengths);
  }
}

TEST(HuffmanTest, QuickBitsDependOnTheSymbolCount) {
  HuffmanTable t;
  for (uint32_t count : {20u, 28u, 17u, 60u, 297u, 298u, 299u}) {
    std::vector<uint8_t> lengths(count, 9);
    t.buildTable(lengths.data(), count);
    EXPECT_EQ(t.quickBits, count >= 298 ? 10u : 7u) << count;
  }
}

TEST(HuffmanTest, OnlyTheLowFourBitsOfALengthCount) {
  std::vector<uint8_t> lengths(20, 0x15); // length 5 with a high nibble
  HuffmanTable a, b;
  a.buildTable(lengths.data(), 20);
  std::vector<uint8_t> clean(20, 5);
  b.buildTable(clean.data(), 20);
  for (int k = 0; k < 16; k++) EXPECT_EQ(a.limits[k], b.limits[k]) << k;
}

TEST(HuffmanTest, OneSymbolCode) {
  std::vector<uint8_t> lengths(28, 0);
  lengths[13] = 1;
  HuffmanTable t;
  t.buildTable(lengths.data(), 28);
  for (int k = 1; k <= 15; k++) EXPECT_EQ(t.limits[k], 0x8000u) << k;
  BitReader r;
  const uint8_t bytes[] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0};
  r.fill(bytes, sizeof bytes);
  // 0 then 1s: the symbol in one bit, then an unassigned pattern in 15 bits
  // that falls back to the first sorted symbol.
  EXPECT_EQ(t.decodeSymbol(r), 13u);
  EXPECT_EQ(r.bytePos * 8 + (int)r.bitPos, 1);
  EXPECT_EQ(t.decodeSymbol(r), 13u);
  EXPECT_EQ(r.bytePos * 8 + (int)r.bitPos, 16);
}

TEST(HuffmanTest, EmptyAndClearedTablesDecodeSymbolZeroIn15Bits) {
  std::vector<uint8_t> zeros(299, 0);
  HuffmanTable built, cleared;
  built.buildTable(zeros.data(), 299);
  cleared.clear();
  for (HuffmanTable* t : {&built, &cleared}) {
    BitReader r;
    const uint8_t bytes[] = {0xFF, 0x12, 0x00, 0x80, 0xC3, 0x5A, 0, 0, 0};
    r.fill(bytes, sizeof bytes);
    for (int i = 1; i <= 3; i++) {
      EXPECT_EQ(t->decodeSymbol(r), 0u);
      EXPECT_EQ(r.bytePos * 8 + (int)r.bitPos, 15 * i);
    }
  }
}

TEST(HuffmanTest, UnassignedPatternsOfAnIncompleteCode) {
  // Symbol 4 of length 2 and symbol 9 of length 3: patterns from 011 on are
  // unassigned and take 15 bits. Their sorted index is firstIndex[15] (2)
  // plus (f - limits[14]) >> 1: inside the symbol count it picks a cleared
  // entry of the sorted list (symbol 0), beyond it sorted[0] (symbol 4).
  std::vector<uint8_t> lengths(20, 0);
  lengths[4] = 2;
  lengths[9] = 3;
  HuffmanTable t;
  t.buildTable(lengths.data(), 20);
  struct Case {
    uint8_t first, second;
    uint32_t symbol, bits;
  };
  const Case cases[] = {
      {0x00, 0x00, 4, 2},  // 00
      {0x40, 0x00, 9, 3},  // 010
      {0x60, 0x00, 0, 15}, // 011 0...: index 2, below the count of 20
      {0x60, 0x22, 0, 15}, // index 2 + 0x11 = 19: still below
      {0x60, 0x24, 4, 15}, // index 2 + 0x12 = 20: beyond, index 0
      {0xFF, 0xFF, 4, 15},
  };
  for (const Case& c : cases) {
    BitReader r;
    const uint8_t bytes[] = {c.first, c.second, 0, 0};
    r.fill(bytes, sizeof bytes);
    EXPECT_EQ(t.decodeSymbol(r), c.symbol) << (int)c.first << " " << (int)c.second;
    EXPECT_EQ(r.bytePos * 8 + (int)r.bitPos, (int)c.bits) << (int)c.first;
  }
}

TEST(HuffmanTest, OversubscribedLengthsStillDecodeInsideTheTable) {
  // Every one of 299 symbols at length 1: nonsense that must not leave the
  // table (damage is caught by the file CRC).
  std::vector<uint8_t> lengths(299, 1);
  HuffmanTable t;
  t.buildTable(lengths.data(), 299);
  BitReader r;
  ByteVec bytes(64);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 97);
  r.fill(bytes.data(), (uint32_t)bytes.size());
  for (int i = 0; i < 20; i++) EXPECT_LT(t.decodeSymbol(r), 299u);
}

// Every 16-bit pattern of the input (lowest bit clear, as decoding masks
// it) against the decoding rule worked out from the lengths alone: the
// length b is the first k with f below the left-justified limit of the codes
// up to length k (15 when none), the symbol the one at the sorted position
// that f reaches within length b, symbol 0 beyond the count. Complete,
// incomplete and over-subscribed sets of every size the stream uses.
TEST(HuffmanTest, EveryPatternFollowsTheRuleOfItsLengths) {
  std::mt19937 rng(99);
  std::vector<std::vector<uint8_t>> sets;
  for (uint32_t count : {20u, 17u, 28u, 60u, 298u, 299u}) {
    for (int kind = 0; kind < 4; kind++) {
      std::vector<uint8_t> lengths(count, 0);
      for (uint8_t& len : lengths) {
        uint32_t r = rng();
        switch (kind) {
        case 0: len = (uint8_t)(r % 16); break;                  // anything, usually over-subscribed
        case 1: len = r % 3 == 0 ? 0 : (uint8_t)(8 + r % 8); break; // long codes, incomplete
        case 2: len = r % 5 == 0 ? (uint8_t)(1 + r % 15) : 0; break; // sparse
        default: len = (uint8_t)(r & 0xFF); break;              // high bits set, ignored
        }
      }
      sets.push_back(lengths);
    }
  }
  sets.push_back(lengthsOf(299, {{5, 4}, {6, 8}, {7, 16}, {8, 32}, {9, 64}, {10, 128}, {11, 45}, {12, 2}}));
  sets.push_back(lengthsOf(20, {{4, 12}, {5, 8}}));

  BitReader r;
  for (const std::vector<uint8_t>& lengths : sets) {
    uint32_t count = (uint32_t)lengths.size();
    HuffmanTable t;
    t.buildTable(lengths.data(), count);

    uint32_t lengthCount[16] = {};
    for (uint8_t len : lengths) lengthCount[len & 15]++;
    lengthCount[0] = 0;
    uint64_t limits[16] = {}, first[16] = {};
    uint64_t upper = 0;
    for (uint32_t k = 1; k <= 15; k++) {
      upper += lengthCount[k];
      limits[k] = upper << (16 - k);
      first[k] = first[k - 1] + lengthCount[k - 1];
      upper *= 2;
    }
    std::vector<uint16_t> sorted(count, 0);
    for (uint32_t len = 1, i = 0; len <= 15; len++)
      for (uint32_t s = 0; s < count; s++)
        if ((lengths[s] & 15) == len) sorted[i++] = (uint16_t)s;

    for (uint32_t f = 0; f < 0x10000; f += 2) {
      uint32_t b = 15;
      for (uint32_t k = 1; k < 15; k++)
        if (f < limits[k]) {
          b = k;
          break;
        }
      uint64_t index = first[b] + ((f - limits[b - 1]) >> (16 - b));
      uint32_t symbol = index < count ? sorted[index] : sorted[0];
      const uint8_t bytes[] = {(uint8_t)(f >> 8), (uint8_t)f, 0, 0};
      r.fill(bytes, sizeof bytes);
      r.reset();
      ASSERT_EQ(t.decodeSymbol(r), symbol) << "count " << count << " f " << f;
      ASSERT_EQ(r.bytePos * 8 + (int)r.bitPos, (int)b) << "count " << count << " f " << f;
    }
  }
}

} // namespace
