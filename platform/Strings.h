// Strings and character sets: the text layer under everything else.
//
// Texts are NUL-terminated; sizes are counted in units (bytes for 8-bit
// texts, 16-bit units for UTF-16) and include the terminator. 8-bit texts are
// in the ANSI code page of the system unless a name says otherwise (archive
// headers carry OEM names). Every bounded copy leaves its destination
// terminated.
#pragma once

#include "platform/Memory.h"
#include "platform/Types.h"

// ===========================================================================
// Primitives, both forms
// ===========================================================================
size_t strLength(const char* s);
size_t strLength(const WChar* s);
void strCopy(char* dst, const char* src);
void strCopy(WChar* dst, const WChar* src);
void strAppend(char* dst, const char* src);
void strAppend(WChar* dst, const WChar* src);
// Copies at most n units and stops after the terminator; no terminator is
// added when n units were copied.
void strCopyLimited(char* dst, const char* src, size_t n);
void strCopyLimited(WChar* dst, const WChar* src, size_t n);
// Appends at most n units of src and always terminates.
void strAppendLimited(char* dst, const char* src, size_t n);
void strAppendLimited(WChar* dst, const WChar* src, size_t n);
// Single-unit searches: nullptr when absent.
const char* strFind(const char* s, char c);
const WChar* strFind(const WChar* s, WChar c);
const char* strFindLast(const char* s, char c);
const WChar* strFindLast(const WChar* s, WChar c);
const WChar* strFindAny(const WChar* s, const WChar* set);
// 0 when identical, -1 otherwise.
int strEqual(const char* a, const char* b);
int strEqualN(const char* a, const char* b, size_t n);
int strEqualN(const WChar* a, const WChar* b, size_t n);
// -1, 0, 1 by the first differing unit (unsigned).
int strCompare(const WChar* a, const WChar* b);

// copyBounded: at most size - 1 units and always a terminator (size 0: no-op).
void copyBounded(char* dst, const char* src, size_t size);
void copyBounded(WChar* dst, const WChar* src, size_t size);
// appendBounded: appends when length + 1 < size, always terminated.
void appendBounded(char* dst, const char* src, size_t size);
void appendBounded(WChar* dst, const WChar* src, size_t size);

// ===========================================================================
// Conversions
// ===========================================================================
bool wideToAnsi(const WChar* src, char* dst, size_t size);
bool ansiToWide(const char* src, WChar* dst, size_t size);
// UTF-8 to UTF-16 with the rules of the archive's names: invalid lead bytes
// are skipped (result false), a broken sequence ends decoding, code points
// above 0x10FFFF are dropped (result false). dst may be null (only validate).
bool decodeUtf8(const char* src, WChar* dst, size_t size);
// UTF-16 to UTF-8 (used by the writer and the command line tool); unpaired
// surrogates become U+FFFD. Returns the length written; always terminated.
size_t encodeUtf8(const WChar* src, char* dst, size_t size);
// Reads up to `count` little-endian 16-bit units from an unaligned buffer,
// stopping after the first zero unit (which is copied).
void readWideLe(const uint8_t* src, WChar* dst, size_t count);
// A ring of four 1024-unit buffers: valid until four further calls.
const WChar* transientWide(const char* s);
const WChar* preferWide(const char* name8, const WChar* name16);
// One shared 1024-byte buffer: valid until the next call.
const char* oemToAnsiTransient(const char* oem);
char upperOemChar(char c);

// ===========================================================================
// Case and comparison
// ===========================================================================
int compareNoCase(const char* a, const char* b);
int compareNoCase(const WChar* a, const WChar* b);
int compareNoCasePrefix(const char* a, const char* b, size_t n);
int compareNoCasePrefix(const WChar* a, const WChar* b, size_t n);
WChar upperChar(WChar c);
char upperAnsiChar(char c);
inline bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }
inline bool isBlank(uint32_t c) { return c == ' ' || c == '\t'; }

// ===========================================================================
// Numbers and formatting
// ===========================================================================
uint32_t parseDecimal(const char* s);
uint32_t parseDecimal(const WChar* s);
void formatDecimal(uint64_t value, WChar* dst);
// printf-style formatting with the directives of the Windows formatter:
// %s (a text of the destination's form), %S (a text of the other form), %c,
// %d, %i, %u, %x, %X, with flags '-', '0', '#', a width, a precision and the
// size prefixes l, h and I64. Output, terminator included, is limited to
// `size` units. Returns the length of the result.
size_t formatText(WChar* dst, size_t size, const WChar* format, ...);
size_t formatText(char* dst, size_t size, const char* format, ...);
size_t formatTextV(WChar* dst, size_t size, const WChar* format, va_list args);
size_t formatTextV(char* dst, size_t size, const char* format, va_list args);
// Whether two formats read the same arguments in the same order, each the
// same way (a text of the same form, a character, a 32-bit or a 64-bit
// number); flags, widths, precisions, "%%" and the text around the
// directives may differ. A format that passes can take the other's
// arguments.
bool sameFormatArguments(const WChar* a, const WChar* b);

// ===========================================================================
// Command line tokens
// ===========================================================================
// Takes the next argument of a command line: blanks separate arguments, a
// quote toggles the quoted state, two quotes in a row give one literal quote.
// At most size - 1 units are stored. Returns the position where reading
// stopped, or nullptr when no argument is left (out is then untouched).
const WChar* nextArgument(const WChar* line, WChar* out, size_t size);

// ===========================================================================
// Double-byte code pages
// ===========================================================================
// The lead-byte table of the ANSI code page (one process-wide instance).
struct CodePageInfo {
  bool leadByte[256]; // true for the lead bytes of double-byte characters
  bool multiByte;     // the page's maximum character size is above one byte;
                      // when false every byte is a character (and leadByte
                      // is all false)

  void fill(); // asks the system for the current ANSI code page
  const char* nextChar(const char* p) const;
  const char* findFirstChar(const char* s, char c) const;
  const char* findLastChar(const char* s, char c) const;
};
extern CodePageInfo codePageInfo;

// ===========================================================================
// List of (8-bit, UTF-16) text pairs
// ===========================================================================
class NamePairList {
public:
  void addPair(const char* s8, const WChar* s16);
  void addPair(const char* s8) { addPair(s8, nullptr); }
  bool nextPair(const char** s8, const WChar** s16);
  bool nextPair(char* buf8, WChar* buf16, size_t size);
  void restart() { read8 = read16 = 0; }
  void clear();
  size_t count() const { return pairs; }

private:
  GrowArray<char> store8;   // the 8-bit texts, each terminated, in order
  GrowArray<WChar> store16; // the UTF-16 texts, each terminated, in order
  size_t pairs = 0;         // number of pairs added
  size_t read8 = 0;         // next 8-bit text; <= store8.size()
  size_t read16 = 0;        // next UTF-16 text; <= store16.size()
};

// ===========================================================================
// User break
// ===========================================================================
// Called by long-running work: after the first 50 ms since its first call it
// ends the process with the user-break code once the user has cancelled, and
// dispatches one pending window message.
void pollUserBreak();
