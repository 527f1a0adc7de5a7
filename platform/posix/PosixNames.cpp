// The POSIX side of the name services of the platform seam: full paths (a
// textual join with the current directory) and the strict validity test of
// text in the emulated ANSI code page.
#include <string.h>

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace sys {

namespace {

inline bool isSeparatorUnit(WChar c) { return c == '/' || c == '\\'; }

// Splits `path` at both separators and folds "." and ".." into `parts`; a
// ".." at the root stays at the root.
void foldInto(const std::u16string& path, std::vector<std::u16string>& parts) {
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparatorUnit(path[i])) i++;
    size_t start = i;
    while (i < path.size() && !isSeparatorUnit(path[i])) i++;
    if (i == start) break;
    std::u16string part = path.substr(start, i - start);
    if (part == u".") continue;
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
}

} // namespace

// Both separators count; the result is "/"-separated and absolute. A name
// that begins with a separator starts at the root, any other one at the
// current directory. A trailing separator is kept, as the Windows call keeps
// it. Returns the length written, or the size needed (terminator included)
// when the buffer is too small, or 0 on failure.
uint32_t fullPathName(const WChar* name, WChar* buffer, uint32_t size) {
  if (name == nullptr || name[0] == 0) {
    setLastError(kErrInvalidName);
    return 0;
  }
  std::u16string source(name);
  std::vector<std::u16string> parts;
  if (!isSeparatorUnit(source[0])) {
    std::vector<WChar> current(4096);
    uint32_t length = currentDirectory(current.data(), (uint32_t)current.size());
    if (length == 0 || length >= current.size()) return 0;
    foldInto(std::u16string(current.data(), length), parts);
  }
  foldInto(source, parts);

  std::u16string full;
  for (const std::u16string& part : parts) full += u"/" + part;
  if (full.empty() || isSeparatorUnit(source.back())) full += u"/";

  if (full.size() + 1 > size) {
    if (size > 0) buffer[0] = 0;
    return (uint32_t)full.size() + 1;
  }
  memcpy(buffer, full.data(), full.size() * sizeof(WChar));
  buffer[full.size()] = 0;
  return (uint32_t)full.size();
}

// Text is valid when it decodes without a replacement character (the
// decoder's mark for a byte sequence the page does not know); in a page that
// itself holds U+FFFD (UTF-8) it must also come back unchanged from UTF-16.
bool isValidAnsi(const char* text) {
  size_t length = strlen(text);
  std::vector<WChar> wide(length + 1);
  if (!ansiToWide(text, wide.data(), (uint32_t)wide.size())) return false;
  bool replaced = false;
  for (size_t i = 0; wide[i] != 0; i++)
    if (wide[i] == 0xFFFD) replaced = true;
  if (!replaced) return true;
  std::vector<char> back(4 * length + 4);
  if (!wideToAnsi(wide.data(), back.data(), (uint32_t)back.size())) return false;
  return strcmp(back.data(), text) == 0;
}

} // namespace sys
