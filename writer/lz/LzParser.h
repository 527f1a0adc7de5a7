// LzParser: turns the bytes of the encoder's buffer into commands - literals
// and the five kinds of matches the stream can code - while keeping the
// decoder's match state (the four recent distances and the last length) in
// step. Two strategies:
//   - lazy: at each position the best-priced match, given up for a better
//     one that starts one or two bytes later (fast levels, hash chains);
//   - optimal: a shortest path over every position of a window, where each
//     step (a literal, a repeat of the last match, a match at one of the
//     recent distances, a short match, or a new match of any length the
//     finder offers) costs its price in bits (high levels, binary trees).
// Prices come from the symbol statistics of what was coded before.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/lz/LzSlots.h"
#include "writer/lz/MatchFinder.h"

namespace zop {
namespace lz {

// ===========================================================================
// Commands
// ===========================================================================
enum CommandKind : uint8_t {
  kCmdLiteral = 0,
  kCmdNewMatch = 1,
  kCmdRecent = 2,      // 2..5: a match at recent distance 0..3 (symbols 259..262)
  kCmdLastMatch = 6,   // symbol 258: the last match again
  kCmdShortMatch = 7,  // symbols 263..270: length 2, distance 1..256
  kCmdFilter = 8,      // symbol 257: a filter record (distance = record index)
};

struct Command {
  uint8_t kind;
  uint8_t literal;   // the byte of a literal
  uint16_t length;   // bytes a match produces (with the distance bonus)
  uint32_t distance; // a match's distance; a filter's record index
};

// The decoder's match state that the choice of commands depends on.
struct MatchState {
  uint32_t recent[4] = {0, 0, 0, 0}; // most recent first
  uint32_t lastLength = 0;           // 0 at a fresh start

  // The state after `c` (the decoder's updates, symbol by symbol).
  void apply(const Command& c);
  void push(uint32_t distance) {
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = distance;
  }
};

// ===========================================================================
// Statistics and prices
// ===========================================================================
struct SymbolCounts {
  uint32_t main[kMainCodeSize];
  uint32_t distance[kDistanceCodeSize];
  uint32_t low[kLowDistanceCodeSize];
  uint32_t repeatLength[kRepeatLengthCodeSize];
  SymbolCounts() { clear(); }
  void clear();
  void add(const SymbolCounts& other);
  // Counts the symbols of `c` (the low part always as an explicit symbol).
  void count(const Command& c);
};

// Prices in 1/16 bit, from statistics (every symbol gets a finite price).
struct Prices {
  uint32_t main[kMainCodeSize];
  uint32_t distance[kDistanceCodeSize];
  uint32_t low[kLowDistanceCodeSize];
  uint32_t repeatLength[kRepeatLengthCodeSize];
  uint32_t newLength[256];      // main symbol and extra bits of a coded new-match length
  uint32_t recentLength[256];   // repeat length symbol and extra bits of length - 2
  uint32_t literalAverage;      // mean literal price, weighted by the counts

private:
  void derive(const SymbolCounts& counts); // lengths, literal average from the symbol prices
public:

  Prices() { setFrom(SymbolCounts(), true); }
  // `fresh`: no statistics yet; prices assume typical data.
  void setFrom(const SymbolCounts& counts, bool fresh = false);
  // The prices of a table set (404 code lengths): each symbol costs its
  // code length; a symbol without a code costs what a new table set would
  // likely give it. `counts` weigh the literal average.
  void setFromLengths(const uint8_t* lengths, const SymbolCounts& counts);

  uint32_t distancePrice(uint32_t distance) const;
  uint32_t newMatchPrice(uint32_t length, uint32_t distance) const {
    return newLength[length - 3 - lengthBonus(distance)] + distancePrice(distance);
  }
  uint32_t recentPrice(uint32_t index, uint32_t length) const {
    return main[kSymRecent + index] + recentLength[length - 2];
  }
  uint32_t shortPrice(uint32_t distance) const {
    uint32_t s = shortSlot(distance);
    return main[kSymShort + s] + 16 * kShortDistanceExtraBits[s];
  }
};

// ===========================================================================
// Parsing
// ===========================================================================
struct ParserSettings {
  bool optimal = false;    // optimal parsing (else lazy)
  uint32_t lazySteps = 1;  // lazy: later starts tried (0 = greedy)
  uint32_t niceLength = 64; // a match this long is taken at once
  uint32_t window = 4096;  // optimal: positions per shortest-path window
  bool insertAll = true;   // lazy: every position inside a match goes to the
                           // finder (else only the ends of long matches; chains only)
  uint32_t passes = 1;     // optimal: parses of each chunk, each with the
                           // tables of the one before (from 2 on, the
                           // finder's matches are kept for the later passes)
};

class LzParser {
public:
  LzParser(const ParserSettings& settings, MatchFinder& finder);

  // Parses buffer positions [begin, end) of `data`, where `limit` bytes are
  // available (the last command may reach up to it) and `historyBegin` is the
  // first index the decoder has seen. Appends the commands to `out`, updates
  // `state`, and returns the index where the commands end (end or beyond).
  // One pass; with several passes the finder's matches are kept, and a
  // later parse of the same positions takes them from there.
  uint32_t parse(const uint8_t* data, uint32_t begin, uint32_t end, uint32_t limit, uint32_t historyBegin,
                 const Prices& prices, MatchState& state, std::vector<Command>& out);

  // Kept matches of positions before `position` are no longer needed.
  void releaseBefore(uint32_t position) { dropKeptBefore(position); }
  // A new buffer: nothing kept, the finder starts at index `position`.
  void restart(uint32_t position);

private:
  uint32_t parseLazy(uint32_t begin, uint32_t end, const Prices& prices, MatchState& state,
                     std::vector<Command>& out);
  uint32_t parseOptimal(uint32_t begin, uint32_t end, const Prices& prices, MatchState& state,
                        std::vector<Command>& out);

  // The best command at i for the lazy parser and its saving in 1/16 bits
  // against coding the same bytes as literals (the finder is called for i).
  struct Choice {
    Command command;
    int32_t saving;
  };
  Choice bestAt(uint32_t i, const Prices& prices, const MatchState& state);

  uint32_t matchLength(uint32_t i, uint32_t distance, uint32_t most) const;
  uint32_t maxDistanceAt(uint32_t i) const {
    uint32_t history = i - historyBegin;
    return history < kMaxDistance ? history : kMaxDistance;
  }
  // Finds matches at i, extending one that reached the finder's limit; with
  // two passes, from the kept matches where the finder has passed i.
  uint32_t findMatches(uint32_t i);
  void skipTo(uint32_t from, uint32_t to); // inserts positions [from, to)
  void dropKeptBefore(uint32_t position);

  ParserSettings settings;
  MatchFinder& finder;
  const uint8_t* data = nullptr;
  uint32_t limit = 0;        // data end of the current parse
  uint32_t historyBegin = 0; // first buffer index the decoder knows
  std::vector<Match> matches; // results of the last findMatches

  // Two passes: the finder's matches of positions [keptBase, finderPos).
  uint32_t finderPos = 0;          // buffer index of the next position for the finder
  uint32_t keptBase = 0;           // first position with kept matches
  std::vector<uint32_t> keptStart; // per kept position: its first match in keptMatches (plus an end entry)
  std::vector<Match> keptMatches;

  // Optimal parsing: one node per position of the window.
  struct Node {
    uint32_t cost;     // 1/16 bits from the window start; UINT32_MAX = not reached
    uint32_t from;     // node the best path comes from
    Command command;   // the command from there to here
    MatchState state;  // decoder state after the path
  };
  std::vector<Node> nodes;
};

} // namespace lz
} // namespace zop
