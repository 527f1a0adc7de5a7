// PpmStream: block headers, escape commands and the choice of matches.
#include "writer/ppm/PpmStream.h"

#include <algorithm>
#include <cstring>

#include "format/LzFormat.h"

namespace zop {
namespace ppm {

namespace {

enum : uint32_t {
  kDefaultOrder = 16,      // chosen from measurements; see PpmMethod.h
  kDefaultMemoryMb = 128,
  kMinMatch = kEscapeMatchMinLength, // shortest match command; also the hashed string length
  kMaxMatch = kEscapeMatchMinLength + 255,
  kMaxDistance = kWindowSize - kMaxMatch - 16, // stays clear of the bytes the copy writes
  kMaxHashBits = 22,
  kKnownMatch = 128,       // shortest match worth a command where the model knows the source
};

} // namespace

// ===========================================================================
// Match index
// ===========================================================================
// The bytes of the stream (the decoder's window, plus the data being coded)
// and a hash of every 32-byte string in them, pointing at its latest
// position. A lookup finds one candidate and measures how far it matches.
class MatchIndex {
public:
  // 2^(16 + log2 of the model memory) entries, at most 2^22: a small model
  // is for small data.
  explicit MatchIndex(uint32_t memoryMb) {
    uint32_t bits = 16;
    while (bits < kMaxHashBits && (1u << (bits - 16)) < memoryMb) bits++;
    hashBits = bits;
    table.assign((size_t)1 << bits, 0);
  }

  // Forgets the bytes. Positions keep counting, so the stale table entries
  // point below `base` and are ignored; the table needs no clearing.
  void clear() {
    base = end();
    bytes.clear();
    hashedUpTo = base;
  }
  void append(const uint8_t* data, size_t size) {
    // Keep the window plus what is being coded; drop older bytes in big steps.
    if (bytes.size() > 3 * (size_t)kWindowSize) {
      size_t drop = bytes.size() - kWindowSize;
      bytes.erase(bytes.begin(), bytes.begin() + (long)drop);
      base += drop;
    }
    bytes.insert(bytes.end(), data, data + size);
  }
  uint64_t end() const { return base + bytes.size(); }
  uint8_t at(uint64_t pos) const { return bytes[(size_t)(pos - base)]; }

  // Adds the strings starting before `pos` to the hash (those that end
  // within the known bytes).
  void hashUpTo(uint64_t pos) {
    if (hashedUpTo < base) hashedUpTo = base;
    for (; hashedUpTo < pos && hashedUpTo + kMinMatch <= end(); hashedUpTo++)
      table[hashAt(hashedUpTo)] = (uint32_t)(hashedUpTo + 1);
  }
  // The longest match (up to `limit` bytes) for the string at `pos`
  // found through the hash; length 0 when none of at least kMinMatch.
  uint32_t find(uint64_t pos, uint32_t limit, uint32_t* distance) {
    if (pos + kMinMatch > end() || limit < kMinMatch) return 0;
    uint32_t stored = table[hashAt(pos)];
    if (stored == 0) return 0;
    uint64_t cand = stored - 1;
    // Positions are stored modulo 2^32; rebuild the full one.
    cand |= pos & ~(uint64_t)0xFFFFFFFFu;
    if (cand >= pos) cand -= (uint64_t)1 << 32;
    if (cand < base || pos - cand > kMaxDistance || pos - cand < 2) return 0;
    const uint8_t* a = &bytes[(size_t)(pos - base)];
    const uint8_t* b = &bytes[(size_t)(cand - base)];
    uint32_t room = (uint32_t)std::min<uint64_t>(limit, end() - pos);
    uint32_t n = 0;
    while (n < room && a[n] == b[n]) n++;
    if (n < kMinMatch) return 0;
    *distance = (uint32_t)(pos - cand);
    return n;
  }
  // Length of the run of the byte before `pos` that continues at `pos`.
  uint32_t run(uint64_t pos, uint32_t limit) const {
    if (pos == base) return 0;
    uint8_t b = at(pos - 1);
    uint32_t room = (uint32_t)std::min<uint64_t>(limit, end() - pos);
    const uint8_t* p = &bytes[(size_t)(pos - base)];
    uint32_t n = 0;
    while (n < room && p[n] == b) n++;
    return n;
  }

private:
  uint32_t hashAt(uint64_t pos) const {
    const uint8_t* p = &bytes[(size_t)(pos - base)];
    uint64_t h = 0;
    for (uint32_t k = 0; k < kMinMatch; k += 8) {
      uint64_t v;
      std::memcpy(&v, p + k, 8);
      h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    }
    return (uint32_t)(h >> (64 - hashBits));
  }

  std::vector<uint8_t> bytes;  // the stream's bytes from position `base` on
  uint64_t base = 0;           // stream position of bytes[0]
  uint64_t hashedUpTo = 0;     // strings starting before this are in the table
  uint32_t hashBits;            // 16..22
  std::vector<uint32_t> table; // hash -> latest position + 1 (modulo 2^32), 0 = none
};

// ===========================================================================
// Files and blocks
// ===========================================================================

PpmStream::PpmStream(const PpmSettings& chosen) : settings(chosen) {
  if (settings.order == 0) settings.order = kDefaultOrder;
  if (settings.memoryMb == 0) settings.memoryMb = kDefaultMemoryMb;
  if (settings.matches) matches.reset(new MatchIndex(settings.memoryMb));
}

PpmStream::~PpmStream() = default;

void PpmStream::startFile(bool solid, const uint8_t* sample, size_t sampleSize, std::vector<uint8_t>& out) {
  if (!solid) {
    // A non-solid start resets the decoder: escape byte 2, no history, and
    // the model starts over.
    escape = 2;
    escapeKnown = true;
    failed = false;
    modelExists = false;
    if (matches) matches->clear();
  }
  inBlock = false;
  openBlock(sample, sampleSize, out);
}

void PpmStream::openBlock(const uint8_t* sample, size_t sampleSize, std::vector<uint8_t>& out) {
  if (inBlock) return;
  // The escape byte: the rarest byte of the sample (the current one when
  // it is as rare).
  uint32_t counts[256] = {0};
  for (size_t i = 0; i < sampleSize; i++) counts[sample[i]]++;
  int best = escape;
  for (int b = 0; b < 256; b++)
    if (counts[b] < counts[best]) best = b;
  startBlock(out, !modelExists, best != escape || !escapeKnown ? best : -1);
}

void PpmStream::forgetDecoder() {
  modelExists = false;
  escapeKnown = false;
  escape = 2; // only where ties in the escape byte's choice fall (the header names the byte)
  inBlock = false;
  failed = false;
  if (matches) matches->clear();
}

void PpmStream::save(Saved& s) const {
  // Only a model the decoder holds needs to come back.
  s.hadModel = modelExists && encoder.model.arena.size != 0 && encoder.hasModel();
  if (s.hadModel) s.model.save(encoder);
  s.failed = failed;
  s.inBlock = inBlock;
  s.modelExists = modelExists;
  s.escapeKnown = escapeKnown;
  s.escape = escape;
  s.restartsSeen = restartsSeen;
  s.restartPos = restartPos;
}

void PpmStream::restore(const Saved& s) {
  if (s.hadModel) s.model.restore(encoder);
  failed = s.failed;
  inBlock = s.inBlock;
  // Without a saved model the next block starts a new one.
  modelExists = s.hadModel;
  escapeKnown = s.escapeKnown;
  escape = s.escape;
  restartsSeen = s.restartsSeen;
  restartPos = s.restartPos;
}

void PpmStream::startBlock(std::vector<uint8_t>& out, bool reset, int newEscape) {
  encoder.startBlock(out, reset, settings.order, settings.memoryMb, newEscape);
  if (newEscape >= 0) {
    escape = (uint8_t)newEscape;
    escapeKnown = true;
  }
  if (reset) {
    // A new model knows nothing before this point.
    restartsSeen = 0;
    restartPos = matches ? matches->end() : 0;
  }
  modelExists = true;
  inBlock = true;
}

void PpmStream::endBlock(std::vector<uint8_t>& out) {
  if (!inBlock) return;
  codeSymbol(escape, out);
  codeSymbol(kEscapeNewTables, out);
  encoder.endBlock(out);
  inBlock = false;
}

void PpmStream::finishFile(std::vector<uint8_t>& out) {
  if (!inBlock) startBlock(out, !modelExists, -1);
  codeSymbol(escape, out);
  codeSymbol(kEscapeEndOfFile, out);
  encoder.endBlock(out);
  inBlock = false;
}

void PpmStream::appendHistory(const uint8_t* data, size_t size) { remember(data, size); }

void PpmStream::remember(const uint8_t* data, size_t size) {
  if (matches) matches->append(data, size);
}

// ===========================================================================
// Coding
// ===========================================================================

void PpmStream::codeSymbol(uint8_t symbol, std::vector<uint8_t>& out) {
  if (failed) return;
  if (!encoder.encodeSymbol(symbol, out)) failed = true;
}

void PpmStream::noteRestart(uint64_t pos) {
  if (encoder.model.restarts == restartsSeen) return;
  restartsSeen = encoder.model.restarts;
  restartPos = pos;
}

void PpmStream::codeLiteral(uint8_t byte, std::vector<uint8_t>& out) {
  codeSymbol(byte, out);
  if (byte == escape) codeSymbol(kEscapeLiteral, out);
}

void PpmStream::encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (!inBlock) startBlock(out, !modelExists, -1);
  if (!matches) {
    for (size_t i = 0; i < size; i++) codeLiteral(data[i], out);
    return;
  }

  uint64_t start = matches->end();
  remember(data, size);
  size_t i = 0;
  while (i < size && !failed) {
    uint64_t pos = start + i;
    matches->hashUpTo(pos);
    uint32_t distance = 0;
    uint32_t length = matches->find(pos, (uint32_t)std::min<size_t>(kMaxMatch, size - i), &distance);
    if (length == 0) {
      codeLiteral(data[i], out);
      i++;
      noteRestart(start + i);
      continue;
    }
    // A candidate. The model predicts bytes it has seen since its last
    // restart well (half a bit a byte was typical on text, against some 30
    // bits for a match command), so only long matches pay there; a source
    // from before the restart is new to the model.
    uint32_t worthwhile = pos - distance < restartPos ? kMinMatch : kKnownMatch;
    if (length >= worthwhile) {
      uint32_t d = distance - kEscapeMatchDistanceBias;
      codeSymbol(escape, out);
      codeSymbol(kEscapeMatch, out);
      codeSymbol((uint8_t)(d >> 16), out);
      codeSymbol((uint8_t)(d >> 8), out);
      codeSymbol((uint8_t)d, out);
      codeSymbol((uint8_t)(length - kMinMatch), out);
    } else {
      for (uint32_t k = 0; k < length; k++) codeLiteral(data[i + k], out);
    }
    i += length;
    noteRestart(start + i);
  }
  matches->hashUpTo(start + size);
}

} // namespace ppm
} // namespace zop
