// Coding a table set: a shortest-path choice of pre-code items over the 404
// positions, priced with the pre code of the previous round (two rounds
// after a greedy start), then the pre code built from the chosen items.
#include "writer/lz/TableCoder.h"

#include <cstring>

#include "writer/lz/HuffmanBuilder.h"

namespace zop {
namespace lz {

namespace {

const uint32_t kRunMin = 3, kShortRunMax = 10, kRunMax = 138;

// Bits of the 20 pre-code lengths: 4 each; a real 15 takes 8; runs of 3 to
// 17 zeros take 8 bits together.
uint64_t preLengthBits(const uint8_t* pre) {
  uint64_t bits = 0;
  for (uint32_t i = 0; i < kPreCodeSize;) {
    if (pre[i] == 0) {
      uint32_t run = 1;
      while (i + run < kPreCodeSize && pre[i + run] == 0 && run < 17) run++;
      if (run >= 3) {
        bits += 8;
        i += run;
        continue;
      }
    }
    bits += pre[i] == 15 ? 8 : 4;
    i++;
  }
  return bits;
}

uint32_t extraBitsOf(uint32_t symbol) {
  return symbol == 16 || symbol == 18 ? 3 : symbol == 17 || symbol == 19 ? 7 : 0;
}

} // namespace

TableCoder::TableCoder(const uint8_t* newLengths, const uint8_t* previous) {
  std::memcpy(lengths, newLengths, sizeof(lengths));
  uint8_t zeros[kTableLengths] = {0};
  keepCoding.keep = true;
  code(keepCoding, previous);
  freshCoding.keep = false;
  code(freshCoding, zeros);
}

void TableCoder::code(Coding& c, const uint8_t* base) const {
  // Price of each pre-code symbol in bits; the first round prices every
  // symbol alike, which makes the runs win wherever they are possible.
  uint32_t price[kPreCodeSize];
  for (uint32_t& p : price) p = 5;
  const uint32_t n = kTableLengths;
  std::vector<uint64_t> cost(n + 1);
  std::vector<Item> choice(n + 1);
  std::vector<uint16_t> span(n + 1);
  for (int round = 0; round < 3; round++) {
    // cost[i]: cheapest coding of positions i..n-1 (filled from the end).
    cost[n] = 0;
    for (uint32_t i = n; i-- > 0;) {
      uint8_t delta = (uint8_t)((lengths[i] - base[i]) & 15);
      cost[i] = price[delta] + cost[i + 1];
      choice[i] = {delta, 0};
      span[i] = 1;
      uint32_t zeroRun = 0, sameRun = 0;
      while (i + zeroRun < n && lengths[i + zeroRun] == 0 && zeroRun < kRunMax) zeroRun++;
      if (i > 0)
        while (i + sameRun < n && lengths[i + sameRun] == lengths[i - 1] && sameRun < kRunMax) sameRun++;
      for (uint32_t kind = 0; kind < 2; kind++) {
        uint32_t run = kind == 0 ? zeroRun : sameRun;
        uint8_t shortSym = kind == 0 ? 18 : 16;
        for (uint32_t r = kRunMin; r <= run; r++) {
          uint8_t sym = r <= kShortRunMax ? shortSym : (uint8_t)(shortSym + 1);
          uint64_t total = price[sym] + extraBitsOf(sym) + cost[i + r];
          if (total < cost[i]) {
            cost[i] = total;
            choice[i] = {sym, (uint8_t)(r - (sym == shortSym ? kRunMin : 11))};
            span[i] = (uint16_t)r;
          }
        }
      }
    }
    c.items.clear();
    uint32_t counts[kPreCodeSize] = {0};
    for (uint32_t i = 0; i < n; i += span[i]) {
      c.items.push_back(choice[i]);
      counts[choice[i].symbol]++;
    }
    buildCodeLengths(counts, kPreCodeSize, kMaxCodeLength, c.preLengths);
    uint64_t bits = 2 + preLengthBits(c.preLengths);
    for (const Item& item : c.items) bits += c.preLengths[item.symbol] + extraBitsOf(item.symbol);
    c.bits = bits;
    // Next round: price with this pre code; unused symbols cost more.
    for (uint32_t s = 0; s < kPreCodeSize; s++) price[s] = c.preLengths[s] != 0 ? c.preLengths[s] : 9;
  }
}

void TableCoder::write(BitWriter& out) const {
  const Coding& c = best();
  out.alignToByte();
  out.put(0, 1);                 // an LZ block
  out.put(c.keep ? 1 : 0, 1);    // the lengths change the previous set
  for (uint32_t i = 0; i < kPreCodeSize;) {
    uint8_t len = c.preLengths[i];
    if (len == 0) {
      uint32_t run = 1;
      while (i + run < kPreCodeSize && c.preLengths[i + run] == 0 && run < 17) run++;
      if (run >= 3) {
        out.put(15, 4);
        out.put(run - 2, 4);
        i += run;
        continue;
      }
    }
    out.put(len, 4);
    if (len == 15) out.put(0, 4);
    i++;
  }
  uint32_t codes[kPreCodeSize];
  buildCanonicalCodes(c.preLengths, kPreCodeSize, codes);
  for (const Item& item : c.items) {
    out.put(codes[item.symbol], c.preLengths[item.symbol]);
    uint32_t extra = extraBitsOf(item.symbol);
    if (extra != 0) out.put(item.extra, extra);
  }
}

} // namespace lz
} // namespace zop
