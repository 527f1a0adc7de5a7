// Code pages, case-insensitive comparison and upper-casing for the POSIX side
// of the platform seam.
//
// Linux has no "ANSI" or "OEM" code page, so the pair is chosen by the
// environment variable OSTREL_CODEPAGES, read again whenever it changes:
//
//   OSTREL_CODEPAGES="ANSI,OEM"   Windows code page numbers, e.g. "1252,437"
//                                 (the default: a Western European system),
//                                 "936,936" (Simplified Chinese), "932,932"
//                                 (Japanese), "1251,866" (Cyrillic)
//   OSTREL_CODEPAGES="N"          the same page N for both
//
// A number N is converted through iconv under the name "CPN" (with the usual
// aliases as fallbacks: GBK, UHC, BIG5, SJIS, IBM437, IBM850, ...); a number
// iconv does not know falls back to the default of its half. The lead-byte
// table is derived from iconv: a byte that is incomplete on its own (EINVAL)
// is a lead byte, and a page with lead bytes has a maximum character size of
// 2. Bytes a page cannot decode become U+FFFD (U+00xx in a single-byte page,
// as the Windows tables map their unassigned bytes); characters a page cannot
// hold become '?', the default character of every Windows page.
//
// Comparison and upper-casing follow the C.UTF-8 locale: UTF-16 units are
// upper-cased one by one with towupper and compared as unsigned numbers.
#include "platform/Platform.h"

#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <string>
#include <vector>

namespace {

// ===========================================================================
// Code page configuration
// ===========================================================================
const char* const kUtf16 = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);
enum { kDefaultAnsi = 1252, kDefaultOem = 437, kUtf8Page = 65001 };

std::vector<std::string> iconvNames(int page) {
  std::vector<std::string> names;
  if (page == kUtf8Page) return {"UTF-8"};
  names.push_back("CP" + std::to_string(page));
  switch (page) {
  case 936: names.push_back("GBK"); break;
  case 949: names.push_back("UHC"); break;
  case 950: names.push_back("BIG5"); break;
  case 932: names.push_back("WINDOWS-31J"); names.push_back("SJIS"); break;
  case 437: names.push_back("IBM437"); break;
  case 850: names.push_back("IBM850"); break;
  case 866: names.push_back("IBM866"); break;
  case 28591: names.push_back("ISO-8859-1"); break;
  case 20127: names.push_back("ASCII"); break;
  default: break;
  }
  return names;
}

// One code page: decoder and encoder against UTF-16 in host order, and the
// lead bytes of its double-byte characters.
struct Page {
  int number = 0;            // Windows code page number; 0 while closed
  iconv_t decode = kNoIconv; // page -> UTF-16
  iconv_t encode = kNoIconv; // UTF-16 -> page
  bool leadByte[256] = {};   // bytes that are incomplete on their own
  bool singleByte = true;    // every byte is one character (no lead bytes)

  bool open(int page) {
    close();
    for (const std::string& name : iconvNames(page)) {
      decode = iconv_open(kUtf16, name.c_str());
      if (decode == kNoIconv) continue;
      encode = iconv_open(name.c_str(), kUtf16);
      if (encode != kNoIconv) {
        number = page;
        deriveLeadBytes();
        return true;
      }
      iconv_close(decode);
      decode = kNoIconv;
    }
    return false;
  }
  void close() {
    if (decode != kNoIconv) iconv_close(decode);
    if (encode != kNoIconv) iconv_close(encode);
    decode = encode = kNoIconv;
    number = 0;
  }
  uint32_t maxCharSize() const { return number == kUtf8Page ? 4 : singleByte ? 1 : 2; }

private:
  void deriveLeadBytes() {
    singleByte = number != kUtf8Page;
    for (int b = 0; b < 256; b++) {
      leadByte[b] = false;
      if (number == kUtf8Page) continue; // Windows knows no UTF-8 lead bytes
      iconv(decode, nullptr, nullptr, nullptr, nullptr);
      char in[1] = {(char)b};
      char out[16];
      char* inPtr = in;
      char* outPtr = out;
      size_t inLeft = 1, outLeft = sizeof out;
      if (iconv(decode, &inPtr, &inLeft, &outPtr, &outLeft) == (size_t)-1 && errno == EINVAL) {
        leadByte[b] = true;
        singleByte = false;
      }
    }
  }
};

struct CodePages {
  bool configured = false; // ansi and oem match `source`
  std::string source;      // the OSTREL_CODEPAGES value they were built from
  Page ansi, oem;
};

CodePages& codePages() {
  static CodePages pages;
  const char* env = getenv("OSTREL_CODEPAGES");
  std::string source = env != nullptr ? env : "";
  if (pages.configured && pages.source == source) return pages;

  int ansi = kDefaultAnsi, oem = kDefaultOem;
  if (!source.empty()) {
    char* end = nullptr;
    long first = strtol(source.c_str(), &end, 10);
    long second = first;
    if (*end == ',') second = strtol(end + 1, &end, 10);
    if (first > 0) ansi = (int)first;
    if (second > 0) oem = (int)second;
  }
  if (!pages.ansi.open(ansi)) pages.ansi.open(kDefaultAnsi);
  if (!pages.oem.open(oem)) pages.oem.open(kDefaultOem);
  pages.source = source;
  pages.configured = true;
  return pages;
}

// ===========================================================================
// Conversion through iconv
// ===========================================================================
// Decodes `length` bytes; a byte that does not decode becomes U+FFFD (U+00xx
// in a single-byte page) and is skipped.
std::u16string decodeWith(const Page& page, const char* src, size_t length) {
  std::u16string out;
  iconv(page.decode, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(src);
  size_t inLeft = length;
  char16_t buffer[256];
  while (inLeft != 0) {
    char* outPtr = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof buffer;
    size_t r = iconv(page.decode, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, (size_t)(reinterpret_cast<char16_t*>(outPtr) - buffer));
    if (r == (size_t)-1 && errno != E2BIG) {
      out.push_back(page.singleByte ? (char16_t)(uint8_t)*in : (char16_t)0xFFFD);
      in++;
      inLeft--;
      iconv(page.decode, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

// Encodes `length` UTF-16 units; a character the page cannot hold (and an
// unpaired surrogate) becomes '?'.
std::string encodeWith(const Page& page, const WChar* src, size_t length) {
  std::string out;
  iconv(page.encode, nullptr, nullptr, nullptr, nullptr);
  char* in = reinterpret_cast<char*>(const_cast<WChar*>(src));
  size_t inLeft = length * sizeof(WChar);
  char buffer[512];
  while (inLeft != 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(page.encode, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, (size_t)(outPtr - buffer));
    if (r == (size_t)-1 && errno != E2BIG) {
      out.push_back('?');
      in += sizeof(WChar);
      inLeft -= sizeof(WChar);
      iconv(page.encode, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Flush any shift state the encoder still holds.
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(page.encode, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, (size_t)(outPtr - buffer));
  return out;
}

size_t wideLength(const WChar* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// Copies `text` and its terminator into dst of `size` units. When it does not
// fit, as much as fits is stored (terminated) and the result is false.
template <class C, class S>
bool store(const S& text, C* dst, uint32_t size) {
  if (size == 0) return false;
  bool fits = text.size() + 1 <= size;
  size_t n = fits ? text.size() : size - 1;
  for (size_t i = 0; i < n; i++) dst[i] = text[i];
  dst[n] = 0;
  return fits;
}

// OEM <-> ANSI: bytes are copied when both halves name the same page.
void recode(const Page& from, const Page& to, const char* src, char* dst, uint32_t size) {
  std::string text;
  if (from.number == to.number) {
    text = src;
  } else {
    std::u16string wide = decodeWith(from, src, strlen(src));
    text = encodeWith(to, wide.data(), wide.size());
  }
  store(text, dst, size);
}

// ===========================================================================
// Case
// ===========================================================================
locale_t caseLocale() {
  static locale_t locale = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      locale_t l = newlocale(LC_CTYPE_MASK, name, (locale_t)0);
      if (l != (locale_t)0) return l;
    }
    return duplocale(LC_GLOBAL_LOCALE);
  }();
  return locale;
}

char16_t upperUnit(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? (char16_t)(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wint_t upper = towupper_l((wint_t)c, caseLocale());
  return upper <= 0xFFFF ? (char16_t)upper : c;
}

int compareUpper(const char16_t* a, size_t lenA, const char16_t* b, size_t lenB) {
  size_t n = lenA < lenB ? lenA : lenB;
  for (size_t i = 0; i < n; i++) {
    char16_t x = upperUnit(a[i]), y = upperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return lenA == lenB ? 0 : lenA < lenB ? -1 : 1;
}

} // namespace

namespace sys {

// ===========================================================================
// Conversions
// ===========================================================================
bool ansiToWide(const char* src, WChar* dst, uint32_t size) {
  CodePages& pages = codePages();
  std::u16string wide = decodeWith(pages.ansi, src, strlen(src));
  return store(wide, dst, size);
}

bool wideToAnsi(const WChar* src, char* dst, uint32_t size) {
  CodePages& pages = codePages();
  return store(encodeWith(pages.ansi, src, wideLength(src)), dst, size);
}

void oemToAnsi(const char* src, char* dst, uint32_t size) {
  CodePages& pages = codePages();
  recode(pages.oem, pages.ansi, src, dst, size);
}

void ansiToOem(const char* src, char* dst, uint32_t size) {
  CodePages& pages = codePages();
  recode(pages.ansi, pages.oem, src, dst, size);
}

uint32_t ansiMaxCharSize() { return codePages().ansi.maxCharSize(); }

bool isAnsiLeadByte(uint8_t b) { return codePages().ansi.leadByte[b]; }

// ===========================================================================
// Comparison and case
// ===========================================================================
int compareNoCase(const WChar* a, int lenA, const WChar* b, int lenB) {
  if (a == nullptr || b == nullptr || lenA < -1 || lenB < -1) return -2;
  size_t la = lenA == -1 ? wideLength(a) : (size_t)lenA;
  size_t lb = lenB == -1 ? wideLength(b) : (size_t)lenB;
  return compareUpper(a, la, b, lb);
}

int compareNoCase8(const char* a, int lenA, const char* b, int lenB) {
  if (a == nullptr || b == nullptr || lenA < -1 || lenB < -1) return -2;
  CodePages& pages = codePages();
  std::u16string wa =
      decodeWith(pages.ansi, a, lenA == -1 ? strlen(a) : (size_t)lenA);
  std::u16string wb =
      decodeWith(pages.ansi, b, lenB == -1 ? strlen(b) : (size_t)lenB);
  return compareUpper(wa.data(), wa.size(), wb.data(), wb.size());
}

WChar upperWide(WChar c) { return upperUnit(c); }

char upperAnsi(char c) {
  uint8_t b = (uint8_t)c;
  if (b < 0x80) return (b >= 'a' && b <= 'z') ? (char)(b - 32) : c;
  CodePages& pages = codePages();
  if (pages.ansi.leadByte[b]) return c;
  std::u16string wide = decodeWith(pages.ansi, &c, 1);
  if (wide.size() != 1 || wide[0] == 0xFFFD) return c;
  WChar upper = upperUnit(wide[0]);
  std::string back = encodeWith(pages.ansi, &upper, 1);
  return back.size() == 1 && back[0] != '?' ? back[0] : c;
}

} // namespace sys
