// Length-limited Huffman codes by package-merge.
//
// Package-merge sees each used symbol as a coin of its count at every one of
// the maxLength levels. Level lists are built from the bottom: a level is the
// symbols merged (by weight) with the pairs of the level below; the 2n - 2
// cheapest items of the top level form the optimal code, and every time a
// symbol's coin is chosen - directly, or inside a chosen pair - its code
// grows by one bit. Since every list is sorted, what is chosen from a level
// is always a prefix of it: the number of pairs in the chosen prefix of one
// level sets the prefix (twice as long) chosen from the level below.
#include "writer/lz/HuffmanBuilder.h"

#include <algorithm>
#include <vector>

namespace zop {
namespace lz {

void buildCodeLengths(const uint32_t* counts, uint32_t n, uint32_t maxLength, uint8_t* lengths) {
  std::vector<uint32_t> used;
  for (uint32_t s = 0; s < n; s++) {
    lengths[s] = 0;
    if (counts[s] != 0) used.push_back(s);
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  std::stable_sort(used.begin(), used.end(), [&](uint32_t a, uint32_t b) { return counts[a] < counts[b]; });
  const size_t m = used.size();

  // isPair[level * width + i]: for item i of the level's sorted list, 1 for
  // a pair (bytes, not bits, and one block for all levels: this runs for
  // every table of every block). Level 0 is the bottom (the leaves alone);
  // a level holds fewer than width = 2m items, levelSize[level] of them.
  const size_t width = 2 * m;
  std::vector<uint8_t> isPair(maxLength * width, 0);
  std::vector<size_t> levelSize(maxLength, 0);
  std::vector<uint64_t> below, current;
  below.reserve(width);
  current.reserve(width);
  for (size_t i = 0; i < m; i++) below.push_back(counts[used[i]]);
  levelSize[0] = m;
  for (uint32_t level = 1; level < maxLength; level++) {
    current.clear();
    uint8_t* kinds = &isPair[level * width];
    size_t leaf = 0, pair = 0, pairs = below.size() / 2;
    while (leaf < m || pair < pairs) {
      uint64_t pairWeight = pair < pairs ? below[2 * pair] + below[2 * pair + 1] : UINT64_MAX;
      if (leaf < m && counts[used[leaf]] <= pairWeight) {
        current.push_back(counts[used[leaf++]]);
      } else {
        kinds[current.size()] = 1;
        current.push_back(pairWeight);
        pair++;
      }
    }
    levelSize[level] = current.size();
    below.swap(current);
  }

  // Walk down from the top level's 2m - 2 cheapest items.
  size_t take = 2 * m - 2;
  for (uint32_t level = maxLength; level-- > 0;) {
    const uint8_t* kinds = &isPair[level * width];
    size_t leaves = 0, pairs = 0;
    for (size_t i = 0; i < take && i < levelSize[level]; i++) {
      if (kinds[i])
        pairs++;
      else
        lengths[used[leaves++]]++;
    }
    take = 2 * pairs;
  }
}

void buildCanonicalCodes(const uint8_t* lengths, uint32_t n, uint32_t* codes) {
  uint32_t count[16] = {0};
  for (uint32_t s = 0; s < n; s++) count[lengths[s] & 15]++;
  count[0] = 0;
  uint32_t next[16] = {0};
  uint32_t code = 0;
  for (uint32_t k = 1; k < 16; k++) {
    code = (code + count[k - 1]) << 1;
    next[k] = code;
  }
  for (uint32_t s = 0; s < n; s++) {
    uint32_t len = lengths[s] & 15;
    codes[s] = len != 0 ? next[len]++ : 0;
  }
}

uint64_t codedBits(const uint32_t* counts, const uint8_t* lengths, uint32_t n) {
  uint64_t bits = 0;
  for (uint32_t s = 0; s < n; s++) bits += (uint64_t)counts[s] * lengths[s];
  return bits;
}

} // namespace lz
} // namespace zop
