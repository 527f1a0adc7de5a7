// Hash chains and binary trees over the encoder's buffer (see MatchFinder.h).
//
// The binary tree of a hash bucket is kept as follows: inserting position p
// makes p the new root; the walk down from the old root compares each node's
// bytes with p's, and splits the old tree into the nodes smaller than p's
// bytes (hung to p's left) and the larger ones (to its right). The common
// prefix with the nearest smaller and larger node so far bounds where the
// next comparison can start. A node whose bytes equal p's over the whole
// compared length is replaced by p (its two subtrees become p's), so equal
// strings do not pile up.
#include "writer/lz/MatchFinder.h"

#include <cstring>
#include <mutex>

#include "writer/lz/LzSlots.h"

namespace zop {
namespace lz {

namespace {

const uint32_t kHash3Bits = 16;
const uint32_t kFirstHashBits = 12;
const uint32_t kFirstCyclicSize = 1u << 12; // grows with the data (grow)

inline uint32_t read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Length of the common prefix of a and b from `from` on, up to `limit`,
// eight bytes at a time.
inline uint32_t commonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  uint32_t len = from;
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return len + ((uint32_t)__builtin_ctzll(x ^ y) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) len++;
  return len;
}

// The short-hash tables of the finder that ended last, for the next one of
// the process: a finder is made per archive (and, in the differential
// fuzzer, per input), and clearing 512 KiB of tables that are there costs
// far less than allocating and faulting in new ones.
// Finders of the worker threads come and go together: the mutex guards
// the spare.
struct SpareTables {
  std::mutex mutex;
  std::vector<uint32_t> head2, head3;
};

SpareTables& spareTables() {
  static SpareTables spare;
  return spare;
}

// `table` becomes `n` zeros, in the spare's memory when that has the size.
void takeTable(std::vector<uint32_t>& table, std::vector<uint32_t>& spare, size_t n) {
  if (spare.size() != n) {
    table.assign(n, 0);
    return;
  }
  table.swap(spare);
  std::memset(table.data(), 0, n * sizeof(uint32_t));
}

} // namespace

MatchFinder::MatchFinder(Kind k, uint32_t searchDepth, uint32_t nice)
    : kind(k), depth(searchDepth), niceLength(nice) {
  {
    std::lock_guard<std::mutex> lock(spareTables().mutex);
    takeTable(head2, spareTables().head2, 1u << 16);
    takeTable(head3, spareTables().head3, 1u << kHash3Bits);
  }
  maxHashBits = kind == kHashChain ? 20 : 21;
  forget(nullptr);
}

MatchFinder::~MatchFinder() {
  std::lock_guard<std::mutex> lock(spareTables().mutex);
  spareTables().head2.swap(head2);
  spareTables().head3.swap(head3);
}

void MatchFinder::grow(uint32_t i) {
  if (i >= cyclicSize && cyclicSize < kWindowSize) {
    // Every stored position's index is below the old size: the cyclic
    // indexes do not change.
    while (cyclicSize <= i && cyclicSize < kWindowSize) cyclicSize *= 2;
    links.resize(kind == kHashChain ? cyclicSize : 2 * (size_t)cyclicSize, 0);
  }
  // About one bucket for every two positions, up to the final size.
  uint32_t want = hashBits;
  while (want < maxHashBits && (1u << (want + 1)) <= i) want++;
  if (want == hashBits) return;
  std::vector<uint32_t> old(1u << want, 0);
  old.swap(head4);
  hashBits = want;
  for (uint32_t p : old) {
    if (p < bias) continue; // empty, or from an earlier buffer
    uint32_t h = (read32(buffer + (p - bias)) * 2654435761u) >> (32 - hashBits);
    if (p > head4[h]) head4[h] = p;
  }
}

void MatchFinder::renormalize() {
  uint32_t sub = ((bias - 1) / kWindowSize) * kWindowSize;
  auto lower = [sub](std::vector<uint32_t>& table) {
    for (uint32_t& e : table) e = e > sub ? e - sub : 0;
  };
  lower(head2);
  lower(head3);
  lower(head4);
  lower(links);
  bias -= sub;
  highest = highest > sub ? highest - sub : 0;
}

void MatchFinder::forget(const uint8_t* data) {
  buffer = data;
  // The new positions start at a multiple of the window (so that a cyclic
  // index is the buffer index, whatever came before) more than a window
  // beyond every stored one.
  bias = (highest / kWindowSize + 2) * kWindowSize;
  if (bias > 0x80000000u) renormalize();
  highest = bias;
  // The tables start small again: a small buffer stays cheap, and every
  // buffer is indexed alike.
  hashBits = kFirstHashBits;
  head4.assign(1u << hashBits, 0);
  cyclicSize = kFirstCyclicSize;
  links.assign(kind == kHashChain ? cyclicSize : 2 * (size_t)cyclicSize, 0);
}

uint32_t MatchFinder::find(uint32_t i, uint32_t avail, uint32_t maxDistance, Match* out) {
  return search(i, avail, maxDistance, out, true, depth);
}

void MatchFinder::skip(uint32_t i, uint32_t avail, uint32_t maxDistance) {
  search(i, avail, maxDistance, nullptr, false, depth);
}

void MatchFinder::skipShallow(uint32_t i, uint32_t avail, uint32_t maxDistance, uint32_t walk, bool shortHeads) {
  search(i, avail, maxDistance, nullptr, false, walk < depth ? walk : depth, shortHeads);
}

// Near the end of the data a position cannot be compared as far as the tree
// orders its nodes (the nice length): inserting it would leave the tree
// ordered by fewer bytes there, and a later descent, which skips the prefix
// it knows both neighbours share, could report bytes that do not match.
// Such positions are only looked up, not inserted.
uint32_t MatchFinder::searchTreeOnly(uint32_t m, const uint8_t* cur, uint32_t pos, uint32_t lenLimit,
                                     uint32_t maxDistance, Match* out, uint32_t count, uint32_t maxLen,
                                     bool report, uint32_t walk) {
  if (!report) return count;
  const uint32_t cyclicMask = cyclicSize - 1;
  uint32_t smallerLen = 0, largerLen = 0;
  for (uint32_t left = walk; left > 0; left--) {
    uint32_t d = pos - m;
    if (m == 0 || d > maxDistance) break;
    const uint32_t* pair = &links[2 * (size_t)(m & cyclicMask)];
    const uint8_t* pb = cur - d;
    uint32_t len = smallerLen < largerLen ? smallerLen : largerLen;
    if (pb[len] == cur[len]) {
      len = commonLength(cur, pb, len + 1, lenLimit);
      if (len > maxLen) {
        maxLen = len;
        out[count++] = {len, d};
      }
      if (len >= lenLimit) break;
    }
    if (pb[len] < cur[len]) {
      m = pair[1];
      smallerLen = len;
    } else {
      m = pair[0];
      largerLen = len;
    }
  }
  return count;
}

uint32_t MatchFinder::search(uint32_t i, uint32_t avail, uint32_t maxDistance, Match* out, bool report,
                             uint32_t walk, bool shortHeads) {
  if (avail < 4) return 0; // the last bytes of the data: too short to index
  const uint8_t* cur = buffer + i;
  const uint32_t pos = i + bias;
  if (pos > highest) highest = pos;
  if (i >= cyclicSize || (hashBits < maxHashBits && (1u << (hashBits + 1)) <= i)) grow(i);
  const uint32_t cyclicMask = cyclicSize - 1;
  // Trees compare up to the nice length only (the caller extends a match
  // that reaches it); chains compare up to the longest match.
  uint32_t lenLimit = kind == kBinaryTree ? niceLength : kMaxMatchLength;
  if (avail < lenLimit) lenLimit = avail;
  uint32_t count = 0;
  uint32_t maxLen = 1;

  uint32_t h4 = (read32(cur) * 2654435761u) >> (32 - hashBits);
  // Chains index the short hashes only where they search; trees everywhere.
  if (shortHeads && (report || kind == kBinaryTree)) {
    uint32_t h2 = cur[0] | (uint32_t)cur[1] << 8;
    uint32_t h3 = ((read32(cur) & 0xFFFFFF) * 2654435761u) >> (32 - kHash3Bits);
    uint32_t m2 = head2[h2], m3 = head3[h3];
    head2[h2] = pos;
    head3[h3] = pos;
    if (!report) m2 = m3 = 0;
    // The nearest 2- and 3-byte matches, extended as far as they go.
    const uint32_t candidates[2] = {m2, m3};
    for (uint32_t c : candidates) {
      uint32_t d = pos - c;
      if (c == 0 || d > maxDistance) continue;
      const uint8_t* pb = cur - d;
      if (pb[0] != cur[0] || pb[1] != cur[1]) continue;
      uint32_t len = commonLength(cur, pb, 2, lenLimit);
      if (len > maxLen) {
        maxLen = len;
        out[count++] = {len, d};
      }
    }
  }

  uint32_t m = head4[h4];
  if (kind == kBinaryTree && lenLimit < niceLength)
    return searchTreeOnly(m, cur, pos, lenLimit, maxDistance, out, count, maxLen, report, walk);
  head4[h4] = pos;

  if (kind == kHashChain) {
    links[pos & cyclicMask] = m;
    if (!report || maxLen >= niceLength || maxLen >= lenLimit) return count;
    for (uint32_t left = walk; left > 0; left--) {
      uint32_t d = pos - m;
      if (m == 0 || d > maxDistance) break;
      const uint8_t* pb = cur - d;
      if (pb[maxLen] == cur[maxLen] && pb[0] == cur[0]) {
        uint32_t len = commonLength(cur, pb, 0, lenLimit);
        if (len > maxLen) {
          maxLen = len;
          out[count++] = {len, d};
          if (len >= niceLength || len == lenLimit) break;
        }
      }
      m = links[m & cyclicMask];
    }
    return count;
  }

  // Binary tree: descend from the old root, splitting it under the new one.
  uint32_t* smallerSide = &links[2 * (size_t)(pos & cyclicMask)];
  uint32_t* largerSide = smallerSide + 1;
  uint32_t smallerLen = 0, largerLen = 0; // common prefix with the last node on each side
  for (uint32_t left = walk;; left--) {
    uint32_t d = pos - m;
    if (m == 0 || d > maxDistance || left == 0) {
      *smallerSide = *largerSide = 0;
      break;
    }
    uint32_t* pair = &links[2 * (size_t)(m & cyclicMask)];
    const uint8_t* pb = cur - d;
    uint32_t len = smallerLen < largerLen ? smallerLen : largerLen;
    if (pb[len] == cur[len]) {
      len = commonLength(cur, pb, len + 1, lenLimit);
      if (report && len > maxLen) {
        maxLen = len;
        out[count++] = {len, d};
      }
      if (len >= lenLimit) {
        // Equal as far as compared: the new position takes the node's place.
        *smallerSide = pair[0];
        *largerSide = pair[1];
        break;
      }
    }
    if (pb[len] < cur[len]) {
      *smallerSide = m;
      smallerSide = pair + 1;
      m = *smallerSide;
      smallerLen = len;
    } else {
      *largerSide = m;
      largerSide = pair;
      m = *largerSide;
      largerLen = len;
    }
  }
  return count;
}

} // namespace lz
} // namespace zop
