// Utf: the steps of every UTF-8 / UTF-16 conversion of the code base - one
// code point read from or written to either form. The module's conversions
// (decodeUtf8, encodeUtf8 in Strings.h) and the std::string forms of the
// native programs (platform/posix/PosixUtf.h) are loops over these steps
// that differ only in what they do with a sequence that is not valid.
//
// Inline and free of any library, so that the module and the native
// programs compile the same steps.
#pragma once

#include "platform/Types.h"

// ===========================================================================
// UTF-8
// ===========================================================================
enum Utf8Status : uint8_t {
  kUtf8Complete, // a lead byte and all its continuation bytes
  kUtf8BadLead,  // a continuation byte (0x80-0xBF) or 0xF8-0xFF where a sequence should start
  kUtf8Broken,   // a lead byte without all its continuation bytes
};

struct Utf8Char {
  uint32_t code;     // the code point (kUtf8Complete only)
  uint32_t length;   // bytes taken: the lead byte and the continuation bytes after it
  Utf8Status status;
};

// Reads the sequence at `p` from at most `available` (> 0) bytes; a
// NUL-terminated text may pass SIZE_MAX, as its terminator ends any
// sequence. Lead bytes 0xC0-0xDF take one continuation byte, 0xE0-0xEF two,
// 0xF0-0xF7 three. The value is not checked (see isStrictUtf8).
inline Utf8Char readUtf8Char(const uint8_t* p, size_t available) {
  uint32_t b = p[0];
  uint32_t follow;
  if (b < 0x80) return {b, 1, kUtf8Complete};
  if ((b & 0xE0) == 0xC0) {
    b &= 0x1F;
    follow = 1;
  } else if ((b & 0xF0) == 0xE0) {
    b &= 0x0F;
    follow = 2;
  } else if ((b & 0xF8) == 0xF0) {
    b &= 0x07;
    follow = 3;
  } else {
    return {0, 1, kUtf8BadLead};
  }
  for (uint32_t k = 1; k <= follow; k++) {
    if (k >= available || (p[k] & 0xC0) != 0x80) return {0, k, kUtf8Broken};
    b = b << 6 | (p[k] & 0x3F);
  }
  return {b, follow + 1, kUtf8Complete};
}

// A complete sequence in its shortest form, of a code point up to U+10FFFF
// that is not a surrogate.
inline bool isStrictUtf8(const Utf8Char& c) {
  if (c.status != kUtf8Complete) return false;
  switch (c.length) {
  case 1: return true;
  case 2: return c.code >= 0x80;
  case 3: return c.code >= 0x800 && (c.code < 0xD800 || c.code >= 0xE000);
  default: return c.code >= 0x10000 && c.code <= 0x10FFFF;
  }
}

// Writes the UTF-8 form of `code` (up to U+10FFFF) to `out`; returns its
// length, 1 to 4 bytes.
inline size_t writeUtf8Char(uint32_t code, uint8_t* out) {
  if (code < 0x80) {
    out[0] = (uint8_t)code;
    return 1;
  }
  if (code < 0x800) {
    out[0] = (uint8_t)(0xC0 | code >> 6);
    out[1] = (uint8_t)(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = (uint8_t)(0xE0 | code >> 12);
    out[1] = (uint8_t)(0x80 | ((code >> 6) & 0x3F));
    out[2] = (uint8_t)(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = (uint8_t)(0xF0 | code >> 18);
  out[1] = (uint8_t)(0x80 | ((code >> 12) & 0x3F));
  out[2] = (uint8_t)(0x80 | ((code >> 6) & 0x3F));
  out[3] = (uint8_t)(0x80 | (code & 0x3F));
  return 4;
}

// ===========================================================================
// UTF-16
// ===========================================================================
// The code point at `s` from at most `available` (> 0) units (SIZE_MAX for
// a NUL-terminated text): a surrogate pair gives one code point, an unpaired
// surrogate U+FFFD. *units receives the units taken, 1 or 2.
inline uint32_t readUtf16Char(const WChar* s, size_t available, size_t* units) {
  uint32_t c = s[0];
  *units = 1;
  if (c >= 0xD800 && c < 0xDC00 && available > 1 && s[1] >= 0xDC00 && s[1] < 0xE000) {
    *units = 2;
    return 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00u);
  }
  return c >= 0xD800 && c < 0xE000 ? 0xFFFD : c;
}

// Writes `code` as one unit or, above U+FFFF, a surrogate pair; returns the
// number of units.
inline size_t writeUtf16Char(uint32_t code, WChar* out) {
  if (code < 0x10000) {
    out[0] = (WChar)code;
    return 1;
  }
  out[0] = (WChar)(0xD800 + ((code - 0x10000) >> 10));
  out[1] = (WChar)(0xDC00 + ((code - 0x10000) & 0x3FF));
  return 2;
}
