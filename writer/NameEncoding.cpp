// Name fields and the compact Unicode name encoding.
//
// The compact encoding is read by a small interpreter: a high byte H, then
// flag bytes of four 2-bit operations (highest bits first), each followed by
// the data of its operations:
//   0  one byte b        -> the character b
//   1  one byte b        -> H * 256 + b
//   2  two bytes lo, hi  -> the character hi * 256 + lo
//   3  a length byte L   -> L + 2 characters copied from the 8-bit name at
//      the same positions (each byte sign-extended), or, with bit 7 of L set,
//      a correction c follows and (L & 0x7F) + 2 characters H * 256 +
//      ((8-bit byte + c) & 0xFF) are produced
// The interpreter stops when the encoded bytes are used up, so the encoder
// ends the data exactly after the last operation; unused operations of the
// last flag byte are never reached.
//
// The encoder walks the name once and greedily takes the cheapest operation
// at each position: a copy run (one byte for up to 129 characters), a
// corrected run when it covers at least three characters (two bytes), else
// one character by operation 0, 1 or 2.
#include "writer/NameEncoding.h"

#include <map>

#include "platform/Platform.h"
#include "platform/posix/PosixUtf.h"
#include "writer/BlockLayout.h"

namespace zop {

namespace {

enum : size_t { kMaxRun = kNameRunLengthMask + kNameRunMin }; // characters per run operation

// The character operation 3 produces from an 8-bit name byte without correction.
char16_t signExtended(uint8_t b) { return b < 0x80 ? (char16_t)b : (char16_t)(0xFF00 | b); }

// The high byte that most characters share (ties: the smallest); 0 when
// every character is below 0x100.
uint8_t commonHighByte(const std::u16string& name) {
  std::map<uint8_t, size_t> counts;
  for (char16_t c : name)
    if (c >> 8 != 0) counts[(uint8_t)(c >> 8)]++;
  uint8_t best = 0;
  size_t bestCount = 0;
  for (const auto& entry : counts)
    if (entry.second > bestCount) best = entry.first, bestCount = entry.second;
  return best;
}

// Collects operations and their data, four operations per flag byte.
class OperationWriter {
public:
  explicit OperationWriter(uint8_t high) { out.push_back(high); }

  void add(uint32_t op, std::initializer_list<uint8_t> data) {
    if (used == 4) used = 0;
    if (used == 0) {
      flagPos = out.size();
      out.push_back(0);
    }
    out[flagPos] |= (uint8_t)(op << (6 - 2 * used));
    used++;
    out.insert(out.end(), data.begin(), data.end());
  }
  std::vector<uint8_t> take() { return std::move(out); }

private:
  std::vector<uint8_t> out; // H, then flag bytes and data
  size_t flagPos = 0;       // the flag byte of the current group of operations
  int used = 4;             // operations placed in the current flag byte (4: none open)
};

} // namespace

// ===========================================================================
// Compact encoding
// ===========================================================================
std::vector<uint8_t> encodeUnicodeName(const std::string& name8, const std::u16string& name16) {
  const uint8_t high = commonHighByte(name16);
  const size_t len8 = name8.size();
  const size_t len16 = name16.size();
  auto byte8 = [&](size_t i) { return (uint8_t)name8[i]; };
  OperationWriter ops(high);

  size_t i = 0;
  while (i < len16) {
    // A copy run: the characters equal the 8-bit bytes, sign-extended.
    size_t copy = 0;
    while (i + copy < len8 && i + copy < len16 && copy < kMaxRun &&
           name16[i + copy] == signExtended(byte8(i + copy)))
      copy++;
    if (copy >= 2) {
      ops.add(kNameOpRun, {(uint8_t)(copy - kNameRunMin)});
      i += copy;
      continue;
    }
    // A corrected run: high byte H and a constant distance to the 8-bit bytes.
    size_t fixed = 0;
    uint8_t correction = 0;
    if (i < len8 && (name16[i] >> 8) == high) {
      correction = (uint8_t)((name16[i] & 0xFF) - byte8(i));
      while (i + fixed < len8 && i + fixed < len16 && fixed < kMaxRun &&
             (name16[i + fixed] >> 8) == high &&
             (uint8_t)((name16[i + fixed] & 0xFF) - byte8(i + fixed)) == correction)
        fixed++;
    }
    if (fixed >= 3) {
      ops.add(kNameOpRun, {(uint8_t)(kNameRunCorrected | (fixed - kNameRunMin)), correction});
      i += fixed;
      continue;
    }
    // One character.
    char16_t c = name16[i++];
    uint8_t hi = (uint8_t)(c >> 8), lo = (uint8_t)c;
    if (hi == 0)
      ops.add(kNameOpByte, {lo});
    else if (hi == high)
      ops.add(kNameOpHighByte, {lo});
    else
      ops.add(kNameOpWord, {lo, hi});
  }
  return ops.take();
}

// ===========================================================================
// Renderings
// ===========================================================================
bool oemRendering(const std::u16string& name, std::string* oem) {
  const uint32_t size = (uint32_t)name.size() * 4 + 1;
  std::vector<char> ansi(size), page(size);
  if (!sys::wideToAnsi(name.c_str(), ansi.data(), size)) return false;
  sys::ansiToOem(ansi.data(), page.data(), size);
  // The rendering is only a rendering when it gives the name back.
  std::vector<char> backAnsi(size);
  std::vector<char16_t> back(name.size() + 2);
  sys::oemToAnsi(page.data(), backAnsi.data(), size);
  if (!sys::ansiToWide(backAnsi.data(), back.data(), (uint32_t)back.size())) return false;
  if (name != std::u16string(back.data())) return false;
  *oem = page.data();
  return true;
}

// ===========================================================================
// Name fields
// ===========================================================================
NameField makeNameField(const std::u16string& name) {
  NameField field;
  bool ascii = true;
  for (char16_t c : name) ascii = ascii && c < 0x80;
  if (ascii) {
    field.form = kNamePlain;
    field.bytes.assign(name.begin(), name.end());
    return field;
  }
  std::string oem;
  if (oemRendering(name, &oem) && oem.size() <= kMaxName8Bytes) {
    std::vector<uint8_t> encoded = encodeUnicodeName(oem, name);
    if (oem.size() + 1 + encoded.size() <= kMaxNameField) {
      field.form = kNameCompact;
      field.bytes.assign(oem.begin(), oem.end());
      field.bytes.push_back(0);
      field.bytes.insert(field.bytes.end(), encoded.begin(), encoded.end());
      return field;
    }
  }
  field.form = kNameUtf8;
  std::string utf8 = u16ToUtf8(name);
  field.bytes.assign(utf8.begin(), utf8.end());
  return field;
}

} // namespace zop
