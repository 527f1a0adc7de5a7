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
#include "tools/zop/writer/lz/MatchFinder.h"

#include <cstring>

#include "tools/zop/writer/lz/LzFormat.h"

namespace zop {
namespace lz {

namespace {

const uint32_t kCyclicMask = kWindowSize - 1;
const uint32_t kHash3Bits = 16;

inline uint32_t read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

} // namespace

MatchFinder::MatchFinder(Kind k, uint32_t searchDepth, uint32_t nice)
    : kind(k), depth(searchDepth), niceLength(nice) {
  head2.assign(1u << 16, 0);
  head3.assign(1u << kHash3Bits, 0);
  head4.assign(kind == kHashChain ? 1u << 20 : 1u << 21, 0);
  links.assign(kind == kHashChain ? kWindowSize : 2 * (size_t)kWindowSize, 0);
}

void MatchFinder::reset() {
  std::fill(head2.begin(), head2.end(), 0);
  std::fill(head3.begin(), head3.end(), 0);
  std::fill(head4.begin(), head4.end(), 0);
  std::fill(links.begin(), links.end(), 0);
}

void MatchFinder::slide(const uint8_t* data, uint32_t shift) {
  buffer = data;
  bias += shift;
  if (bias > 0x80000000u) renormalize();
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
}

uint32_t MatchFinder::find(uint32_t i, uint32_t avail, uint32_t maxDistance, Match* out) {
  return search(i, avail, maxDistance, out, true);
}

void MatchFinder::skip(uint32_t i, uint32_t avail, uint32_t maxDistance) {
  search(i, avail, maxDistance, nullptr, false);
}

uint32_t MatchFinder::search(uint32_t i, uint32_t avail, uint32_t maxDistance, Match* out, bool report) {
  if (avail < 4) return 0; // the last bytes of the data: too short to index
  const uint8_t* cur = buffer + i;
  const uint32_t pos = i + bias;
  // Trees compare up to the nice length only (the caller extends a match
  // that reaches it); chains compare up to the longest match.
  uint32_t lenLimit = kind == kBinaryTree ? niceLength : kMaxMatchLength;
  if (avail < lenLimit) lenLimit = avail;
  uint32_t count = 0;
  uint32_t maxLen = 1;

  uint32_t h2 = cur[0] | (uint32_t)cur[1] << 8;
  uint32_t h3 = ((read32(cur) & 0xFFFFFF) * 2654435761u) >> (32 - kHash3Bits);
  uint32_t h4 = (read32(cur) * 2654435761u) >> (kind == kHashChain ? 12 : 11);
  uint32_t m2 = head2[h2], m3 = head3[h3];
  head2[h2] = pos;
  head3[h3] = pos;

  if (report) {
    // The nearest 2- and 3-byte matches, extended as far as they go.
    const uint32_t candidates[2] = {m2, m3};
    for (uint32_t c : candidates) {
      uint32_t d = pos - c;
      if (c == 0 || d > maxDistance) continue;
      const uint8_t* pb = cur - d;
      if (pb[0] != cur[0] || pb[1] != cur[1]) continue;
      uint32_t len = 2;
      while (len < lenLimit && pb[len] == cur[len]) len++;
      if (len > maxLen) {
        maxLen = len;
        out[count++] = {len, d};
      }
    }
  }

  uint32_t m = head4[h4];
  head4[h4] = pos;

  if (kind == kHashChain) {
    links[pos & kCyclicMask] = m;
    if (!report || maxLen >= niceLength || maxLen >= lenLimit) return count;
    for (uint32_t left = depth; left > 0; left--) {
      uint32_t d = pos - m;
      if (m == 0 || d > maxDistance) break;
      const uint8_t* pb = cur - d;
      if (pb[maxLen] == cur[maxLen] && pb[0] == cur[0]) {
        uint32_t len = 0;
        while (len < lenLimit && pb[len] == cur[len]) len++;
        if (len > maxLen) {
          maxLen = len;
          out[count++] = {len, d};
          if (len >= niceLength || len == lenLimit) break;
        }
      }
      m = links[m & kCyclicMask];
    }
    return count;
  }

  // Binary tree: descend from the old root, splitting it under the new one.
  uint32_t* smallerSide = &links[2 * (size_t)(pos & kCyclicMask)];
  uint32_t* largerSide = smallerSide + 1;
  uint32_t smallerLen = 0, largerLen = 0; // common prefix with the last node on each side
  for (uint32_t left = depth;; left--) {
    uint32_t d = pos - m;
    if (m == 0 || d > maxDistance || left == 0) {
      *smallerSide = *largerSide = 0;
      break;
    }
    uint32_t* pair = &links[2 * (size_t)(m & kCyclicMask)];
    const uint8_t* pb = cur - d;
    uint32_t len = smallerLen < largerLen ? smallerLen : largerLen;
    if (pb[len] == cur[len]) {
      while (++len < lenLimit && pb[len] == cur[len]) {
      }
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
