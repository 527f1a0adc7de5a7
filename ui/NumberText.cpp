// Digit grouping of sizes.
#include "ui/NumberText.h"

size_t groupDigits(uint64_t value, WChar separator, WChar* out, size_t size) {
  if (size == 0) return 0;
  // Built backwards: 20 digits and 6 separators at most.
  WChar reversed[32];
  size_t n = 0, digits = 0;
  do {
    if (digits != 0 && digits % 3 == 0 && separator != 0) reversed[n++] = separator;
    reversed[n++] = (WChar)('0' + value % 10);
    value /= 10;
    digits++;
  } while (value != 0);
  size_t length = 0;
  while (n != 0 && length + 1 < size) out[length++] = reversed[--n];
  out[length] = 0;
  return length;
}
