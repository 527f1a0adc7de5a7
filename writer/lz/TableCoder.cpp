// Coding a table set: a shortest-path choice of pre-code items over the 404
// positions, priced with the pre code of the previous round (two rounds
// after a greedy start, fewer when a round's pre code prices as the one
// before), then the pre code built from the chosen items.
//
// Why the choice is cheap: a run may end at up to 136 places, but the
// cheapest end of each kind of run is kept in a sliding window (RunWindow)
// as the walk goes down the positions, so each position costs a few steps
// instead of a scan over every run length.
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
  freshCoding.keep = false;
  code(freshCoding, zeros);
  keepCoding.keep = true;
  // Against all-zero previous lengths (a fresh start) keeping them codes
  // exactly as starting fresh does, and a tie goes to the fresh coding.
  if (std::memcmp(previous, zeros, sizeof(zeros)) == 0)
    keepCoding.bits = UINT64_MAX;
  else
    code(keepCoding, previous);
}

namespace {

// The cheapest end of a run among the positions a run may reach, for one
// kind of run (zeros, or repeats of the previous length) and one symbol
// (short or long runs). The walk goes from the last position to the first;
// at position i the run may end at i + r for r in [lowest, min(run, highest)],
// where `run` is how far the kind reaches from i. As i falls by one, that
// window moves one place down at its lower end and stays or moves one place
// down at its upper end, so a queue of the candidates holds it: indexes grow
// and costs fall from front to back, the back is the cheapest end, and among
// ends of equal cost the nearest (the shortest run), as a scan from the
// shortest run up would take.
class RunWindow {
public:
  RunWindow(uint32_t lowest, uint32_t highest) : lowest(lowest), highest(highest) {}

  void clear() { head = tail = 0; }
  // Position i with `run` positions of the kind from i on (0: none).
  // Returns the cheapest end i + r, or 0 when no run fits.
  uint32_t step(uint32_t i, uint32_t run, const uint64_t* cost) {
    if (run == 0) {
      clear();
      return 0;
    }
    if (run < lowest) return 0;
    uint32_t end = i + lowest; // enters the window now
    while (head < tail && cost[queue[head]] >= cost[end]) head++;
    if (head == 0) shiftBack();
    queue[--head] = end;
    uint32_t last = i + (run < highest ? run : highest);
    while (tail > head && queue[tail - 1] > last) tail--;
    return queue[tail - 1];
  }

private:
  // Room at the front: the entries (never more than the window holds, far
  // fewer than the queue) move to the back end of the queue.
  void shiftBack() {
    uint32_t count = tail - head;
    uint32_t to = kTableLengths + 1 - count;
    for (uint32_t k = count; k-- > 0;) queue[to + k] = queue[head + k];
    head = to;
    tail = to + count;
  }

  uint32_t lowest, highest;
  uint32_t queue[kTableLengths + 1]; // positions; the live ones are queue[head..tail)
  uint32_t head = 0, tail = 0;
};

} // namespace

void TableCoder::code(Coding& c, const uint8_t* base) const {
  // Price of each pre-code symbol in bits; the first round prices every
  // symbol alike, which makes the runs win wherever they are possible.
  uint32_t price[kPreCodeSize];
  for (uint32_t& p : price) p = 5;
  const uint32_t n = kTableLengths;
  uint64_t cost[n + 1];
  Item choice[n + 1];
  uint16_t span[n + 1];
  // The runs of zeros (symbols 18 and 19) and of the previous length (16
  // and 17), short (3 to 10 positions) and long (11 to 138), in the order in
  // which a cheaper choice replaces an earlier one of the same cost.
  struct RunKind {
    uint8_t symbol;
    bool zeros;
    RunWindow window;
  } kinds[4] = {{18, true, RunWindow(kRunMin, kShortRunMax)},
                {19, true, RunWindow(kShortRunMax + 1, kRunMax)},
                {16, false, RunWindow(kRunMin, kShortRunMax)},
                {17, false, RunWindow(kShortRunMax + 1, kRunMax)}};
  for (int round = 0; round < 3; round++) {
    for (RunKind& k : kinds) k.window.clear();
    // cost[i]: cheapest coding of positions i..n-1 (filled from the end).
    cost[n] = 0;
    uint32_t zeroRun = 0; // zeros from i on
    uint32_t sameRun = 0; // positions from i on equal to lengths[i]
    for (uint32_t i = n; i-- > 0;) {
      uint8_t delta = (uint8_t)((lengths[i] - base[i]) & 15);
      cost[i] = price[delta] + cost[i + 1];
      choice[i] = {delta, 0};
      span[i] = 1;
      zeroRun = lengths[i] == 0 ? zeroRun + 1 : 0;
      sameRun = i + 1 < n && lengths[i + 1] == lengths[i] ? sameRun + 1 : 1;
      // Repeats of the previous length reach as far as lengths[i - 1] goes on.
      uint32_t repeatRun = i > 0 && lengths[i - 1] == lengths[i] ? sameRun : 0;
      for (RunKind& k : kinds) {
        uint32_t end = k.window.step(i, k.zeros ? zeroRun : repeatRun, cost);
        if (end == 0) continue;
        uint64_t total = price[k.symbol] + extraBitsOf(k.symbol) + cost[end];
        if (total < cost[i]) {
          uint32_t r = end - i;
          cost[i] = total;
          choice[i] = {k.symbol, (uint8_t)(r - (k.symbol == 18 || k.symbol == 16 ? kRunMin : 11))};
          span[i] = (uint16_t)r;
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
    // Next round: price with this pre code; unused symbols cost more. The
    // prices alone decide a round's choice: unchanged prices would choose
    // the same items again.
    bool changed = false;
    for (uint32_t s = 0; s < kPreCodeSize; s++) {
      uint32_t p = c.preLengths[s] != 0 ? c.preLengths[s] : 9;
      changed |= p != price[s];
      price[s] = p;
    }
    if (!changed) break;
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
