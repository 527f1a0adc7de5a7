// Strings and character sets: primitives for 8-bit and UTF-16 texts, bounded
// copies, code-page and UTF conversions, comparisons without regard to case,
// decimal numbers, the printf-style formatter with the directives of the
// Windows formatter, command-line tokens, the lead-byte table of the ANSI
// code page, the list of name pairs and the periodic user-break check.
//
// Everything here is plain loops over the platform seam: the module that links
// this file carries no C runtime.
#include "platform/Strings.h"

#include "platform/ErrorState.h"
#include "platform/Host.h"
#include "platform/Platform.h"
#include "platform/Utf.h"

// ===========================================================================
// Primitives
// ===========================================================================
namespace {

template <class C>
size_t lengthOf(const C* s) {
  const C* p = s;
  while (*p != 0) p++;
  return (size_t)(p - s);
}

template <class C>
void copyLimited(C* dst, const C* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
}

template <class C>
void appendLimited(C* dst, const C* src, size_t n) {
  dst += lengthOf(dst);
  size_t i = 0;
  for (; i < n && src[i] != 0; i++) dst[i] = src[i];
  dst[i] = 0;
}

template <class C>
const C* findFirst(const C* s, C c) {
  for (;; s++) {
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

template <class C>
const C* findLast(const C* s, C c) {
  const C* found = nullptr;
  for (;; s++) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}

template <class C>
int equalN(const C* a, const C* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) break;
  }
  return 0;
}

template <class C>
void boundedCopy(C* dst, const C* src, size_t size) {
  if (size == 0) return;
  copyLimited(dst, src, size - 1);
  dst[size - 1] = 0;
}

template <class C>
void boundedAppend(C* dst, const C* src, size_t size) {
  size_t length = lengthOf(dst);
  if (length + 1 < size) appendLimited(dst, src, size - length - 1);
}

template <class C>
uint32_t parseDigits(const C* s) {
  uint32_t value = 0;
  for (; isDigit((uint32_t)*s); s++) value = value * 10 + (uint32_t)(*s - '0');
  return value;
}

} // namespace

size_t strLength(const char* s) { return lengthOf(s); }
size_t strLength(const WChar* s) { return lengthOf(s); }

void strCopy(char* dst, const char* src) {
  while ((*dst++ = *src++) != 0) {
  }
}
void strCopy(WChar* dst, const WChar* src) {
  while ((*dst++ = *src++) != 0) {
  }
}
void strAppend(char* dst, const char* src) { strCopy(dst + lengthOf(dst), src); }
void strAppend(WChar* dst, const WChar* src) { strCopy(dst + lengthOf(dst), src); }

void strCopyLimited(char* dst, const char* src, size_t n) { copyLimited(dst, src, n); }
void strCopyLimited(WChar* dst, const WChar* src, size_t n) { copyLimited(dst, src, n); }
void strAppendLimited(char* dst, const char* src, size_t n) { appendLimited(dst, src, n); }
void strAppendLimited(WChar* dst, const WChar* src, size_t n) { appendLimited(dst, src, n); }

const char* strFind(const char* s, char c) { return findFirst(s, c); }
const WChar* strFind(const WChar* s, WChar c) { return findFirst(s, c); }
const char* strFindLast(const char* s, char c) { return findLast(s, c); }
const WChar* strFindLast(const WChar* s, WChar c) { return findLast(s, c); }

const WChar* strFindAny(const WChar* s, const WChar* set) {
  for (; *s != 0; s++)
    for (const WChar* m = set; *m != 0; m++)
      if (*s == *m) return s;
  return nullptr;
}

int strEqual(const char* a, const char* b) {
  for (;; a++, b++) {
    if (*a != *b) return -1;
    if (*a == 0) return 0;
  }
}
int strEqualN(const char* a, const char* b, size_t n) { return equalN(a, b, n); }
int strEqualN(const WChar* a, const WChar* b, size_t n) { return equalN(a, b, n); }

int strCompare(const WChar* a, const WChar* b) {
  for (;; a++, b++) {
    if (*a != *b) return (uint16_t)*a < (uint16_t)*b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

void copyBounded(char* dst, const char* src, size_t size) { boundedCopy(dst, src, size); }
void copyBounded(WChar* dst, const WChar* src, size_t size) { boundedCopy(dst, src, size); }
void appendBounded(char* dst, const char* src, size_t size) { boundedAppend(dst, src, size); }
void appendBounded(WChar* dst, const WChar* src, size_t size) { boundedAppend(dst, src, size); }

// ===========================================================================
// Conversions
// ===========================================================================
namespace {

// The seam takes 32-bit sizes.
uint32_t clampSize(size_t size) { return size > 0x7FFFFFFFu ? 0x7FFFFFFFu : (uint32_t)size; }

// The display ring: four name buffers used in turn by transientWide.
// transientCounter is the index (0..3) of the buffer handed out last.
WChar transientRing[4][kNameSize];
uint32_t transientCounter;

// The shared buffer of oemToAnsiTransient; valid until its next call.
char oemBuffer[kNameSize];

} // namespace

bool wideToAnsi(const WChar* src, char* dst, size_t size) {
  if (size == 0) return false;
  dst[0] = 0;
  return sys::wideToAnsi(src, dst, clampSize(size));
}

bool ansiToWide(const char* src, WChar* dst, size_t size) {
  if (size == 0) return false;
  dst[0] = 0;
  return sys::ansiToWide(src, dst, clampSize(size));
}

bool decodeUtf8(const char* src, WChar* dst, size_t size) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
  bool valid = true;
  size_t written = 0;
  if (dst != nullptr && size == 0) return true; // no room even for the terminator
  while (*p != 0) {
    Utf8Char c = readUtf8Char(p, SIZE_MAX);
    p += c.length;
    if (c.status == kUtf8Broken) break; // the terminator included
    if (c.status == kUtf8BadLead || c.code > 0x10FFFF) {
      valid = false; // a stray continuation byte, 0xF8..0xFF or too large: skipped
      continue;
    }
    WChar units[2];
    size_t n = writeUtf16Char(c.code, units);
    if (dst != nullptr) {
      if (written + n > size - 1) break;
      for (size_t i = 0; i < n; i++) dst[written + i] = units[i];
    }
    written += n;
  }
  if (dst != nullptr) dst[written] = 0;
  return valid;
}

size_t encodeUtf8(const WChar* src, char* dst, size_t size) {
  if (size == 0) return 0;
  size_t written = 0;
  while (*src != 0) {
    size_t units;
    uint32_t code = readUtf16Char(src, SIZE_MAX, &units);
    src += units;
    uint8_t bytes[4];
    size_t n = writeUtf8Char(code, bytes);
    if (written + n > size - 1) break; // never split a sequence
    for (size_t i = 0; i < n; i++) dst[written++] = (char)bytes[i];
  }
  dst[written] = 0;
  return written;
}

void readWideLe(const uint8_t* src, WChar* dst, size_t count) {
  for (size_t i = 0; i < count; i++) {
    WChar unit = (WChar)(src[2 * i] | src[2 * i + 1] << 8);
    dst[i] = unit;
    if (unit == 0) break;
  }
}

const WChar* transientWide(const char* s) {
  transientCounter = (transientCounter + 1) & 3;
  WChar* buffer = transientRing[transientCounter];
  buffer[0] = 0;
  if (s != nullptr) ansiToWide(s, buffer, kNameSize);
  buffer[kNameSize - 1] = 0;
  return buffer;
}

const WChar* preferWide(const char* name8, const WChar* name16) {
  if (name16 != nullptr && name16[0] != 0) return name16;
  return transientWide(name8);
}

const char* oemToAnsiTransient(const char* oem) {
  sys::oemToAnsi(oem, oemBuffer, kNameSize);
  oemBuffer[kNameSize - 1] = 0;
  return oemBuffer;
}

char upperOemChar(char c) {
  if (c == 'i') return 'I';
  char ansi[2] = {c, 0};
  sys::oemToAnsi(ansi, ansi, 2);
  ansi[0] = sys::upperAnsi(ansi[0]);
  char oem[2] = {0, 0};
  sys::ansiToOem(ansi, oem, 2);
  return oem[0];
}

// ===========================================================================
// Case and comparison
// ===========================================================================
namespace {

template <class C>
int prefixLength(const C* s, size_t n) {
  size_t length = 0;
  while (length < n && s[length] != 0) length++;
  return (int)(length > 0x7FFFFFFFu ? 0x7FFFFFFFu : length);
}

} // namespace

int compareNoCase(const char* a, const char* b) { return sys::compareNoCase8(a, -1, b, -1); }
int compareNoCase(const WChar* a, const WChar* b) { return sys::compareNoCase(a, -1, b, -1); }

int compareNoCasePrefix(const char* a, const char* b, size_t n) {
  return sys::compareNoCase8(a, prefixLength(a, n), b, prefixLength(b, n));
}

int compareNoCasePrefix(const WChar* a, const WChar* b, size_t n) {
  return sys::compareNoCase(a, prefixLength(a, n), b, prefixLength(b, n));
}

// 'i' is fixed so that no locale (Turkish) turns it into a dotted capital.
WChar upperChar(WChar c) { return c == 'i' ? (WChar)'I' : sys::upperWide(c); }

char upperAnsiChar(char c) { return sys::upperAnsi(c); }

// ===========================================================================
// Numbers
// ===========================================================================
uint32_t parseDecimal(const char* s) { return parseDigits(s); }
uint32_t parseDecimal(const WChar* s) { return parseDigits(s); }

void formatDecimal(uint64_t value, WChar* dst) {
  WChar digits[20];
  size_t n = 0;
  do {
    digits[n++] = (WChar)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n != 0) *dst++ = digits[--n];
  *dst = 0;
}

// ===========================================================================
// Formatter
// ===========================================================================
// The directives of the Windows formatter:
//   %[-][#][0][width][.precision][l|h|w|I64|I32|I]type
// type s/S (text), c/C (character), d/i (signed), u (unsigned), x/X (hex), p
// (pointer as upper-case hex). Lower-case s and c take the destination's own
// form, upper-case S and C the other one; h forces 8-bit and l or w UTF-16.
// Numbers are 32-bit (l and h change nothing there); I64 makes them 64-bit.
// For texts the precision limits the units taken, for numbers it is the least
// number of digits; a precision of 0 counts as none. '#' puts 0x or 0X before hex. A
// null text prints as "(null)". "%%" gives '%', and any other character after
// '%' is printed as it is. The output is cut at the destination's size and
// always terminated; unlike the system formatter, which stops at 1024 units,
// a larger destination receives the whole result (the relaunch parameters
// need up to 4876 units).
namespace {

template <class C>
struct FormatSink {
  C* dst;
  size_t size;   // units of dst, terminator included; 0 = nothing is written
  size_t length; // units written so far; length < size whenever size > 0

  void put(C c) {
    if (length + 1 < size) dst[length++] = c;
  }
  // Writes at most the room left: a width from a translated text may ask
  // for billions of units, which would otherwise cost that many steps.
  void pad(size_t count, C c) {
    size_t room = size > length + 1 ? size - length - 1 : 0;
    if (count > room) count = room;
    while (count-- != 0) dst[length++] = c;
  }
};

enum : uint32_t {
  kFmtLeft = 1,
  kFmtPrefixHex = 2,
  kFmtZeroPad = 4,
  kFmtNarrow = 8,  // h
  kFmtWide = 16,   // l or w
  kFmtInt64 = 32,  // I64
  kFmtUpper = 64,  // X, p
  kFmtIntPtr = 128 // I, p
};

// Conversion chunks for texts of the other form.
enum : size_t { kChunkUnits = 120, kChunkBytes = 512 };

// Text output, own form and other form: `limit` is the number of output
// units still allowed by the precision (decremented as units are produced).
// The count of units produced is returned so that padding can follow.
size_t emitNarrow(FormatSink<char>& sink, const char* s, size_t limit, bool store) {
  size_t n = 0;
  for (; s[n] != 0 && n < limit; n++)
    if (store) sink.put(s[n]);
  return n;
}

size_t emitWide(FormatSink<WChar>& sink, const WChar* s, size_t limit, bool store) {
  size_t n = 0;
  for (; s[n] != 0 && n < limit; n++)
    if (store) sink.put(s[n]);
  return n;
}

// 8-bit (ANSI) text into UTF-16 output, converted in chunks that never split
// a double-byte character.
size_t emitNarrow(FormatSink<WChar>& sink, const char* s, size_t limit, bool store) {
  size_t produced = 0;
  while (*s != 0 && produced < limit) {
    char chunk[kChunkUnits + 2];
    size_t n = 0;
    while (*s != 0 && n < kChunkUnits) {
      const char* next = codePageInfo.nextChar(s);
      while (s < next) chunk[n++] = *s++;
    }
    chunk[n] = 0;
    WChar wide[kChunkUnits + 2];
    wide[0] = 0;
    sys::ansiToWide(chunk, wide, kChunkUnits + 2);
    for (size_t i = 0; wide[i] != 0 && produced < limit; i++, produced++)
      if (store) sink.put(wide[i]);
  }
  return produced;
}

// UTF-16 text into 8-bit (ANSI) output, converted in chunks that never split
// a surrogate pair.
size_t emitWide(FormatSink<char>& sink, const WChar* s, size_t limit, bool store) {
  size_t produced = 0;
  while (*s != 0 && produced < limit) {
    WChar chunk[kChunkUnits + 2];
    size_t n = 0;
    while (*s != 0 && n < kChunkUnits) {
      chunk[n++] = *s;
      if (*s >= 0xD800 && *s <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) chunk[n++] = *++s;
      s++;
    }
    chunk[n] = 0;
    char narrow[kChunkBytes];
    narrow[0] = 0;
    sys::wideToAnsi(chunk, narrow, kChunkBytes);
    for (size_t i = 0; narrow[i] != 0 && produced < limit; i++, produced++)
      if (store) sink.put(narrow[i]);
  }
  return produced;
}

template <class C>
void emitPadded(FormatSink<C>& sink, const void* text, bool wide, uint32_t flags, size_t width,
                size_t limit) {
  static const char kNull[] = "(null)";
  static const WChar kNullWide[] = u"(null)";
  if (text == nullptr) {
    text = wide ? static_cast<const void*>(kNullWide) : static_cast<const void*>(kNull);
  }
  // Measure first (conversion output may differ in length), then write.
  size_t length = wide ? emitWide(sink, static_cast<const WChar*>(text), limit, false)
                       : emitNarrow(sink, static_cast<const char*>(text), limit, false);
  size_t padding = width > length ? width - length : 0;
  if (!(flags & kFmtLeft)) sink.pad(padding, (C)' ');
  if (wide)
    emitWide(sink, static_cast<const WChar*>(text), limit, true);
  else
    emitNarrow(sink, static_cast<const char*>(text), limit, true);
  if (flags & kFmtLeft) sink.pad(padding, (C)' ');
}

template <class C>
void emitNumber(FormatSink<C>& sink, uint64_t magnitude, bool negative, bool hex, uint32_t flags,
                size_t width, size_t precision) {
  char digits[24];
  size_t n = 0;
  const char* hexDigits = (flags & kFmtUpper) ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    if (hex) {
      digits[n++] = hexDigits[magnitude & 15];
      magnitude >>= 4;
    } else {
      digits[n++] = (char)('0' + magnitude % 10);
      magnitude /= 10;
    }
  } while (magnitude != 0);

  size_t zeros = precision > n ? precision - n : 0;
  size_t prefix = negative ? 1 : (hex && (flags & kFmtPrefixHex)) ? 2 : 0;
  size_t length = prefix + zeros + n;
  size_t padding = width > length ? width - length : 0;
  bool zeroPad = (flags & kFmtZeroPad) && !(flags & kFmtLeft);

  if (!zeroPad && !(flags & kFmtLeft)) sink.pad(padding, (C)' ');
  if (negative) {
    sink.put((C)'-');
  } else if (prefix == 2) {
    sink.put((C)'0');
    sink.put((C)((flags & kFmtUpper) ? 'X' : 'x'));
  }
  if (zeroPad) sink.pad(padding, (C)'0');
  sink.pad(zeros, (C)'0');
  while (n != 0) sink.put((C)digits[--n]);
  if (flags & kFmtLeft) sink.pad(padding, (C)' ');
}

// One directive: what follows a '%' up to and including its type character.
template <class C>
struct Directive {
  uint32_t flags;   // kFmt*
  size_t width;     // 0 = none
  size_t precision; // 0 = none
  C type;           // the type character ('%' for "%%")
};

// Reads the directive after a '%' at `format`. Returns the position after
// it, or null when the format ends inside it (the output then ends there).
template <class C>
const C* readDirective(const C* format, Directive<C>* d) {
  uint32_t flags = 0;
  size_t width = 0, precision = 0;
  if (*format == '-') flags |= kFmtLeft, format++;
  if (*format == '#') flags |= kFmtPrefixHex, format++;
  if (*format == '0') flags |= kFmtZeroPad, format++;
  while (isDigit((uint32_t)*format)) width = width * 10 + (size_t)(*format++ - '0');
  if (*format == '.') {
    format++;
    while (isDigit((uint32_t)*format)) precision = precision * 10 + (size_t)(*format++ - '0');
  }
  if (*format == 'l' || *format == 'w') {
    flags |= kFmtWide, format++;
  } else if (*format == 'h') {
    flags |= kFmtNarrow, format++;
  } else if (*format == 'I') {
    if (format[1] == '6' && format[2] == '4') {
      flags |= kFmtInt64, format += 3;
    } else if (format[1] == '3' && format[2] == '2') {
      format += 3;
    } else {
      flags |= kFmtIntPtr, format++;
    }
  }
  if ((flags & kFmtIntPtr) && sizeof(void*) == 8) flags |= kFmtInt64;
  if (*format == 0) return nullptr;
  d->flags = flags;
  d->width = width;
  d->precision = precision;
  d->type = *format;
  return format + 1;
}

// Whether a text directive takes a UTF-16 text: lower case takes the
// destination's form, upper case the other one; h and l (w) force a form.
template <class C>
bool takesWideText(const Directive<C>& d) {
  const bool ownWide = sizeof(C) == sizeof(WChar);
  if (d.flags & kFmtNarrow) return false;
  if (d.flags & kFmtWide) return true;
  return ((d.type == 's' || d.type == 'c') == ownWide);
}

// The argument a directive reads, as one letter: 'T' a UTF-16 text, 't' an
// 8-bit text, 'C' and 'c' a character of either form (an int), 'n' a 32-bit
// and 'N' a 64-bit number; 0 for a directive that reads none ("%%" and
// unknown types).
template <class C>
char argumentOf(const Directive<C>& d) {
  switch (d.type) {
  case 's': case 'S': return takesWideText(d) ? 'T' : 't';
  case 'c': case 'C': return takesWideText(d) ? 'C' : 'c';
  case 'd': case 'i': case 'u': case 'x': case 'X':
    return (d.flags & kFmtInt64) ? 'N' : 'n';
  case 'p': return sizeof(void*) == 8 ? 'N' : 'n';
  default: return 0;
  }
}

// The next argument a format reads from *format on, or 0 at its end.
template <class C>
char nextFormatArgument(const C** format) {
  const C* p = *format;
  char argument = 0;
  while (argument == 0 && *p != 0) {
    if (*p++ != '%') continue;
    if (*p == 0) break;
    Directive<C> d;
    p = readDirective(p, &d);
    if (p == nullptr) break;
    argument = argumentOf(d);
  }
  *format = p != nullptr ? p : *format + strLength(*format);
  return argument;
}

template <class C>
size_t formatCore(C* dst, size_t size, const C* format, va_list args) {
  FormatSink<C> sink = {dst, size, 0};
  while (*format != 0) {
    if (*format != '%') {
      sink.put(*format++);
      continue;
    }
    format++;
    if (*format == 0) break;

    Directive<C> d;
    format = readDirective(format, &d);
    if (format == nullptr) break;
    uint32_t flags = d.flags;
    size_t width = d.width, precision = d.precision;
    C type = d.type;
    switch (type) {
    case 's':
    case 'S': {
      bool wide = takesWideText(d);
      const void* text = va_arg(args, const void*);
      // A precision of 0 counts as none, as in the system formatter.
      emitPadded(sink, text, wide, flags, width, precision != 0 ? precision : (size_t)-1);
      break;
    }
    case 'c':
    case 'C': {
      bool wide = takesWideText(d);
      int value = va_arg(args, int);
      if (wide) {
        WChar text[2] = {(WChar)value, 0};
        emitPadded(sink, text, true, flags, width, (size_t)-1);
      } else {
        char text[2] = {(char)value, 0};
        emitPadded(sink, text, false, flags, width, (size_t)-1);
      }
      break;
    }
    case 'd':
    case 'i': {
      int64_t value;
      if (flags & kFmtInt64)
        value = va_arg(args, int64_t);
      else
        value = va_arg(args, int32_t);
      uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
      emitNumber(sink, magnitude, value < 0, false, flags, width, precision);
      break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'p': {
      if (type == 'p') {
        width = 2 * sizeof(void*);
        flags |= kFmtZeroPad | kFmtUpper | (sizeof(void*) == 8 ? (uint32_t)kFmtInt64 : 0u);
      }
      if (type == 'X') flags |= kFmtUpper;
      uint64_t value;
      if (flags & kFmtInt64)
        value = va_arg(args, uint64_t);
      else
        value = va_arg(args, uint32_t);
      emitNumber(sink, value, false, type != 'u', flags, width, precision);
      break;
    }
    default: // "%%" and unknown directives: the character itself
      sink.put(type);
      break;
    }
  }
  if (size != 0) dst[sink.length] = 0;
  return sink.length;
}

} // namespace

size_t formatTextV(WChar* dst, size_t size, const WChar* format, va_list args) {
  return formatCore(dst, size, format, args);
}

size_t formatTextV(char* dst, size_t size, const char* format, va_list args) {
  return formatCore(dst, size, format, args);
}

bool sameFormatArguments(const WChar* a, const WChar* b) {
  for (;;) {
    char argumentA = nextFormatArgument(&a);
    char argumentB = nextFormatArgument(&b);
    if (argumentA != argumentB) return false;
    if (argumentA == 0) return true;
  }
}

size_t formatText(WChar* dst, size_t size, const WChar* format, ...) {
  va_list args;
  va_start(args, format);
  size_t length = formatCore(dst, size, format, args);
  va_end(args);
  return length;
}

size_t formatText(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t length = formatCore(dst, size, format, args);
  va_end(args);
  return length;
}

// ===========================================================================
// Command line tokens
// ===========================================================================
const WChar* nextArgument(const WChar* line, WChar* out, size_t size) {
  while (isBlank(*line)) line++;
  if (*line == 0) return nullptr;
  bool quoted = false;
  size_t stored = 0;
  for (; *line != 0; line++) {
    WChar c = *line;
    if (c == '"') {
      if (line[1] == '"') {
        line++; // a doubled quote stands for one literal quote
      } else {
        quoted = !quoted;
        continue;
      }
    } else if (!quoted && isBlank(c)) {
      break;
    }
    if (out != nullptr && stored + 1 < size) out[stored++] = c;
  }
  if (out != nullptr && size != 0) out[stored] = 0;
  return line;
}

// ===========================================================================
// Double-byte code pages
// ===========================================================================
// Zero-filled until the first fill: single-byte stepping.
CodePageInfo codePageInfo;

void CodePageInfo::fill() {
  multiByte = sys::ansiMaxCharSize() > 1;
  for (uint32_t b = 0; b < 256; b++) leadByte[b] = multiByte && sys::isAnsiLeadByte((uint8_t)b);
}

const char* CodePageInfo::nextChar(const char* p) const {
  if (multiByte && leadByte[(uint8_t)*p] && p[1] != 0) return p + 2;
  return p + 1;
}

const char* CodePageInfo::findFirstChar(const char* s, char c) const {
  if (!multiByte) return findFirst(s, c);
  for (;; s = nextChar(s)) {
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

const char* CodePageInfo::findLastChar(const char* s, char c) const {
  if (!multiByte) return findLast(s, c);
  const char* found = nullptr;
  for (;; s = nextChar(s)) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}

// ===========================================================================
// List of name pairs
// ===========================================================================
void NamePairList::addPair(const char* s8, const WChar* s16) {
  static const char kEmpty8[1] = {0};
  static const WChar kEmpty16[1] = {0};
  if (s8 == nullptr) s8 = kEmpty8;
  if (s16 == nullptr) s16 = kEmpty16;
  store8.append(s8, lengthOf(s8) + 1);
  store16.append(s16, lengthOf(s16) + 1);
  pairs++;
}

bool NamePairList::nextPair(const char** s8, const WChar** s16) {
  if (read8 >= store8.size() || read16 >= store16.size()) return false;
  const char* text8 = store8.data() + read8;
  const WChar* text16 = store16.data() + read16;
  read8 += lengthOf(text8) + 1;
  read16 += lengthOf(text16) + 1;
  if (s8 != nullptr) *s8 = text8;
  if (s16 != nullptr) *s16 = text16;
  return true;
}

bool NamePairList::nextPair(char* buf8, WChar* buf16, size_t size) {
  const char* text8;
  const WChar* text16;
  if (!nextPair(&text8, &text16)) return false;
  if (buf8 != nullptr) copyBounded(buf8, text8, size);
  if (buf16 != nullptr) copyBounded(buf16, text16, size);
  return true;
}

void NamePairList::clear() {
  store8.release();
  store16.release();
  pairs = read8 = read16 = 0;
}

// ===========================================================================
// User break
// ===========================================================================
namespace {

// Tick count of the first pollUserBreak call; meaningful once breakPolled.
uint32_t breakFirstTick;
// True after the first pollUserBreak call.
bool breakPolled;

} // namespace

void pollUserBreak() {
  uint32_t now = sys::tickCount();
  if (!breakPolled) {
    breakPolled = true;
    breakFirstTick = now;
  }
  if ((uint32_t)(now - breakFirstTick) <= 50) return;
  if (host::userCancelled()) failUserBreak();
  host::pumpOneMessage();
}
