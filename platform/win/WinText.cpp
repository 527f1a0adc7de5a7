// Windows side of the platform seam: code pages, locale-aware comparison and
// single-character upper-casing. Each operation is the Win32 call of the same
// meaning in the ANSI (CP_ACP) and OEM code pages of the system and the
// user's default locale.
#include <windows.h>

#include "platform/Platform.h"

namespace sys {

namespace {
inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

// Length of src cut to what fits in a buffer of `size` bytes with terminator.
DWORD fitLength(const char* src, uint32_t size) {
  DWORD n = 0;
  while (src[n] != 0 && n + 1 < size) n++;
  return n;
}

// NORM_IGNORECASE | SORT_STRINGSORT
const DWORD kCompareFlags = NORM_IGNORECASE | SORT_STRINGSORT;
} // namespace

// ===========================================================================
// Conversions
// ===========================================================================
bool ansiToWide(const char* src, WChar* dst, uint32_t size) {
  return MultiByteToWideChar(CP_ACP, 0, src, -1, W(dst), (int)size) != 0;
}

bool wideToAnsi(const WChar* src, char* dst, uint32_t size) {
  return WideCharToMultiByte(CP_ACP, 0, W(src), -1, dst, (int)size, nullptr, nullptr) != 0;
}

void oemToAnsi(const char* src, char* dst, uint32_t size) {
  if (size == 0) return;
  DWORD n = fitLength(src, size);
  OemToCharBuffA(src, dst, n);
  dst[n] = 0;
}

void ansiToOem(const char* src, char* dst, uint32_t size) {
  if (size == 0) return;
  DWORD n = fitLength(src, size);
  CharToOemBuffA(src, dst, n);
  dst[n] = 0;
}

uint32_t ansiMaxCharSize() {
  CPINFO info;
  if (!GetCPInfo(CP_ACP, &info)) return 1;
  return info.MaxCharSize;
}

bool isAnsiLeadByte(uint8_t b) { return IsDBCSLeadByte(b) != FALSE; }

// ===========================================================================
// Comparison and case
// ===========================================================================
int compareNoCase(const WChar* a, int lenA, const WChar* b, int lenB) {
  int r = CompareStringW(LOCALE_USER_DEFAULT, kCompareFlags, W(a), lenA, W(b), lenB);
  return r == 0 ? -2 : r - 2;
}

int compareNoCase8(const char* a, int lenA, const char* b, int lenB) {
  int r = CompareStringA(LOCALE_USER_DEFAULT, kCompareFlags, a, lenA, b, lenB);
  return r == 0 ? -2 : r - 2;
}

// A pointer argument whose high word is zero makes CharUpper treat it as one
// character and return the upper-cased character in the low word.
WChar upperWide(WChar c) {
  return (WChar)(uintptr_t)CharUpperW(reinterpret_cast<LPWSTR>((uintptr_t)c));
}

char upperAnsi(char c) {
  return (char)(uintptr_t)CharUpperA(reinterpret_cast<LPSTR>((uintptr_t)(uint8_t)c));
}

} // namespace sys
