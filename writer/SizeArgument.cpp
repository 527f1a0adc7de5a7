// Parsing of size arguments.
#include "writer/SizeArgument.h"

namespace zop {

// Reads leading digits, scales them by an optional one-letter suffix, and sets *bytes only on
// success.
bool parseSize(const std::string& text, uint64_t* bytes) {
  size_t i = 0;
  uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Refuses while value * 10 + 9 could still wrap.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + (uint64_t)(text[i++] - '0');
  }
  if (i == 0) return false;
  uint64_t unit = 1;
  if (i < text.size()) {
    switch (text[i++]) {
      case 'k': case 'K': unit = 1ull << 10; break;
      case 'm': case 'M': unit = 1ull << 20; break;
      case 'g': case 'G': unit = 1ull << 30; break;
      default: return false;
    }
  }
  // The extra / 2 keeps the result within int64_t as well.
  if (i != text.size() || value == 0 || value > UINT64_MAX / unit / 2) return false;
  *bytes = value * unit;
  return true;
}

} // namespace zop
