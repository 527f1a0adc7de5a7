// The LZ encoder's data flow: filters, buffer, chunks, records, blocks.
#include "writer/lz/LzEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "format/FilterFormat.h"
#include "writer/lz/StandardFilterCode.h"

namespace zop {
namespace lz {

namespace {

// The buffer starts small and doubles up to the window and the room.
const uint32_t kFirstBuffer = 1u << 12; // doubles as the data comes (emit)
// Bytes after a chunk that must be there before it is parsed (the longest
// match that may start inside it).
const uint32_t kLookahead = kMaxMatchLength + 8;

} // namespace

// ===========================================================================
// Levels
// ===========================================================================
// Chains with greedy or lazy parsing are fast; from level 3 on, binary
// trees feed the optimal parser, which gains more per second spent than
// deeper chains do; levels 4 and 5 parse every chunk twice.
LevelSettings settingsForLevel(int level) {
  LevelSettings s{};
  s.chunk = 1u << 20;
  switch (level) {
  case 1:
    s.finder = MatchFinder::kHashChain;
    s.depth = 4;
    s.parser.lazySteps = 0;
    s.parser.niceLength = 32;
    s.parser.insertAll = false;
    break;
  case 2:
    s.finder = MatchFinder::kHashChain;
    s.depth = 12;
    s.parser.lazySteps = 1;
    s.parser.niceLength = 48;
    break;
  case 3:
    s.finder = MatchFinder::kBinaryTree;
    s.depth = 12;
    s.parser.optimal = true;
    s.parser.niceLength = 32;
    break;
  case 4:
    s.finder = MatchFinder::kBinaryTree;
    s.depth = 32;
    s.parser.optimal = true;
    s.parser.niceLength = 64;
    s.parser.passes = 2;
    break;
  default:
    s.finder = MatchFinder::kBinaryTree;
    s.depth = 96;
    s.parser.optimal = true;
    s.parser.niceLength = 160;
    s.parser.passes = 2;
    break;
  }
  return s;
}

LzEncoder::LzEncoder(int level, bool useFilters) : LzEncoder(settingsForLevel(level), useFilters) {}

LzEncoder::LzEncoder(const LevelSettings& s, bool useFilters)
    : settings(s), finder(s.finder, s.depth, s.parser.niceLength), parser(s.parser, finder), filters(useFilters) {}

// ===========================================================================
// Files
// ===========================================================================
void LzEncoder::startFile(bool solid) {
  if (buffer.empty()) {
    buffer.resize(kFirstBuffer);
    finder.setData(buffer.data());
  }
  if (!solid) {
    // The decoder starts over: nothing before this file may be referred to.
    historyBegin = dataEnd;
    state = MatchState();
    coder.reset();
    programs.clear();
    lastProgram = 0;
  }
  coder.startFile();
  filters.startFile();
}

void LzEncoder::write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  output = &out;
  filters.push(data, size, *this);
  bits.takeBytes(out);
  output = nullptr;
}

void LzEncoder::finishFile(std::vector<uint8_t>& out) {
  output = &out;
  filters.finish(*this);
  parseReady(true);
  if (!pendingBlocks.empty()) throw std::logic_error("a filter block was left without its record");
  coder.endFile(bits);
  bits.alignToByte();
  bits.takeBytes(out);
  output = nullptr;
}

// ===========================================================================
// Buffer
// ===========================================================================
void LzEncoder::emit(const uint8_t* data, size_t size, const FilterBlock* block) {
  if (block != nullptr) pendingBlocks.push_back({dataEnd, *block});
  while (size > 0) {
    if (dataEnd == buffer.size()) {
      if (buffer.size() < (size_t)kWindowSize + settings.room) {
        buffer.resize(std::min<size_t>(buffer.size() * 2, (size_t)kWindowSize + settings.room));
        finder.setData(buffer.data());
      } else {
        makeRoom();
      }
    }
    size_t n = std::min(size, buffer.size() - dataEnd);
    std::memcpy(buffer.data() + dataEnd, data, n);
    dataEnd += (uint32_t)n;
    data += n;
    size -= n;
    if (dataEnd - parsePos >= settings.chunk + kLookahead) parseReady(false);
  }
}

void LzEncoder::makeRoom() {
  parseReady(false);
  // Keep the window's worth of history before the first byte to parse.
  uint32_t shift = parsePos > kWindowSize ? parsePos - kWindowSize : 0;
  if (shift == 0) throw std::logic_error("the encoder's buffer is full of unparsed data");
  std::memmove(buffer.data(), buffer.data() + shift, dataEnd - shift);
  dataEnd -= shift;
  parsePos -= shift;
  historyBegin = historyBegin > shift ? historyBegin - shift : 0;
  for (PendingBlock& p : pendingBlocks) p.start -= shift;
  finder.slide(buffer.data(), shift);
  parser.slide(shift);
}

// ===========================================================================
// Parsing and coding
// ===========================================================================
void LzEncoder::parseReady(bool final) {
  for (;;) {
    uint32_t avail = dataEnd - parsePos;
    if (avail == 0 || (!final && avail < settings.chunk + kLookahead)) break;
    uint32_t end = parsePos + std::min(avail, settings.chunk);
    commands.clear();
    uint32_t reached = parser.parse(buffer.data(), parsePos, end, dataEnd, historyBegin, prices, state, commands);

    // Each filter record goes before the command in which its block starts.
    woven.clear();
    records.clear();
    uint32_t pos = parsePos;
    for (const Command& c : commands) {
      while (!pendingBlocks.empty() && pendingBlocks.front().start < pos + c.length) {
        records.push_back(filterRecord(pendingBlocks.front(), pendingBlocks.front().start - pos));
        woven.push_back({kCmdFilter, 0, 0, (uint32_t)records.size() - 1});
        pendingBlocks.pop_front();
      }
      woven.push_back(c);
      pos += c.length;
    }
    coder.writeCommands(woven.data(), woven.size(), records, bits);
    prices.setFrom(coder.takeCounts());
    parsePos = reached;
    if (output != nullptr) bits.takeBytes(*output);
  }
}

// A filter record: flags, body length, then the body - the program number
// (when it changes), the start of the block relative to the decoder's
// position, the block length (when it changes), the channel count of delta
// in R0, and for a program's first use its code.
std::vector<uint8_t> LzEncoder::filterRecord(const PendingBlock& pending, uint32_t startOffset) {
  const FilterBlock& b = pending.block;
  uint32_t n = 0;
  while (n < programs.size() && programs[n].kind != b.kind) n++;
  bool isNew = n == programs.size();
  if (isNew) programs.push_back({b.kind, 0});

  BitWriter body;
  uint8_t flags = 0;
  if (isNew || n != lastProgram) {
    flags |= kFlagProgramNumber;
    putFilterNumber(body, n + 1);
  }
  putFilterNumber(body, startOffset);
  if (isNew || programs[n].lastLength != b.length) {
    flags |= kFlagBlockLength;
    putFilterNumber(body, b.length);
    programs[n].lastLength = b.length;
  }
  if (b.kind == FilterKind::kDelta) {
    flags |= kFlagRegisters;
    body.put(1, 7); // R0 follows
    putFilterNumber(body, b.channels);
  }
  if (isNew) {
    const std::vector<uint8_t>& code = standardFilterCode(b.kind);
    putFilterNumber(body, (uint32_t)code.size());
    for (uint8_t byte : code) body.put(byte, 8);
  }
  lastProgram = n;
  body.alignToByte();
  std::vector<uint8_t> bytes;
  body.takeBytes(bytes);

  std::vector<uint8_t> record;
  uint32_t length = (uint32_t)bytes.size();
  if (length <= 6) {
    record.push_back((uint8_t)(flags | (length - 1)));
  } else if (length - 7 <= 255) {
    record.push_back((uint8_t)(flags | 6));
    record.push_back((uint8_t)(length - 7));
  } else {
    record.push_back((uint8_t)(flags | 7));
    record.push_back((uint8_t)(length >> 8));
    record.push_back((uint8_t)length);
  }
  record.insert(record.end(), bytes.begin(), bytes.end());
  return record;
}

} // namespace lz
} // namespace zop
