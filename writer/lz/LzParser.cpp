// Lazy and optimal parsing over the match finder (see LzParser.h).
#include "writer/lz/LzParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zop {
namespace lz {

// ===========================================================================
// Match state and statistics
// ===========================================================================
void MatchState::apply(const Command& c) {
  // Literals, filters and a repeat of the last match leave the state alone. The other kinds record
  // their length and distance, since a later kCmdLastMatch carries neither in the stream and takes
  // both from here.
  switch (c.kind) {
  case kCmdNewMatch:
    push(c.distance);
    lastLength = c.length;
    break;
  case kCmdShortMatch:
    push(c.distance);
    lastLength = 2;
    break;
  case kCmdLastMatch:
  case kCmdLiteral:
  case kCmdFilter:
    break;
  default: { // a recent distance moves to the front
    // With recent distances {a, b, c, d} and index 2 the loop moves b and then a one place back,
    // giving {c, a, b, d}; entries behind the index keep their place.
    uint32_t index = c.kind - kCmdRecent;
    uint32_t d = recent[index];
    for (; index > 0; index--) recent[index] = recent[index - 1];
    recent[0] = d;
    lastLength = c.length;
    break;
  }
  }
}

void SymbolCounts::clear() {
  std::memset(main, 0, sizeof(main));
  std::memset(distance, 0, sizeof(distance));
  std::memset(low, 0, sizeof(low));
  std::memset(repeatLength, 0, sizeof(repeatLength));
}

void SymbolCounts::add(const SymbolCounts& o) {
  for (uint32_t s = 0; s < kMainCodeSize; s++) main[s] += o.main[s];
  for (uint32_t s = 0; s < kDistanceCodeSize; s++) distance[s] += o.distance[s];
  for (uint32_t s = 0; s < kLowDistanceCodeSize; s++) low[s] += o.low[s];
  for (uint32_t s = 0; s < kRepeatLengthCodeSize; s++) repeatLength[s] += o.repeatLength[s];
}

void SymbolCounts::count(const Command& c) {
  switch (c.kind) {
  case kCmdLiteral: main[c.literal]++; break;
  case kCmdFilter: main[kSymFilter]++; break;
  case kCmdLastMatch: main[kSymLastMatch]++; break;
  case kCmdShortMatch: main[kSymShort + shortSlot(c.distance)]++; break;
  case kCmdNewMatch: {
    // The bonus has to come off before the slot is looked up: length 10 at distance 10000 has a
    // bonus of 1, so the coded value is 10 - 3 - 1 = 6. A length below minNewLength would wrap
    // here.
    main[kSymLength + lengthSlot(c.length - 3 - lengthBonus(c.distance))]++;
    uint32_t value = c.distance - 1;
    uint32_t slot = distanceSlot(value);
    distance[slot]++;
    // From this slot on the lowest four bits of the distance go through their own code. The repeat
    // symbol kLowRepeat is not counted here.
    if (slot >= kFirstLowCodedSlot) low[(value - kDistanceSlots.bases[slot]) & 15]++;
    break;
  }
  default:
    main[kSymRecent + c.kind - kCmdRecent]++;
    repeatLength[lengthSlot(c.length - 2)]++;
    break;
  }
}

// ===========================================================================
// Prices
// ===========================================================================
namespace {

// Price in 1/16 bit of each symbol of one code: -log2 of its share, with
// every count raised by a half so that unseen symbols stay possible.
void pricesOf(const uint32_t* counts, uint32_t n, uint32_t* prices) {
  // The total includes the added halves, so the shares sum to one and even a code without any
  // counts gets finite, equal prices.
  double total = 0;
  for (uint32_t s = 0; s < n; s++) total += counts[s] + 0.5;
  for (uint32_t s = 0; s < n; s++) {
    double bits = std::log2(total / (counts[s] + 0.5));
    // A Huffman code has no symbol shorter than one bit or longer than kMaxCodeLength, so the
    // ideal price is held to that range. A symbol with one eighth of the total costs 3 bits and is
    // stored as 48.
    if (bits < 1) bits = 1;
    if (bits > kMaxCodeLength) bits = kMaxCodeLength;
    prices[s] = (uint32_t)(bits * 16 + 0.5);
  }
}

} // namespace

void Prices::setFrom(const SymbolCounts& source, bool fresh) {
  SymbolCounts c = source;
  if (fresh) {
    // Typical shares before anything was coded: many literals, matches
    // with mostly short lengths and mid-range distances.
    for (uint32_t s = 0; s < 256; s++) c.main[s] = 20;
    c.main[kSymLastMatch] = 20;
    const uint32_t recent[4] = {200, 80, 50, 40};
    for (uint32_t s = 0; s < 4; s++) c.main[kSymRecent + s] = recent[s];
    for (uint32_t s = 0; s < 8; s++) c.main[kSymShort + s] = 30;
    // The shift halves the count every three slots, from 400 at slot 0 down to 0 at slot 27;
    // pricesOf still gives that last slot a price.
    for (uint32_t s = 0; s < 28; s++) c.main[kSymLength + s] = 400 >> (s / 3);
    for (uint32_t s = 0; s < kDistanceCodeSize; s++) c.distance[s] = s < 8 ? 10 : s < 40 ? 40 : 10;
    for (uint32_t s = 0; s < 16; s++) c.low[s] = 10;
    for (uint32_t s = 0; s < 28; s++) c.repeatLength[s] = 400 >> (s / 3);
  }
  pricesOf(c.main, kMainCodeSize, main);
  pricesOf(c.distance, kDistanceCodeSize, distance);
  pricesOf(c.low, 16, low);
  pricesOf(c.repeatLength, kRepeatLengthCodeSize, repeatLength);
  // Must come last: it combines the symbol prices just set, and weights them with the same counts,
  // typical or real.
  derive(c);
}

void Prices::setFromLengths(const uint8_t* lengths, const SymbolCounts& counts) {
  // A symbol the table set lacks would come with a new set, at about the
  // length of the rarest symbols.
  auto take = [](const uint8_t* l, uint32_t n, uint32_t* prices) {
    // Starting at 1 covers a code in which no symbol has a length: all its symbols are then priced
    // at 3 bits.
    uint32_t longest = 1;
    for (uint32_t s = 0; s < n; s++)
      if (l[s] > longest) longest = l[s];
    // Two bits above the longest length in use, capped at the limit: 11 gives 13, while 14 gives
    // 15.
    uint32_t missing = longest + 2 < kMaxCodeLength ? longest + 2 : kMaxCodeLength;
    for (uint32_t s = 0; s < n; s++) prices[s] = 16 * (l[s] != 0 ? l[s] : missing);
  };
  take(lengths + kMainOffset, kMainCodeSize, main);
  take(lengths + kDistanceOffset, kDistanceCodeSize, distance);
  take(lengths + kLowOffset, 16, low);
  take(lengths + kRepeatLengthOffset, kRepeatLengthCodeSize, repeatLength);
  derive(counts);
}

void Prices::derive(const SymbolCounts& c) {
  // Priced at the longest code length; distancePrice masks its index to 0..15 and so does not read
  // this entry.
  low[16] = 16 * kMaxCodeLength;
  uint64_t literals = 0, weighted = 0;
  for (uint32_t s = 0; s < 256; s++) {
    literals += c.main[s];
    weighted += (uint64_t)c.main[s] * main[s];
  }
  // Mean literal price weighted by how often each byte occurs, or 8 bits when no literal was
  // counted. The parsers use it to estimate what a match saves.
  literalAverage = literals != 0 ? (uint32_t)(weighted / literals) : 16 * 8;
  for (uint32_t v = 0; v < 256; v++) {
    uint32_t slot = lengthSlot(v);
    // Slot price and extra bits are added up once per length value, so the parser's inner loops
    // need a single lookup. Value 9 falls in slot 8, which has one extra bit and so adds 16.
    newLength[v] = main[kSymLength + slot] + 16 * kLengthExtraBits[slot];
    recentLength[v] = repeatLength[slot] + 16 * kLengthExtraBits[slot];
  }
}

uint32_t Prices::distancePrice(uint32_t d) const {
  uint32_t value = d - 1;
  uint32_t slot = distanceSlot(value);
  uint32_t extra = kDistanceSlots.extraBits[slot];
  // For long distances the extra bits split into plain bits and the four lowest, which have their
  // own code. Distance 10000 has 12 extra bits: 8 are charged at 16 each, the rest through the low
  // table.
  uint32_t price = distance[slot];
  if (slot >= kFirstLowCodedSlot)
    price += 16 * (extra - 4) + low[(value - kDistanceSlots.bases[slot]) & 15];
  else
    price += 16 * extra;
  return price;
}

// ===========================================================================
// Parser
// ===========================================================================
LzParser::LzParser(const ParserSettings& s, MatchFinder& f) : settings(s), finder(f) {
  // The finder writes through a raw pointer into this buffer, so its size must cover the most
  // matches one search can return.
  matches.resize(MatchFinder::kMaxMatches + 4);
}

uint32_t LzParser::matchLength(uint32_t i, uint32_t distance, uint32_t most) const {
  const uint8_t* a = data + i;
  const uint8_t* b = a - distance;
  uint32_t len = 0;
  // Eight bytes are loaded only while all of them lie within `most`, so neither pointer reads
  // beyond the requested length. The ranges may overlap, as they do when the distance is smaller
  // than the length.
  while (len + 8 <= most) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    // On a little-endian machine the lowest differing bit belongs to the first differing byte: bit
    // 19 means 19 >> 3 = 2 equal bytes. The test before it matters, as counting the zeros of 0 is
    // undefined.
    if (x != y) return len + ((uint32_t)__builtin_ctzll(x ^ y) >> 3);
    len += 8;
  }
  while (len < most && a[len] == b[len]) len++;
  return len;
}

uint32_t LzParser::findMatches(uint32_t i) {
  // With several passes the matches of each position are stored, since the finder has already
  // moved past these positions when the next pass asks for them.
  const bool keep = settings.passes > 1;
  if (keep && i < finderPos) {
    // Found in an earlier pass.
    uint32_t k = i - keptBase;
    // keptStart holds one entry more than there are positions, so the end of position k is the
    // start of k + 1. Replayed matches are not clipped again to the current limit.
    uint32_t n = keptStart[k + 1] - keptStart[k];
    std::copy(keptMatches.begin() + keptStart[k], keptMatches.begin() + keptStart[k + 1], matches.begin());
    return n;
  }
  // The kept matches are indexed by position: no position may be left out.
  if (keep && !keptStart.empty())
    while (finderPos < i) findMatches(finderPos);
  uint32_t avail = limit - i;
  uint32_t n = finder.find(i, avail, maxDistanceAt(i), matches.data());
  if (n > 0) {
    Match& last = matches[n - 1];
    uint32_t most = std::min<uint32_t>(avail, kMaxMatchLength);
    // A last match that reached niceLength is measured on, up to the format's longest match or the
    // end of the data. This happens before storing, so later passes get the full length.
    if (last.length < most && last.length >= settings.niceLength)
      last.length = last.length + matchLength(i + last.length, last.distance, most - last.length);
  }
  if (keep) {
    if (keptStart.empty()) {
      keptBase = i;
      keptStart.push_back(0);
    }
    keptMatches.insert(keptMatches.end(), matches.begin(), matches.begin() + n);
    keptStart.push_back((uint32_t)keptMatches.size());
    finderPos = i + 1;
  }
  return n;
}

void LzParser::skipTo(uint32_t from, uint32_t to) {
  // The searches overwrite `matches`, so callers must be done with that buffer before they skip.
  if (settings.passes > 1) {
    // Every position is searched, so that the second pass finds its matches.
    for (uint32_t p = std::max(from, finderPos); p < to; p++) findMatches(p);
    return;
  }
  for (uint32_t p = from; p < to; p++) finder.skip(p, limit - p, maxDistanceAt(p));
}

void LzParser::dropKeptBefore(uint32_t position) {
  if (keptStart.empty()) return;
  // Assumes `position` is not before keptBase. With keptBase 100, starts {0, 3, 3, 7} and position
  // 102, two positions and three matches go, leaving starts {0, 4} and base 102.
  uint32_t drop = std::min<uint32_t>(position - keptBase, (uint32_t)keptStart.size() - 1);
  if (drop == 0) return;
  uint32_t first = keptStart[drop];
  keptMatches.erase(keptMatches.begin(), keptMatches.begin() + first);
  keptStart.erase(keptStart.begin(), keptStart.begin() + drop);
  for (uint32_t& s : keptStart) s -= first;
  keptBase += drop;
  // A lone end marker means no position is left. Clearing it lets the next search set a new
  // keptBase.
  if (keptStart.size() == 1) keptStart.clear();
}

void LzParser::restart(uint32_t position) {
  // Discards kept matches and moves finderPos too, otherwise findMatches would take positions
  // below the old one for already searched.
  keptStart.clear();
  keptMatches.clear();
  keptBase = finderPos = position;
}

uint32_t LzParser::parse(const uint8_t* d, uint32_t begin, uint32_t end, uint32_t lim, uint32_t history,
                         const Prices& prices, MatchState& state, std::vector<Command>& out) {
  // These members are read by the search and compare helpers, so they are set before either parser
  // runs. The returned position may lie past `end`, because a match that starts before it can run
  // on up to `limit`.
  data = d;
  limit = lim;
  historyBegin = history;
  if (!settings.optimal) return parseLazy(begin, end, prices, state, out);
  return parseOptimal(begin, end, prices, state, out);
}

// ===========================================================================
// Lazy parsing
// ===========================================================================
LzParser::Choice LzParser::bestAt(uint32_t i, const Prices& prices, const MatchState& state) {
  // A literal with saving 0 is the baseline, so a match must save something to be chosen. On equal
  // savings the candidate considered first stays.
  Choice best{{kCmdLiteral, data[i], 1, 0}, 0};
  uint32_t n = findMatches(i);
  uint32_t avail = limit - i;
  uint32_t maxD = maxDistanceAt(i);
  // Literal price of the bytes a match replaces, estimated per byte.
  const int32_t perByte = (int32_t)prices.literalAverage;
  auto consider = [&](const Command& c, uint32_t price) {
    int32_t saving = perByte * (int32_t)c.length - (int32_t)price;
    if (saving > best.saving) best = {c, saving};
  };

  uint32_t last = state.lastLength, d0 = state.recent[0];
  // The symbol carries no length, so the match is usable only if all of the last length fits and
  // agrees.
  if (last != 0 && d0 != 0 && d0 <= maxD && last <= avail && matchLength(i, d0, last) == last)
    consider({kCmdLastMatch, 0, (uint16_t)last, d0}, prices.main[kSymLastMatch]);
  for (uint32_t r = 0; r < 4; r++) {
    uint32_t d = state.recent[r];
    if (d == 0 || d > maxD) continue;
    uint32_t len = matchLength(i, d, std::min<uint32_t>(avail, kMaxRecentLength));
    if (len >= 2) consider({(uint8_t)(kCmdRecent + r), 0, (uint16_t)len, d}, prices.recentPrice(r, len));
  }
  // Relies on every found match covering at least two bytes. Without matches the value stays at
  // its maximum and fails the limit test.
  uint32_t nearest = UINT32_MAX;
  for (uint32_t k = 0; k < n; k++) nearest = std::min(nearest, matches[k].distance);
  if (nearest <= kShortDistanceLimit) consider({kCmdShortMatch, 0, 2, nearest}, prices.shortPrice(nearest));
  for (uint32_t k = 0; k < n; k++) {
    const Match& m = matches[k];
    // A distance of 0x40000 or more has a bonus of 2, so it can code lengths 5 to 260 only;
    // shorter matches are left out and longer ones cut.
    if (m.length >= minNewLength(m.distance)) {
      uint32_t len = std::min(m.length, maxNewLength(m.distance));
      consider({kCmdNewMatch, 0, (uint16_t)len, m.distance}, prices.newMatchPrice(len, m.distance));
    }
  }
  return best;
}

uint32_t LzParser::parseLazy(uint32_t begin, uint32_t end, const Prices& prices, MatchState& state,
                             std::vector<Command>& out) {
  uint32_t i = begin;
  uint32_t inserted = begin; // positions below have been given to the finder
  while (i < end) {
    Choice cur = bestAt(i, prices, state);
    inserted = i + 1;
    // Give the match up while a later start is better.
    bool improved = true;
    while (improved && cur.command.kind != kCmdLiteral) {
      improved = false;
      for (uint32_t step = 1; step <= settings.lazySteps; step++) {
        uint32_t j = i + step;
        // Looking ahead stops at the end of the data, at the end of the current match, and once
        // that match is long enough to be taken without further searching.
        if (j >= limit || j >= i + cur.command.length || cur.command.length >= settings.niceLength) break;
        if (inserted < j) skipTo(inserted, j);
        Choice next = bestAt(j, prices, state);
        inserted = j + 1;
        // Each postponed byte must earn one more bit: with a saving of 100, a start one byte later
        // needs more than 116. The same state serves both, since the literals in between do not
        // change it.
        if (next.saving > cur.saving + 16 * (int32_t)step) {
          for (; i < j; i++) out.push_back({kCmdLiteral, data[i], 1, 0});
          cur = next;
          improved = true;
          break;
        }
      }
    }
    out.push_back(cur.command);
    state.apply(cur.command);
    uint32_t length = cur.command.length;
    // For a match of 100 bytes at 1000, the positions up to 1015 and from 1092 to 1099 go to the
    // finder; a single pass leaves out those between, trading matches for speed.
    if (!settings.insertAll && length > 32) {
      // Only the start and the end of a long match are indexed.
      if (inserted < i + 16) skipTo(inserted, i + 16);
      inserted = std::max(inserted, i + length - 8);
    }
    i += length;
    if (inserted < i) {
      skipTo(inserted, i);
      inserted = i;
    }
  }
  return i;
}

// ===========================================================================
// Optimal parsing
// ===========================================================================
uint32_t LzParser::parseOptimal(uint32_t begin, uint32_t end, const Prices& prices, MatchState& state,
                                std::vector<Command>& out) {
  const uint32_t kUnreached = UINT32_MAX;
  std::vector<Command> path;
  uint32_t i = begin;
  while (i < end) {
    uint32_t window = std::min(settings.window, end - i);
    // Node k holds the cheapest known way to reach i + k. The extra room is for matches that start
    // at the last position of the window and run past it; the nodes are reused, so all costs are
    // reset.
    nodes.resize(window + kMaxMatchLength + 1);
    for (uint32_t k = 0; k <= window + kMaxMatchLength; k++) nodes[k].cost = kUnreached;
    nodes[0].cost = 0;
    nodes[0].state = state;

    uint32_t stop = window;
    bool forced = false;
    Command forcedCommand{};
    for (uint32_t cur = 0; cur < stop; cur++) {
      const uint32_t pos = i + cur;
      // The reference stays valid and unchanged below, because steps from here write only to later
      // nodes. The cost is always set, as the literal step of the node before has reached this
      // one.
      const Node& node = nodes[cur];
      const MatchState& st = node.state;
      const uint32_t base = node.cost;
      const uint32_t avail = limit - pos;
      const uint32_t maxD = maxDistanceAt(pos);
      uint32_t n = findMatches(pos);

      // Lengths at the recent distances (a repeated distance counts once).
      uint32_t recentLen[4] = {0, 0, 0, 0};
      uint32_t bestRecent = 0, bestRecentIndex = 0;
      for (uint32_t r = 0; r < 4; r++) {
        uint32_t d = st.recent[r];
        if (d == 0 || d > maxD) continue;
        bool seen = false;
        for (uint32_t q = 0; q < r; q++) seen |= st.recent[q] == d;
        if (seen) continue;
        recentLen[r] = matchLength(pos, d, std::min<uint32_t>(avail, kMaxRecentLength));
        if (recentLen[r] > bestRecent) {
          bestRecent = recentLen[r];
          bestRecentIndex = r;
        }
      }

      // A long match is taken as it is: the path ends here. Of the long
      // candidates the one saving most against literals wins.
      uint32_t longest = n > 0 ? matches[n - 1].length : 0;
      uint32_t last = st.lastLength, d0 = st.recent[0];
      bool lastFits = last != 0 && d0 != 0 && d0 <= maxD && last <= avail && matchLength(pos, d0, last) == last;
      // Stopping here avoids pricing every length of a long match at every position it covers,
      // which would be slow on repetitive data.
      if (bestRecent >= settings.niceLength || longest >= settings.niceLength ||
          (lastFits && last >= settings.niceLength)) {
        // Starting from the lowest value lets the first candidate win even if its estimated saving
        // is negative. All three start at the same node, so the path cost so far does not matter.
        int64_t bestSaving = INT64_MIN;
        auto consider = [&](const Command& c, uint32_t price) {
          int64_t saving = (int64_t)c.length * prices.literalAverage - price;
          if (saving > bestSaving) {
            bestSaving = saving;
            forcedCommand = c;
          }
        };
        if (lastFits) consider({kCmdLastMatch, 0, (uint16_t)last, d0}, prices.main[kSymLastMatch]);
        if (bestRecent >= 2)
          consider({(uint8_t)(kCmdRecent + bestRecentIndex), 0, (uint16_t)bestRecent, st.recent[bestRecentIndex]},
                   prices.recentPrice(bestRecentIndex, bestRecent));
        if (n > 0) {
          const Match& m = matches[n - 1];
          uint32_t len = std::min(m.length, maxNewLength(m.distance));
          if (len >= minNewLength(m.distance))
            consider({kCmdNewMatch, 0, (uint16_t)len, m.distance}, prices.newMatchPrice(len, m.distance));
        }
        forced = true;
        // The path is now traced back from this node; anything already reached beyond it is
        // dropped.
        stop = cur;
        break;
      }

      // Each node keeps only the state of its cheapest path, so a slightly dearer path with more
      // useful recent distances is lost. On equal cost the earlier step stays.
      auto relax = [&](uint32_t length, uint32_t cost, const Command& c) {
        Node& target = nodes[cur + length];
        if (cost < target.cost) {
          target.cost = cost;
          target.from = cur;
          target.command = c;
          target.state = st;
          target.state.apply(c);
        }
      };

      relax(1, base + prices.main[data[pos]], {kCmdLiteral, data[pos], 1, 0});

      if (lastFits)
        relax(last, base + prices.main[kSymLastMatch], {kCmdLastMatch, 0, (uint16_t)last, d0});

      for (uint32_t r = 0; r < 4; r++) {
        uint32_t len = recentLen[r];
        if (len < 2) continue;
        uint32_t head = base + prices.main[kSymRecent + r];
        // Shorter lengths are tried too, since ending a match early can let a cheaper one start.
        for (uint32_t l = 2; l <= len; l++)
          relax(l, head + prices.recentLength[l - 2], {(uint8_t)(kCmdRecent + r), 0, (uint16_t)l, st.recent[r]});
      }

      if (n > 0) {
        uint32_t nearest = matches[0].distance;
        for (uint32_t k = 1; k < n; k++) nearest = std::min(nearest, matches[k].distance);
        if (nearest <= kShortDistanceLimit)
          relax(2, base + prices.shortPrice(nearest), {kCmdShortMatch, 0, 2, nearest});
      }

      // Longest length priced so far by a found match. Given length 4 at distance 50 and then
      // length 9 at distance 9000, the first prices lengths 3 and 4, the second only 5 to 9. This
      // relies on matches coming in order of growing length.
      uint32_t covered = 2;
      for (uint32_t k = 0; k < n; k++) {
        const Match& m = matches[k];
        uint32_t bonus = lengthBonus(m.distance);
        uint32_t lo = std::max(covered + 1, 3 + bonus);
        uint32_t hi = std::min(m.length, kMaxNewLength + bonus);
        if (lo <= hi) {
          uint32_t head = base + prices.distancePrice(m.distance);
          for (uint32_t l = lo; l <= hi; l++)
            relax(l, head + prices.newLength[l - 3 - bonus], {kCmdNewMatch, 0, (uint16_t)l, m.distance});
        }
        covered = std::max(covered, m.length);
      }
    }

    // The best path to `stop`, back to front.
    path.clear();
    // Each node stores the step that led to it, so the commands come out last first and are
    // appended in reverse.
    for (uint32_t k = stop; k > 0; k = nodes[k].from) path.push_back(nodes[k].command);
    out.insert(out.end(), path.rbegin(), path.rend());
    if (stop > 0) state = nodes[stop].state;
    i += stop;
    if (forced) {
      out.push_back(forcedCommand);
      state.apply(forcedCommand);
      // Position i was searched before the match was forced, so only the bytes after it are still
      // to be given to the finder.
      skipTo(i + 1, i + forcedCommand.length);
      i += forcedCommand.length;
    }
  }
  return i;
}

} // namespace lz
} // namespace zop
