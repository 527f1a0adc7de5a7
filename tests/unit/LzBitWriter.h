// Test support for the LZ decoder: a most-significant-bit-first bit writer,
// canonical Huffman codes assigned exactly as the decoder's tables expect,
// and a writer of LZ streams (table sets, literals, matches, repeats, filter
// records, end of block) that also keeps a reference model of the output,
// so that tests compare the decoder against independent expectations.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

typedef std::vector<uint8_t> ByteVec;

// ===========================================================================
// Bits
// ===========================================================================

class LzBitWriter {
public:
  // Appends the low n bits of value (n up to 32), most significant first.
  void put(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) putBit((value >> i) & 1);
  }
  void putBit(uint32_t bit) {
    if (bitCount % 8 == 0) bytes.push_back(0);
    if (bit) bytes.back() |= (uint8_t)(0x80 >> (bitCount % 8));
    bitCount++;
  }
  void alignToByte() {
    while (bitCount % 8 != 0) putBit(0);
  }
  void putBytes(const ByteVec& more) {
    for (uint8_t b : more) put(b, 8);
  }
  // The variable-length number of filter records and programs, in its
  // shortest form.
  void putVmNumber(uint32_t v) {
    if (v < 16) {
      put(0, 2);
      put(v, 4);
    } else if (v < 256) {
      put(1, 2);
      put(v, 8);
    } else if ((v & 0xFFFFFF00u) == 0xFFFFFF00u) {
      put(1, 2);
      put(0, 4);
      put(v & 0xFF, 8);
    } else if (v < 0x10000) {
      put(2, 2);
      put(v, 16);
    } else {
      put(3, 2);
      put(v, 32);
    }
  }
  // The bytes, followed by `padding` zero bytes.
  ByteVec finish(size_t padding = 0) const {
    ByteVec out = bytes;
    out.insert(out.end(), padding, 0);
    return out;
  }
  uint64_t bits() const { return bitCount; }

private:
  ByteVec bytes;
  uint64_t bitCount = 0;
};

// ===========================================================================
// Canonical codes
// ===========================================================================

// Codes from lengths: shorter codes first, within a length by symbol value.
struct CanonicalCode {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;

  CanonicalCode() = default;
  explicit CanonicalCode(const std::vector<uint8_t>& lens) : lengths(lens), codes(lens.size(), 0) {
    uint32_t next = 0;
    for (uint32_t len = 1; len <= 15; len++) {
      for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s] == len) codes[s] = next++;
      next <<= 1;
    }
  }
  void write(LzBitWriter& w, uint32_t symbol) const {
    if (symbol >= lengths.size() || lengths[symbol] == 0) throw std::logic_error("symbol without a code");
    w.put(codes[symbol], lengths[symbol]);
  }
};

// ===========================================================================
// Filter records
// ===========================================================================

// The body of a filter record; the flags carry no length code (the stream
// writers add it).
struct FilterRecord {
  enum : uint32_t { kNumber = 0x80, kPlus258 = 0x40, kLength = 0x20, kRegisters = 0x10, kUserData = 0x08 };
  uint32_t flags = 0;
  uint32_t numberField = 0;   // with kNumber: 0 discards all, n + 1 names program n
  uint32_t start = 0;         // block start offset from the write position (before the 258)
  uint32_t length = 0;        // with kLength
  uint32_t registerMask = 0;  // with kRegisters: bit i sets R[i]
  uint32_t registers[7] = {0, 0, 0, 0, 0, 0, 0};
  ByteVec code;               // a new program's code (written when not empty)
  ByteVec userData;           // with kUserData

  ByteVec body() const {
    LzBitWriter w;
    if (flags & kNumber) w.putVmNumber(numberField);
    w.putVmNumber(start);
    if (flags & kLength) w.putVmNumber(length);
    if (flags & kRegisters) {
      w.put(registerMask, 7);
      for (uint32_t i = 0; i < 7; i++)
        if (registerMask & (1u << i)) w.putVmNumber(registers[i]);
    }
    if (!code.empty()) {
      w.putVmNumber((uint32_t)code.size());
      w.putBytes(code);
    }
    if (flags & kUserData) {
      w.putVmNumber((uint32_t)userData.size());
      w.putBytes(userData);
    }
    return w.finish();
  }
};

// ===========================================================================
// LZ streams
// ===========================================================================

namespace lzref {
const uint32_t kLengthBases[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                   24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint32_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                  2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint32_t kShortBases[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint32_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

inline uint32_t distanceBits(uint32_t slot) {
  if (slot < 4) return 0;
  if (slot < 34) return (slot - 2) / 2;
  if (slot < 48) return 16;
  return 18;
}
inline uint32_t distanceBase(uint32_t slot) {
  static uint32_t bases[61];
  static bool ready = false;
  if (!ready) {
    for (uint32_t s = 0; s < 60; s++) bases[s + 1] = bases[s] + (1u << distanceBits(s));
    ready = true;
  }
  return bases[slot];
}
} // namespace lzref

// The code lengths of a table set, in the decoder's order.
struct TableLengths {
  std::vector<uint8_t> main = std::vector<uint8_t>(299, 9);
  std::vector<uint8_t> distance = std::vector<uint8_t>(60, 6);
  std::vector<uint8_t> low = std::vector<uint8_t>(17, 5);
  std::vector<uint8_t> repeat = std::vector<uint8_t>(28, 5);

  std::vector<uint8_t> all() const {
    std::vector<uint8_t> v(main);
    v.insert(v.end(), distance.begin(), distance.end());
    v.insert(v.end(), low.begin(), low.end());
    v.insert(v.end(), repeat.begin(), repeat.end());
    return v;
  }
};

class LzStreamWriter {
public:
  // A table set: byte alignment, the LZ block header, a pre code of twenty
  // 5-bit codes, then every length as a delta to the previous set (zeros
  // unless `keepPrevious`).
  void tables(const TableLengths& t = TableLengths(), bool keepPrevious = false) {
    bits.alignToByte();
    bits.put(0, 1);
    bits.put(keepPrevious ? 1 : 0, 1);
    std::vector<uint8_t> pre(20, 5);
    for (uint8_t len : pre) bits.put(len, 4);
    CanonicalCode preCode(pre);
    std::vector<uint8_t> now = t.all();
    if (!keepPrevious) previous.assign(404, 0);
    for (size_t i = 0; i < now.size(); i++) preCode.write(bits, (now[i] - previous[i]) & 15);
    setCodes(t);
  }
  // The codes the decoder will use after a table set written by other means.
  void setCodes(const TableLengths& t) {
    main = CanonicalCode(t.main);
    distance = CanonicalCode(t.distance);
    low = CanonicalCode(t.low);
    repeat = CanonicalCode(t.repeat);
    previous = t.all();
  }

  void literal(uint8_t b) {
    main.write(bits, b);
    out.push_back(b);
  }
  void literals(const ByteVec& bs) {
    for (uint8_t b : bs) literal(b);
  }

  // A new match (symbols 271..298) as an encoder writes it: the coded length
  // leaves out the bonus of long distances. `lowSymbol` >= 0 forces the low
  // distance symbol (16 = repeat marker; the part then comes from
  // `lowForModel`); -1 codes the low 4 bits; -2 writes none (a repeat runs).
  void match(uint32_t length, uint32_t dist, int lowSymbol = -1) {
    uint32_t bonus = (dist >= 0x2000) + (dist >= 0x40000);
    uint32_t coded = length - bonus - 3;
    uint32_t r = 27;
    while (lzref::kLengthBases[r] > coded) r--;
    main.write(bits, 271 + r);
    bits.put(coded - lzref::kLengthBases[r], lzref::kLengthBits[r]);

    uint32_t slot = 59;
    while (lzref::distanceBase(slot) > dist - 1) slot--;
    distance.write(bits, slot);
    uint32_t extra = dist - 1 - lzref::distanceBase(slot);
    uint32_t e = lzref::distanceBits(slot);
    if (e > 0 && slot > 9) {
      if (e > 4) bits.put(extra >> 4, e - 4);
      if (lowSymbol == -1)
        low.write(bits, extra & 15);
      else if (lowSymbol >= 0)
        low.write(bits, (uint32_t)lowSymbol);
    } else if (e > 0) {
      bits.put(extra, e);
    }
    copy(length, dist);
    pushDistance(dist);
    lastLength = length;
  }
  // Symbols 263..270: length 2 at a short distance.
  void shortMatch(uint32_t dist) {
    uint32_t i = 7;
    while (lzref::kShortBases[i] > dist - 1) i--;
    main.write(bits, 263 + i);
    bits.put(dist - 1 - lzref::kShortBases[i], lzref::kShortBits[i]);
    copy(2, dist);
    pushDistance(dist);
    lastLength = 2;
  }
  // Symbols 259..262: a recent distance with a new length.
  void repeatMatch(uint32_t index, uint32_t length) {
    main.write(bits, 259 + index);
    uint32_t coded = length - 2;
    uint32_t r = 27;
    while (lzref::kLengthBases[r] > coded) r--;
    repeat.write(bits, r);
    bits.put(coded - lzref::kLengthBases[r], lzref::kLengthBits[r]);
    uint32_t d = recent[index];
    for (uint32_t k = index; k > 0; k--) recent[k] = recent[k - 1];
    recent[0] = d;
    lastLength = length;
    copy(length, d);
  }
  // Symbol 258: the last length at the most recent distance.
  void repeatLast() {
    main.write(bits, 258);
    if (lastLength != 0) copy(lastLength, recent[0]);
  }
  // Symbol 257 with a record.
  void filterRecord(const FilterRecord& record) { filterRecord(record.flags, record.body()); }
  // Symbol 257 with flags (without the length code) and a body.
  void filterRecord(uint32_t flags, const ByteVec& body) {
    main.write(bits, 257);
    size_t n = body.size();
    if (n <= 6) {
      bits.put(flags | (uint32_t)(n - 1), 8);
    } else if (n <= 262) {
      bits.put(flags | 6, 8);
      bits.put((uint32_t)(n - 7), 8);
    } else {
      bits.put(flags | 7, 8);
      bits.put((uint32_t)n, 16);
    }
    bits.putBytes(body);
  }
  // End of block: the file ends (tables kept or not).
  void endOfFile(bool keepTables = true) {
    main.write(bits, 256);
    bits.put(keepTables ? 0 : 1, 2);
  }
  // End of block with new tables in mid-file.
  void newTables(const TableLengths& t = TableLengths(), bool keepPrevious = false) {
    main.write(bits, 256);
    bits.put(1, 1);
    tables(t, keepPrevious);
  }

  // The packed bytes, padded so that the decoder's look-ahead reads zeros.
  ByteVec packed(size_t padding = 64) const { return bits.finish(padding); }

  LzBitWriter bits;
  CanonicalCode main, distance, low, repeat;
  std::vector<uint8_t> previous = std::vector<uint8_t>(404, 0);
  ByteVec out;                       // the reference output (whole solid group)
  uint32_t recent[4] = {0, 0, 0, 0}; // the reference recent distances
  uint32_t lastLength = 0;

  // Starts the next file's stream; the reference output keeps the history.
  void nextFile(bool solid) {
    bits = LzBitWriter();
    if (!solid) {
      main = distance = low = repeat = CanonicalCode();
      previous.assign(404, 0);
      for (uint32_t& d : recent) d = 0;
      lastLength = 0;
    }
  }

private:
  void copy(uint32_t length, uint32_t dist) {
    for (uint32_t i = 0; i < length; i++) {
      // Before the first byte of the group the ring holds zeros.
      size_t at = out.size();
      out.push_back(at >= dist ? out[at - dist] : 0);
    }
  }
  void pushDistance(uint32_t d) {
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = d;
  }
};
