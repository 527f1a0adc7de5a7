// UTF-8 <-> UTF-16 conversions of the writer.
#include "writer/Utf8.h"

#include <cstdint>

namespace zop {

// The caller keeps *pos below text.size(). Both outputs are written only on success, so after a
// failure *pos still marks the offending byte.
bool nextCodePoint(const std::string& text, size_t* pos, uint32_t* code) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = *pos;
  uint32_t c = s[i];
  // C0 and C1 could only start overlong forms and F5 upwards would exceed U+10FFFF, so they get
  // -1, as do stray continuation bytes 80 to BF.
  int extra = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2
            : c >= 0xF0 && c < 0xF5 ? 3 : -1;
  // A sequence cut off by the end of the text is refused before its missing bytes are read: a
  // two-byte lead at i = n - 1 gives n >= n.
  if (extra < 0 || i + (size_t)extra >= n + (extra == 0 ? 1 : 0)) return false;
  // The mask keeps 5, 4 or 3 payload bits of the lead byte. E2 82 AC starts with 2, then gives
  // 0x82 and finally 0x20AC.
  uint32_t value = extra == 0 ? c : c & (0x3Fu >> extra);
  for (int k = 1; k <= extra; k++) {
    if ((s[i + k] & 0xC0) != 0x80) return false;
    value = value << 6 | (s[i + k] & 0x3F);
  }
  // Overlong two-byte forms need no test here, because leads below C2 were already refused.
  if ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000) ||
      (value >= 0xD800 && value < 0xE000) || value > 0x10FFFF)
    return false;
  *pos = i + 1 + (size_t)extra;
  *code = value;
  return true;
}

void appendUtf16(std::u16string& out, uint32_t code) {
  if (code >= 0x10000) {
    // U+1F600 leaves 0xF600 after the subtraction, which splits into 0x3D and 0x200 and gives D83D
    // DE00.
    out.push_back((char16_t)(0xD800 + ((code - 0x10000) >> 10)));
    out.push_back((char16_t)(0xDC00 + ((code - 0x10000) & 0x3FF)));
  } else {
    out.push_back((char16_t)code);
  }
}

bool decodeUtf8Strict(const std::string& text, std::u16string* out, size_t* badOffset) {
  out->clear();
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t code;
    if (!nextCodePoint(text, &pos, &code)) {
      *badOffset = pos;
      // The text decoded before the bad sequence stays in *out.
      return false;
    }
    appendUtf16(*out, code);
  }
  return true;
}

std::u16string decodeUtf8Lossy(const std::string& text, bool* lossy) {
  std::u16string out;
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t code;
    if (!nextCodePoint(text, &pos, &code)) {
      *lossy = true;
      // Only one byte is consumed, so decoding resumes at the very next one. *lossy is never reset
      // here; the caller must set it to false first.
      code = (unsigned char)text[pos++];
    }
    appendUtf16(out, code);
  }
  return out;
}

std::string toUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // The increment consumes the low surrogate as well, so the loop does not meet it again as an
      // unpaired one.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back((char)c);
    } else if (c < 0x800) {
      out.push_back((char)(0xC0 | (c >> 6)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back((char)(0xE0 | (c >> 12)));
      out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    } else {
      out.push_back((char)(0xF0 | (c >> 18)));
      out.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
      out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

} // namespace zop
