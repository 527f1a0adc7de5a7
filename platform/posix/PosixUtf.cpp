// UTF-8 <-> UTF-16 in std::string form (see PosixUtf.h).
#include "platform/posix/PosixUtf.h"

#include "platform/Strings.h"
#include "platform/Utf.h"

namespace {

std::string utf8Of(const WChar* s, size_t count) {
  std::string out;
  for (size_t i = 0; i < count;) {
    // A valid surrogate pair takes two units and gives one code point: D83D DE00 is U+1F600, four
    // bytes in UTF-8.
    size_t units;
    uint32_t code = readUtf16Char(s + i, count - i, &units);
    i += units;
    uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), writeUtf8Char(code, bytes));
  }
  return out;
}

} // namespace

std::u16string utf8ToU16(const char* s) {
  std::u16string out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
  while (*p != 0) {
    // The length of the text is not known here, so no real limit is passed; the loop ends at the
    // zero byte.
    Utf8Char c = readUtf8Char(p, SIZE_MAX);
    p += c.length;
    appendUtf16(out, c.status == kUtf8Complete && c.code <= 0x10FFFF ? c.code : 0xFFFD);
  }
  return out;
}

// The caller keeps *pos within the text: past its end, the unsigned subtraction would wrap to a
// huge remaining length.
bool nextCodePoint(const std::string& text, size_t* pos, uint32_t* code) {
  const uint8_t* at = reinterpret_cast<const uint8_t*>(text.data()) + *pos;
  Utf8Char c = readUtf8Char(at, text.size() - *pos);
  if (!isStrictUtf8(c)) return false;
  *pos += c.length;
  *code = c.code;
  return true;
}

void appendUtf16(std::u16string& out, uint32_t code) {
  WChar units[2];
  out.append(units, writeUtf16Char(code, units));
}

bool decodeUtf8Strict(const std::string& text, std::u16string* out, size_t* badOffset) {
  out->clear();
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t code;
    // A failed step leaves pos at the start of the bad sequence, and *out keeps what was decoded
    // before it.
    if (!nextCodePoint(text, &pos, &code)) {
      *badOffset = pos;
      return false;
    }
    appendUtf16(*out, code);
  }
  return true;
}

// *lossy is set but never cleared, so the caller initialises it and one flag can cover several
// texts.
std::u16string decodeUtf8Lossy(const std::string& text, bool* lossy) {
  std::u16string out;
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t code;
    if (!nextCodePoint(text, &pos, &code)) {
      *lossy = true;
      // Only one byte is consumed before strict decoding resumes: E9 41 gives U+00E9, then U+0041.
      // The unsigned cast keeps E9 from being sign-extended.
      code = (unsigned char)text[pos++];
    }
    appendUtf16(out, code);
  }
  return out;
}

std::string u16ToUtf8(const WChar* s) { return utf8Of(s, strLength(s)); }

std::string u16ToUtf8(const std::u16string& s) { return utf8Of(s.data(), s.size()); }

std::string posixPath(const WChar* name) {
  std::string path = u16ToUtf8(name);
  // Working on bytes is enough, since every byte of a multi-byte UTF-8 sequence is 0x80 or above
  // and cannot equal a backslash.
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}
