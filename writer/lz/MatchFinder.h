// MatchFinder: finds earlier occurrences of the bytes at a position, within
// the 4 MiB window of the decoder. Two structures over the same hashes:
//   - hash chains (fast levels): every position links to the previous one
//     with the same 4-byte hash; a search walks a limited number of links;
//   - binary trees (high levels): every position is the root of a tree of
//     earlier positions with the same hash, ordered by their following bytes,
//     so one descent finds the longest match of each length cheaply and keeps
//     the tree sorted.
// Both also look up the last position of the same 2 and 3 bytes, which finds
// the short matches (length 2 at distances up to 256, length 3 nearby).
//
// Positions: the finder stores "finder positions", a buffer index plus a
// bias, with 0 meaning "none". A new buffer (forget) raises the bias to a
// multiple of the window size more than a window beyond every stored
// position, so nothing old is ever within reach and the cyclic index of a
// position is its buffer index; when the bias nears 2^31 every stored
// position is lowered by a multiple of the window size (renormalize).
//
// Small inputs stay cheap: the link array grows with the positions seen
// (while every stored index is below its size the cyclic index is the index
// itself, so growing moves nothing) up to one entry per window position,
// and the 4-byte hash table grows with them, its heads re-hashed from the
// buffer. Every buffer starts with the small tables, so a buffer is indexed
// the same way whatever the finder saw before.
#pragma once

#include <cstdint>
#include <vector>

namespace zop {
namespace lz {

struct Match {
  uint32_t length;
  uint32_t distance;
};

class MatchFinder {
public:
  enum Kind { kHashChain, kBinaryTree };

  // `depth`: links followed per search; `niceLength`: a match this long ends
  // the search.
  MatchFinder(Kind kind, uint32_t depth, uint32_t niceLength);
  // Leaves its short-hash tables to the next finder of the process.
  ~MatchFinder();
  MatchFinder(const MatchFinder&) = delete;
  MatchFinder& operator=(const MatchFinder&) = delete;

  // The buffer moved (it grew): buffer index i is now at `data + i`.
  void setData(const uint8_t* data) { buffer = data; }
  // Forgets every position: a new buffer starts at index 0.
  void forget(const uint8_t* data);

  // Matches at buffer index `i`, with `avail` bytes from i on (at least 1)
  // and at most `maxDistance` back; stores them in `out` with strictly
  // increasing lengths (each with the nearest distance found for it) and
  // returns their count. Trees report lengths up to the nice length: a
  // match that reaches it may go on further. Inserts position i. Positions must be visited in
  // order, each once, through find or skip.
  uint32_t find(uint32_t i, uint32_t avail, uint32_t maxDistance, Match* out);
  // Inserts position i without reporting matches.
  void skip(uint32_t i, uint32_t avail, uint32_t maxDistance);
  // Inserts position i following at most `walk` links: history that is
  // only searched from later positions needs a shallower walk. Without
  // `shortHeads` the position is left out of the 2- and 3-byte lookups
  // (which serve only short distances).
  void skipShallow(uint32_t i, uint32_t avail, uint32_t maxDistance, uint32_t walk, bool shortHeads);

  // Most matches find can return.
  static const uint32_t kMaxMatches = 300;

private:
  uint32_t search(uint32_t i, uint32_t avail, uint32_t maxDistance, Match* out, bool report, uint32_t walk,
                  bool shortHeads = true);
  // A tree lookup that leaves the tree as it is (for positions too close
  // to the end of the data to be inserted).
  uint32_t searchTreeOnly(uint32_t m, const uint8_t* cur, uint32_t pos, uint32_t lenLimit, uint32_t maxDistance,
                          Match* out, uint32_t count, uint32_t maxLen, bool report, uint32_t walk);
  void renormalize();
  void grow(uint32_t i); // sizes the link array and hash table for buffer index i

  Kind kind;
  uint32_t depth;      // links followed per search
  uint32_t niceLength; // good enough to stop searching
  const uint8_t* buffer = nullptr;
  uint32_t bias = 0;   // finder position = buffer index + bias (a multiple of the window, never 0)
  uint32_t highest = 0; // the highest finder position stored so far

  std::vector<uint32_t> head2;  // last finder position of each 2-byte value
  std::vector<uint32_t> head3;  // last position of each 3-byte hash
  std::vector<uint32_t> head4;  // last position of each 4-byte hash (chain or tree root)
  std::vector<uint32_t> links;  // chains: 1 per position; trees: 2 (smaller, larger) per position
  uint32_t hashBits;            // head4 has 2^hashBits entries
  uint32_t maxHashBits;         // its final size
  uint32_t cyclicSize;          // positions the link array holds (a power of two up to the window)
};

} // namespace lz
} // namespace zop
