// Conversion of the comment file into the stored comment data.
#include "writer/CommentText.h"

#include "platform/posix/PosixUtf.h"

namespace zop {

namespace {

// One code point of UTF-16 text (`bigEndian` or little-endian) at *pos,
// advancing *pos; false at an unpaired surrogate or a lone last byte.
bool nextUtf16CodePoint(const std::string& text, bool bigEndian, size_t* pos, uint32_t* code) {
  auto unit = [&](size_t at) -> uint32_t {
    uint32_t a = (uint8_t)text[at], b = (uint8_t)text[at + 1];
    return bigEndian ? a << 8 | b : b << 8 | a;
  };
  if (*pos + 2 > text.size()) return false;
  uint32_t first = unit(*pos);
  if (first >= 0xDC00 && first <= 0xDFFF) return false;
  if (first >= 0xD800 && first <= 0xDBFF) {
    if (*pos + 4 > text.size()) return false;
    uint32_t second = unit(*pos + 2);
    if (second < 0xDC00 || second > 0xDFFF) return false;
    *code = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    *pos += 4;
    return true;
  }
  *code = first;
  *pos += 2;
  return true;
}

} // namespace

bool commentToUtf16le(const std::string& text, std::vector<uint8_t>* data, size_t* badOffset) {
  data->clear();
  bool utf16 = text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0;
  bool bigEndian = text.compare(0, 2, "\xFE\xFF") == 0;
  size_t pos = utf16 ? 2 : text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::u16string units;
  uint32_t previous = 0;
  while (pos < text.size()) {
    uint32_t code;
    if (utf16 ? !nextUtf16CodePoint(text, bigEndian, &pos, &code) : !nextCodePoint(text, &pos, &code)) {
      *badOffset = pos;
      return false;
    }
    if (code == '\n' && previous != '\r') units.push_back(u'\r');
    appendUtf16(units, code);
    previous = code;
  }
  for (char16_t u : units) {
    data->push_back((uint8_t)u);
    data->push_back((uint8_t)(u >> 8));
  }
  return true;
}

} // namespace zop
