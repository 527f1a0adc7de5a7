// Conversion of the comment file into the stored comment data.
#include "writer/CommentText.h"

#include "platform/posix/PosixUtf.h"

namespace zop {

bool commentToUtf16le(const std::string& utf8, std::vector<uint8_t>* data, size_t* badOffset) {
  data->clear();
  size_t pos = utf8.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::u16string units;
  uint32_t previous = 0;
  while (pos < utf8.size()) {
    uint32_t code;
    if (!nextCodePoint(utf8, &pos, &code)) {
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
