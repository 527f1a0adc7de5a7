// The Windows side of the name services of the platform seam: full paths and
// the strict validity test of ANSI text.
#include <windows.h>

#include "platform/Platform.h"

namespace sys {

uint32_t fullPathName(const WChar* name, WChar* buffer, uint32_t size) {
  LPWSTR filePart = nullptr; // required by the call, not used
  return GetFullPathNameW(reinterpret_cast<LPCWSTR>(name), size, reinterpret_cast<LPWSTR>(buffer),
                          &filePart);
}

bool isValidAnsi(const char* text) {
  // Only the length is asked for: nothing is written.
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0) != 0) return true;
  return GetLastError() != ERROR_NO_UNICODE_TRANSLATION;
}

} // namespace sys
