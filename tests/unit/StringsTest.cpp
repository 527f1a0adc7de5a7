// Strings and character sets: primitives, bounded copies, UTF-8 and code-page
// conversions, command-line tokens, the formatter, decimal numbers, the list
// of name pairs, double-byte stepping under a Chinese code page, and the
// user-break poll.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/ErrorState.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "tests/unit/TestHost.h"

namespace {

// A null pointer becomes the visible text "<null>", so a conversion that returns nothing shows up
// as a failed comparison instead of constructing a string from null.
std::u16string u16(const WChar* s) { return s == nullptr ? u"<null>" : std::u16string(s); }

// Selects the ANSI/OEM pair of the POSIX code-page layer for one scope and
// refills the lead-byte table; restores the previous pair afterwards.
class ScopedCodePages {
public:
  // The variable has to be set before the table is refilled, since the refill is what brings
  // codePageInfo in line with the new pair.
  explicit ScopedCodePages(const char* pages) {
    const char* old = getenv("OSTREL_CODEPAGES");
    // Unset and set-but-empty are different states: the flag lets the destructor remove the
    // variable in the first case and put back the empty text in the second.
    hadOld = old != nullptr;
    // The value is copied because the pointer from getenv may no longer be valid once setenv
    // changes the same variable.
    if (hadOld) oldValue = old;
    setenv("OSTREL_CODEPAGES", pages, 1);
    codePageInfo.fill();
  }
  // Runs on every way out of the scope, also when a failed ASSERT returns from the test early, so
  // a changed code page does not leak into the tests that follow.
  ~ScopedCodePages() {
    if (hadOld)
      setenv("OSTREL_CODEPAGES", oldValue.c_str(), 1);
    else
      unsetenv("OSTREL_CODEPAGES");
    codePageInfo.fill();
  }

private:
  bool hadOld;
  std::string oldValue;
};

} // namespace

// ===========================================================================
// Primitives and bounded copies
// ===========================================================================
TEST(Strings, SearchesAndComparisons) {
  // Five characters with backslashes at offsets 1 and 3; the terminator is at offset 5, and a
  // search for '\0' finds it there instead of returning null.
  const char* s8 = "a\\b\\c";
  EXPECT_EQ(strFind(s8, '\\'), s8 + 1);
  EXPECT_EQ(strFindLast(s8, '\\'), s8 + 3);
  EXPECT_EQ(strFind(s8, 'x'), nullptr);
  EXPECT_EQ(strFindLast(s8, 'x'), nullptr);
  EXPECT_EQ(strFind(s8, '\0'), s8 + 5);

  const WChar* s16 = u"dir/sub\\name.ext";
  // The position in the text decides, not the order of the set: '/' at offset 3 is found before
  // the backslash at offset 7, although the set names the backslash first.
  EXPECT_EQ(strFindAny(s16, u"\\/"), s16 + 3);
  EXPECT_EQ(strFindAny(s16, u"?*"), nullptr);
  EXPECT_EQ(strFindLast(s16, u'.'), s16 + 12);

  // Zero means equal and -1 different, so the result reads the wrong way round when used directly
  // as a condition.
  EXPECT_EQ(strEqual("abc", "abc"), 0);
  EXPECT_EQ(strEqual("abc", "abd"), -1);
  EXPECT_EQ(strEqual("ab", "abc"), -1);
  // The texts differ at offset 3, which a limit of 3 units never compares; with a limit of 4 the
  // difference counts.
  EXPECT_EQ(strEqualN("abcX", "abcY", 3), 0);
  EXPECT_EQ(strEqualN("abcX", "abcY", 4), -1);
  EXPECT_EQ(strEqualN("ab", "ab", 10), 0); // both end identically before n
  EXPECT_EQ(strEqualN(u"ab", u"abc", 10), -1);

  // Units compare as unsigned values.
  const WChar high[] = {0x8000, 0};
  EXPECT_EQ(strCompare(u"abc", u"abc"), 0);
  EXPECT_EQ(strCompare(u"abc", u"abd"), -1);
  // As a signed 16-bit value 0x8000 would be -32768 and sort before 'z'; the expected 1 rules that
  // out.
  EXPECT_EQ(strCompare(high, u"z"), 1);
  EXPECT_EQ(strCompare(u"ab", u"abc"), -1);
  EXPECT_EQ(strLength(u"\u4e2d\u6587"), 2u);
  EXPECT_EQ(strLength(""), 0u);
}

TEST(Strings, LimitedCopyAndAppend) {
  char dst[8];
  memset(dst, '#', sizeof dst);
  strCopyLimited(dst, "abcdef", 3); // n units copied: no terminator added
  // Four characters are compared to include the '#' after the copy, which shows that no terminator
  // was written.
  EXPECT_EQ(std::string(dst, 4), "abc#");
  memset(dst, '#', sizeof dst);
  strCopyLimited(dst, "ab", 6); // stops after the terminator
  // The explicit length 4 is needed on both sides, as a string built from the plain literal would
  // end at the embedded zero and miss the '#' behind it.
  EXPECT_EQ(std::string(dst, 4), std::string("ab\0#", 4));

  WChar w[8] = u"ab";
  // The limit counts the units appended, not the size of the buffer: "ab" plus two units of "cdef"
  // gives "abcd", with the terminator on top of that.
  strAppendLimited(w, u"cdef", 2); // always terminated
  EXPECT_EQ(u16(w), u"abcd");
  strAppend(w, u"xy");
  EXPECT_EQ(u16(w), u"abcdxy");
}

// The size counts the terminator, so size 4 keeps three characters of "abcd" and size 5 is the
// exact fit. Text that is too long is cut without an error.
TEST(Strings, CopyBoundedAlwaysTerminates) {
  struct Case {
    size_t size;
    const char* expected;
  };
  const Case cases[] = {{1, ""}, {2, "a"}, {4, "abc"}, {5, "abcd"}, {6, "abcd"}};
  for (const Case& c : cases) {
    char d8[8];
    memset(d8, '#', sizeof d8);
    copyBounded(d8, "abcd", c.size);
    EXPECT_EQ(std::string(d8), c.expected) << "size " << c.size;
    // For size 6 the text ends at offset 4, yet offset 5 must be zero too although it was filled
    // with '#'. The copy thus writes the last unit of the stated size even for a short text, and a
    // caller must not state more than the buffer holds.
    EXPECT_EQ(d8[c.size - 1], 0) << "size " << c.size;

    WChar d16[8];
    for (WChar& u : d16) u = '#';
    copyBounded(d16, u"abcd", c.size);
    std::u16string expected16(c.expected, c.expected + strlen(c.expected));
    EXPECT_EQ(u16(d16), expected16) << "size " << c.size;
  }
  char untouched[2] = {'#', '#'};
  // With size 0 there is no room even for a terminator, so the destination must stay as it was.
  copyBounded(untouched, "abc", 0);
  EXPECT_EQ(untouched[0], '#');
  WChar untouched16[1] = {'#'};
  copyBounded(untouched16, u"abc", 0);
  EXPECT_EQ(untouched16[0], u'#');
}

// Here the size is that of the whole buffer, including the text already in it: "abc" with size 5
// has room for one more character and the terminator. A start text that already reaches or passes
// the limit is left alone, not shortened.
TEST(Strings, AppendBoundedAlwaysTerminates) {
  struct Case {
    const char* start;
    size_t size;
    const char* expected;
  };
  const Case cases[] = {
      {"abc", 4, "abc"},      // already fills size - 1: nothing changes
      {"abc", 3, "abc"},      // already longer than the buffer claims
      {"abc", 5, "abcd"},     // room for one
      {"abc", 7, "abcdef"},   // exact fit
      {"abc", 20, "abcdef"},  // plenty of room
      {"", 1, ""},            // only the terminator fits
  };
  for (const Case& c : cases) {
    char d8[24];
    strCopy(d8, c.start);
    appendBounded(d8, "def", c.size);
    EXPECT_EQ(std::string(d8), c.expected) << c.start << " size " << c.size;

    WChar d16[24];
    // The assignment comes before the test for zero, so the terminator is copied as well and d16
    // is a complete string.
    for (size_t i = 0;; i++)
      if ((d16[i] = (WChar)c.start[i]) == 0) break;
    appendBounded(d16, u"def", c.size);
    EXPECT_EQ(u16(d16), std::u16string(c.expected, c.expected + strlen(c.expected)));
  }
}

// ===========================================================================
// UTF-8 and UTF-16
// ===========================================================================
TEST(Strings, DecodeUtf8) {
  struct Case {
    const char* name;
    std::string input;
    size_t size;
    std::u16string expected;
    bool valid;
  };
  // The verdict and the text are separate results. Stray bytes and values above 0x10FFFF are
  // skipped and make the verdict false, while a broken or truncated sequence ends the text there
  // with the verdict still true. Sizes count UTF-16 units with the terminator: 'A' plus a
  // surrogate pair needs 1 + 2 + 1 = 4. The pair for U+1F600 comes from 0xF600 after subtracting
  // 0x10000: 0xD800 + 0x3D and 0xDC00 + 0x200.
  const Case cases[] = {
      {"ascii", "Setup.exe", 64, u"Setup.exe", true},
      {"two and three bytes", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87", 64, u"caf\u00e9 \u4e2d\u6587", true},
      {"four bytes: surrogate pair", "\xF0\x9F\x98\x80", 64, u"\xD83D\xDE00", true},
      {"truncated three-byte sequence", "A\xE4\xB8", 64, u"A", true},
      {"lone continuation byte skipped", "A\x80" "B", 64, u"AB", false},
      {"0xF8..0xFF skipped", "\xF8" "A\xFF" "B", 64, u"AB", false},
      {"broken sequence stops at once", "A\xC3(B", 64, u"A", true},
      {"beyond 0x10FFFF dropped", "\xF4\x90\x80\x80Z", 64, u"Z", false},
      {"overlong form accepted", "\xC0\xAF", 64, u"/", true},
      {"encoded surrogate accepted", "\xED\xA0\x80", 64, u"\xD800", true},
      {"room for size - 1 units", "ABC", 3, u"AB", true},
      {"pair does not fit in last unit", "A\xF0\x9F\x98\x80" "B", 3, u"A", true},
      {"pair fits exactly", "A\xF0\x9F\x98\x80" "B", 4, u"A\xD83D\xDE00", true},
      {"empty", "", 4, u"", true},
  };
  for (const Case& c : cases) {
    std::vector<WChar> out(c.size + 2, u'#');
    bool valid = decodeUtf8(c.input.c_str(), out.data(), c.size);
    EXPECT_EQ(u16(out.data()), c.expected) << c.name;
    EXPECT_EQ(valid, c.valid) << c.name;
    // Without a destination the call only judges the input, and must agree with the converting
    // call. A text cut for lack of room therefore does not count as invalid.
    EXPECT_EQ(decodeUtf8(c.input.c_str(), nullptr, 0), c.valid) << c.name << " (validate only)";
  }
}

TEST(Strings, EncodeUtf8RoundTripsAndNeverSplitsASequence) {
  // The last text sits on the limits of the sequence lengths: U+007F is the last one-byte
  // character, U+0080 the first of two bytes, U+0800 the first and U+FFFF the last of three.
  const std::u16string texts[] = {u"plain", u"caf\u00e9", u"\u4e2d\u6587\u540d.txt",
                                  u"\xD83D\xDE00 smile", u"\u0800\uFFFF\u007F\u0080"};
  for (const std::u16string& t : texts) {
    char utf8[64];
    // The returned count is in bytes and leaves out the terminator.
    size_t n = encodeUtf8(t.c_str(), utf8, sizeof utf8);
    EXPECT_EQ(n, strlen(utf8));
    WChar back[64];
    EXPECT_TRUE(decodeUtf8(utf8, back, 64));
    EXPECT_EQ(u16(back), t);
  }
  // Unpaired surrogates become U+FFFD.
  const WChar lone[] = {'a', 0xDC00, 'b', 0xD800, 0};
  char utf8[32];
  // The 0xDC00 has no high half before it and the 0xD800 is followed by the end of the text. Each
  // turns into three bytes, so the result is 1 + 3 + 1 + 3 = 8 bytes long.
  encodeUtf8(lone, utf8, sizeof utf8);
  EXPECT_EQ(std::string(utf8), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

  // A three-byte character that does not fit is left out whole.
  char small[4];
  // The full text needs 1 + 3 bytes and a terminator, five in all. With four the conversion stops
  // after 'a' and returns 1, so no partial sequence is left at the end.
  EXPECT_EQ(encodeUtf8(u"a\u4e2d", small, 4), 1u);
  EXPECT_EQ(std::string(small), "a");
  EXPECT_EQ(encodeUtf8(u"a\u4e2d", small, 5 - 1), 1u);
  char exact[5];
  EXPECT_EQ(encodeUtf8(u"a\u4e2d", exact, 5), 4u);
  char untouched = '#';
  EXPECT_EQ(encodeUtf8(u"a", &untouched, 0), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST(Strings, ReadWideLeFromUnalignedBuffer) {
  // Read from offset 1 the bytes form low-byte-first pairs: 'N' 0 is 0x004E, 0x2D 0x4E is 0x4E2D,
  // then a zero unit. The 'X' behind it must not be reached.
  const uint8_t raw[] = {0xFF, 'N', 0, 0x2D, 0x4E, 0, 0, 'X', 0};
  WChar out[8];
  for (WChar& u : out) u = '#';
  readWideLe(raw + 1, out, 8); // odd address
  EXPECT_EQ(u16(out), u"N\u4e2d");
  EXPECT_EQ(out[3], u'#'); // stops after the zero unit

  for (WChar& u : out) u = '#';
  readWideLe(raw + 1, out, 1);
  EXPECT_EQ(out[0], u'N');
  EXPECT_EQ(out[1], u'#'); // count reached: nothing more, no terminator
}

// ===========================================================================
// Code pages (default pair: ANSI 1252, OEM 437)
// ===========================================================================
TEST(Strings, WesternCodePages) {
  ScopedCodePages pages("1252,437");
  EXPECT_FALSE(codePageInfo.multiByte);

  WChar w[16];
  // In code page 1252 the byte 0xE9 is U+00E9 and 0x80 is the euro sign U+20AC, so the second
  // checks that the page's table is used rather than a plain widening of bytes.
  ASSERT_TRUE(ansiToWide("caf\xE9 \x80", w, 16));
  EXPECT_EQ(u16(w), u"caf\u00e9 \u20ac");
  char a[16];
  ASSERT_TRUE(wideToAnsi(u"caf\u00e9 \u20ac", a, 16));
  EXPECT_EQ(std::string(a), "caf\xE9 \x80");
  // A character the page cannot hold becomes '?'.
  ASSERT_TRUE(wideToAnsi(u"x\u4e2dy", a, 16));
  EXPECT_EQ(std::string(a), "x?y");
  // Too small a destination fails.
  EXPECT_FALSE(wideToAnsi(u"abcdef", a, 4));
  EXPECT_FALSE(ansiToWide("abcdef", w, 4));

  // OEM 437: 0x82 is e-acute, 0x90 its capital.
  EXPECT_EQ(std::string(oemToAnsiTransient("caf\x82")), "caf\xE9");
  // The cast is needed where char is signed: the byte 0x90 would otherwise compare as -112.
  EXPECT_EQ((uint8_t)upperOemChar('\x82'), 0x90);
  EXPECT_EQ(upperOemChar('i'), 'I');
  EXPECT_EQ(upperOemChar('q'), 'Q');
  EXPECT_EQ(upperOemChar('7'), '7');
  EXPECT_EQ((uint8_t)upperAnsiChar('\xE9'), 0xC9);
  EXPECT_EQ(upperAnsiChar('z'), 'Z');
}

// The results live in four buffers used in turn. A pointer stays good for three further calls, and
// the fifth call overwrites the first text; whoever needs a text longer has to copy it.
TEST(Strings, TransientWideRing) {
  const WChar* first = transientWide("one");
  const WChar* second = transientWide("two");
  const WChar* third = transientWide("three");
  const WChar* fourth = transientWide("four");
  EXPECT_EQ(u16(first), u"one"); // still valid after three further calls
  const WChar* fifth = transientWide("five");
  EXPECT_EQ(fifth, first);
  EXPECT_NE(second, first);
  EXPECT_NE(third, first);
  EXPECT_NE(fourth, first);
  // The fifth call took over only the first buffer, so the second text is still intact.
  EXPECT_EQ(u16(second), u"two");

  // An over-long text is cut and terminated.
  std::string longText(3000, 'x');
  EXPECT_EQ(strLength(transientWide(longText.c_str())), kNameSize - 1);

  // The UTF-16 text wins when it has content; null and empty both fall back to the converted 8-bit
  // text.
  EXPECT_EQ(u16(preferWide("eight", u"sixteen")), u"sixteen");
  EXPECT_EQ(u16(preferWide("eight", u"")), u"eight");
  EXPECT_EQ(u16(preferWide("eight", nullptr)), u"eight");
}

TEST(Strings, CompareNoCase) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int expected;
  };
  const Case cases[] = {
      {u"Setup.EXE", u"setup.exe", 0},   {u"abc", u"abd", -1},  {u"b", u"A", 1},
      {u"\u00c4rger", u"\u00e4RGER", 0}, {u"ab", u"abc", -1},    {u"", u"", 0},
      {u"\u0416", u"\u0436", 0},         {u"abc", u"", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareNoCase(c.a, c.b), c.expected) << toUtf8(c.a) << " / " << toUtf8(c.b);
    // Swapping the arguments must negate the result exactly, which holds the order consistent and
    // the results to -1, 0 and 1.
    EXPECT_EQ(compareNoCase(c.b, c.a), -c.expected) << toUtf8(c.b) << " / " << toUtf8(c.a);
  }
  EXPECT_EQ(compareNoCase("README.txt", "readme.TXT"), 0);
  // These bytes are the small and capital e-acute of code page 1252, so this line depends on the
  // default ANSI page being in effect.
  EXPECT_EQ(compareNoCase("caf\xE9", "CAF\xC9"), 0);
  // By byte value 'a' (0x61) would follow 'B' (0x42); the expected -1 shows that case is folded
  // before the order is decided.
  EXPECT_EQ(compareNoCase("a", "B"), -1);

  EXPECT_EQ(compareNoCasePrefix(u"Program Files", u"PROGRAM", 7), 0);
  // With a limit of 8 the blank after "Program" meets the terminator of "PROGRAM", so the longer
  // text is the greater one.
  EXPECT_EQ(compareNoCasePrefix(u"Program Files", u"PROGRAM", 8), 1);
  EXPECT_EQ(compareNoCasePrefix("abcdef", "ABCxyz", 3), 0);
  EXPECT_NE(compareNoCasePrefix("abcdef", "ABCxyz", 4), 0);
  // The comparison ends at the common terminator; a limit far beyond both texts does not read past
  // them.
  EXPECT_EQ(compareNoCasePrefix(u"ab", u"AB", 100), 0);

  EXPECT_EQ(upperChar(u'i'), u'I');
  EXPECT_EQ(upperChar(u'a'), u'A');
  EXPECT_EQ(upperChar(u'\u00e9'), u'\u00c9');
  EXPECT_EQ(upperChar(u'\u0436'), u'\u0416');
  EXPECT_EQ(upperChar(u'1'), u'1');
  // Half of a surrogate pair is no character by itself and passes unchanged, so raising a text
  // unit by unit leaves its pairs whole.
  EXPECT_EQ(upperChar(u'\xD83D'), u'\xD83D');
}

// ===========================================================================
// Double-byte code page (Simplified Chinese, 936)
// ===========================================================================
TEST(Strings, ChineseCodePageLeadBytes) {
  ScopedCodePages pages("936");
  EXPECT_TRUE(codePageInfo.multiByte);
  // Lead bytes run from 0x81 to 0xFE; the checks take both ends, a value between them and the
  // neighbours 0x80 and 0xFF just outside.
  EXPECT_TRUE(codePageInfo.leadByte[0x81]);
  EXPECT_TRUE(codePageInfo.leadByte[0xD6]);
  EXPECT_TRUE(codePageInfo.leadByte[0xFE]);
  EXPECT_FALSE(codePageInfo.leadByte[0x80]);
  EXPECT_FALSE(codePageInfo.leadByte[0xFF]);
  EXPECT_FALSE(codePageInfo.leadByte['A']);
  EXPECT_FALSE(codePageInfo.leadByte['\\']);

  const char* text = "\xD6\xD0" "A";
  EXPECT_EQ(codePageInfo.nextChar(text), text + 2);
  EXPECT_EQ(codePageInfo.nextChar(text + 2), text + 3);
  // A lead byte as the last byte of the text advances by one.
  const char* cut = "A\xD6";
  // The byte after the lead byte is the terminator. A step of two would jump over it and let a
  // loop run on past the end of the text.
  EXPECT_EQ(codePageInfo.nextChar(cut + 1), cut + 2);

  // 0x5C ('\\') as the trail byte of a double-byte character is not found.
  const char* path = "\x81\x5C\\x\x81\x5C";
  // The bytes pair up as 81 5C, then a real backslash at offset 2, 'x', and 81 5C again. Stepping
  // by character finds the one at offset 2 from either direction, while the plain byte search
  // below stops at the trail byte at offset 5.
  EXPECT_EQ(codePageInfo.findFirstChar(path, '\\'), path + 2);
  EXPECT_EQ(codePageInfo.findLastChar(path, '\\'), path + 2);
  EXPECT_EQ(codePageInfo.findFirstChar(path, '?'), nullptr);
  EXPECT_EQ(strFindLast(path, '\\'), path + 5); // the byte search sees it
}

TEST(Strings, ChineseCodePageConversions) {
  ScopedCodePages pages("936,936");
  const std::u16string name = u"\u5b89\u88c5\u7a0b\u5e8f\\\u4e2d\u6587\u540d\u79f0.txt";
  char a[64];
  ASSERT_TRUE(wideToAnsi(name.c_str(), a, sizeof a));
  // Four double-byte characters, the backslash, four more, and ".txt": 21 bytes for 13 characters.
  EXPECT_EQ(strlen(a), 8 + 1 + 8 + 4u);
  // "中文" in GBK.
  EXPECT_EQ(std::string(a).substr(9, 4), "\xD6\xD0\xCE\xC4");
  // Converting back must give the same name, so nothing was replaced by '?' on the way.
  WChar w[64];
  ASSERT_TRUE(ansiToWide(a, w, 64));
  EXPECT_EQ(u16(w), name);

  // OEM and ANSI are the same page: OEM text passes unchanged.
  EXPECT_EQ(std::string(oemToAnsiTransient(a)), std::string(a));

  // An 8-bit argument of a UTF-16 format is converted character by character.
  WChar line[64];
  formatText(line, 64, u"[%S]", a);
  EXPECT_EQ(u16(line), u"[" + name + u"]");
  char back[64];
  formatText(back, sizeof back, "<%S>", name.c_str());
  EXPECT_EQ(std::string(back), "<" + std::string(a) + ">");

  // The double-byte character has to match as it is, and the letters after it still compare
  // without regard to case.
  EXPECT_EQ(compareNoCase("\xD6\xD0" "ABC", "\xD6\xD0" "abc"), 0);
}

// ===========================================================================
// Command line tokens
// ===========================================================================
TEST(Strings, NextArgumentTokens) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> arguments;
  };
  // A single quote only switches quoting on or off and is dropped, while two in a row yield one
  // quote character, inside or outside quotes. So four quotes give two characters, and a quoted
  // part may sit in the middle of a token, as in the -sp case. An unterminated quote runs to the
  // end of the line, blanks and tabs included.
  const Case cases[] = {
      {u"  a  b\t c ", {u"a", u"b", u"c"}},
      {u"\"a b\" c", {u"a b", u"c"}},
      {u"a\"\"b", {u"a\"b"}},              // doubled quote outside quotes
      {u"\"a\"\"b c\"", {u"a\"b c"}},      // doubled quote inside quotes
      {u"\"a\"b", {u"ab"}},
      {u"\"\" x", {u"\"", u"x"}},         // a doubled quote even at the start
      {u"\"\"\"\"", {u"\"\""}},
      {u"\"", {u""}},                      // a lone quote: one empty argument
      {u" \t ", {}},                       // blanks only: no argument
      {u"", {}},
      {u"\"-dC:\\Program Files\\App\" -s2", {u"-dC:\\Program Files\\App", u"-s2"}},
      {u"-sp\"/S /D=x\"", {u"-sp/S /D=x"}},
      {u"\"unterminated tab\there", {u"unterminated tab\there"}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> got;
    const WChar* p = c.line;
    WChar out[64];
    while ((p = nextArgument(p, out, 64)) != nullptr) got.push_back(out);
    EXPECT_EQ(got, c.arguments) << toUtf8(c.line);
  }
}

// The returned pointer is where the next call goes on: it stands on the blank or terminator after
// the token, and leading blanks are skipped by the call that follows. Null, not an empty token,
// marks the end.
TEST(Strings, NextArgumentPositionsAndLimits) {
  const WChar* line = u"first  \"se cond\"\tthird";
  WChar out[16];
  const WChar* p = nextArgument(line, out, 16);
  EXPECT_EQ(p, line + 5); // the blank after the argument
  EXPECT_EQ(nextArgument(line, nullptr, 0), p); // without a buffer: same position
  p = nextArgument(p, out, 16);
  // The quoted token starts at offset 7 and its closing quote is at 15, so the position is the tab
  // at 16.
  EXPECT_EQ(p, line + 16);
  EXPECT_EQ(u16(out), u"se cond");
  p = nextArgument(p, out, 16);
  EXPECT_EQ(*p, 0); // the terminator
  EXPECT_EQ(u16(out), u"third");

  // Nothing left: the buffer is not touched.
  out[0] = u'#';
  EXPECT_EQ(nextArgument(p, out, 16), nullptr);
  EXPECT_EQ(out[0], u'#');

  // A 1500-character token in a 1024-unit buffer keeps 1023 characters; the
  // rest is read and dropped, and the next token follows.
  std::u16string longLine = std::u16string(1500, u'x') + u" next";
  std::vector<WChar> buffer(kNameSize, u'#');
  // The limit applies to what is stored, not to what is read. The returned position lies behind
  // the whole token, so its dropped tail cannot turn up as another argument.
  p = nextArgument(longLine.c_str(), buffer.data(), kNameSize);
  EXPECT_EQ(u16(buffer.data()), std::u16string(1023, u'x'));
  ASSERT_NE(p, nullptr);
  p = nextArgument(p, buffer.data(), kNameSize);
  EXPECT_EQ(u16(buffer.data()), u"next");
}

// ===========================================================================
// Formatter
// ===========================================================================
TEST(Strings, FormatTextTextsAndCharacters) {
  struct Case {
    const char16_t* format;
    const char16_t* expected;
  };
  // Each row formats the same arguments: a UTF-16 text, an 8-bit text, a
  // character.
  const Case cases[] = {
      {u"%s|%S|%c", u"wide|narrow|Z"},
      {u"[%8s][%-8S][%3c]", u"[    wide][narrow  ][  Z]"},
      {u"[%.2s][%6.3S][%-3c]", u"[wi][   nar][Z  ]"},
      {u"[%ls][%hs][%wc]", u"[wide][narrow][Z]"},
      {u"[%ws][%hS][%hc]", u"[wide][narrow][Z]"},
      {u"%s %S 100%% %z%c", u"wide narrow 100% zZ"}, // unknown directive: the character
  };
  for (const Case& c : cases) {
    WChar out[64];
    // The order of the arguments is fixed, so each directive has to take exactly its own. An
    // unknown one such as %z takes none, which is why the %c after it still gets 'Z'. Precision
    // cuts before width pads: %6.3S makes "nar" and then three blanks in front of it.
    size_t n = formatText(out, 64, c.format, u"wide", "narrow", (int)'Z');
    EXPECT_EQ(u16(out), c.expected) << toUtf8(c.format);
    EXPECT_EQ(n, strLength(out));
  }
  WChar out[32];
  formatText(out, 32, u"%s/%S", (const WChar*)nullptr, (const char*)nullptr);
  EXPECT_EQ(u16(out), u"(null)/(null)");

  // The 8-bit form: %s is 8-bit, %S is UTF-16.
  char narrow[64];
  formatText(narrow, sizeof narrow, "%s=%S (%c%C)", "key", u"value", 'x', (int)u'y');
  EXPECT_EQ(std::string(narrow), "key=value (xy)");
}

TEST(Strings, FormatTextHugeWidthsStopAtTheDestination) {
  // A translated text may carry any width: the padding ends where the
  // destination does (a width of 2^64 - 1 would otherwise never end).
  WChar out[16];
  // The width is 2^64 - 1. Size 16 leaves 15 units: "[wide" takes five and blanks the other ten,
  // and the closing bracket is lost.
  size_t n = formatText(out, 16, u"[%-18446744073709551615s]", u"wide");
  EXPECT_EQ(u16(out), u"[wide" + std::u16string(10, u' '));
  EXPECT_EQ(n, 15u);
  // Padding on the left uses up the space before the digit is reached, so the result holds no
  // number at all.
  n = formatText(out, 16, u"[%18446744073709551615d]", 7);
  EXPECT_EQ(u16(out), u"[" + std::u16string(14, u' '));
  EXPECT_EQ(n, 15u);
  n = formatText(out, 16, u"[%018446744073709551615u]", 7u);
  EXPECT_EQ(u16(out), u"[" + std::u16string(14, u'0'));
  EXPECT_EQ(n, 15u);
}

TEST(Strings, FormatTextNumbersMatchTheCFormatter) {
  // Directives whose meaning is the same in both formatters, checked against
  // snprintf with each value.
  struct Case {
    const char16_t* ours;
    const char* c;
  };
  const Case cases[] = {
      {u"%d", "%d"},     {u"%i", "%i"},       {u"%5d", "%5d"},   {u"%-5d|", "%-5d|"},
      {u"%05d", "%05d"}, {u"%.4d", "%.4d"},   {u"%u", "%u"},     {u"%x", "%x"},
      {u"%X", "%X"},     {u"%08X", "%08X"},   {u"%-8x|", "%-8x|"}, {u"%10u", "%10u"},
  };
  const int32_t values[] = {0, 1, -1, 42, -42, 99999, 0x7FFFFFFF, (int32_t)0x80000000, 255, 65536};
  // Each value goes through the signed and the unsigned directives alike; -1, for one, has to
  // print as 4294967295 with %u.
  for (const Case& c : cases)
    for (int32_t v : values) {
      char expected[64];
      snprintf(expected, sizeof expected, c.c, v);
      WChar out[64];
      formatText(out, 64, c.ours, v);
      EXPECT_EQ(toUtf8(out), expected) << c.c << " of " << v;
    }

  const uint64_t big[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull, 18446744073709551615ull,
                          9223372036854775808ull};
  for (uint64_t v : big) {
    char expected[64];
    WChar out[64];
    snprintf(expected, sizeof expected, "%llu %lld %llx %020llX", (unsigned long long)v,
             (long long)v, (unsigned long long)v, (unsigned long long)v);
    // %I64 stands for what C writes as %ll. The value 2^63 also covers the sign: %I64d has to
    // print it as -9223372036854775808.
    formatText(out, 64, u"%I64u %I64d %I64x %020I64X", v, v, v, v);
    EXPECT_EQ(toUtf8(out), expected) << v;
  }

  WChar out[64];
  // From here on the results differ from the C formatter, so they are spelled out: C prints a zero
  // with %#x as plain "0", without the prefix.
  formatText(out, 64, u"%#x %#X %#x", 255u, 48879u, 0u);
  EXPECT_EQ(u16(out), u"0xff 0XBEEF 0x0");
  // C would print nothing for any of these three directives.
  formatText(out, 64, u"%.0d|%.0s|%.0u", 0, u"abc", 0u); // precision 0 counts as none
  EXPECT_EQ(u16(out), u"0|abc|0");
  // In C the h would narrow 70000 to 16 bits and give 4464.
  formatText(out, 64, u"%ld %lu %hd %hu", -7, 7u, 70000, 70000u); // h: still 32-bit
  EXPECT_EQ(u16(out), u"-7 7 70000 70000");
}

TEST(Strings, FormatTextIsCutAtTheSize) {
  struct Case {
    size_t size;
    const char16_t* expected;
  };
  const Case cases[] = {{1, u""}, {2, u"a"}, {5, u"abcd"}, {9, u"abcdefgh"}, {30, u"abcdefgh-12"}};
  for (const Case& c : cases) {
    WChar out[32];
    for (WChar& u : out) u = u'#';
    // The count is that of the units stored, not, as with snprintf, the length the full text would
    // have had. A cut therefore cannot be seen from the result alone.
    size_t n = formatText(out, c.size, u"%s-%d", u"abcdefgh", 12);
    EXPECT_EQ(u16(out), c.expected) << "size " << c.size;
    EXPECT_EQ(n, strLength(c.expected));
    EXPECT_EQ(out[c.size], u'#') << "size " << c.size; // nothing beyond the size
  }
  WChar untouched = u'#';
  EXPECT_EQ(formatText(&untouched, 0, u"abc"), 0u);
  EXPECT_EQ(untouched, u'#');

  char narrow[4];
  EXPECT_EQ(formatText(narrow, sizeof narrow, "%u", 123456u), 3u);
  EXPECT_EQ(std::string(narrow), "123");

  // Results longer than 1023 units are kept when the destination is larger
  // (the relaunch parameters need up to 4876).
  std::u16string longText(3000, u'p');
  std::vector<WChar> params(4876);
  size_t n = formatText(params.data(), params.size(), u"\"-d%s\" \"-p%s\"", longText.c_str(), u"pw");
  EXPECT_EQ(u16(params.data()), u"\"-d" + longText + u"\" \"-ppw\"");
  EXPECT_EQ(n, strLength(params.data()));
}

// ===========================================================================
// Numbers
// ===========================================================================
TEST(Strings, ParseDecimal) {
  // Digits are read up to the first other character, and neither blanks nor signs are skipped, so
  // " 7" and "-5" give 0. Values wrap at 32 bits instead of stopping at the maximum: 4294967297 is
  // 2^32 + 1 and becomes 1.
  struct Case {
    const char* text;
    uint32_t value;
  };
  const Case cases[] = {
      {"12ab", 12},       {"ab", 0},           {"", 0},       {" 7", 0}, {"-5", 0},
      {"007", 7},         {"4294967295", 4294967295u},        {"4294967297", 1},
      {"10000000000", 1410065408u}, // 10^10 mod 2^32
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
    std::u16string wide(c.text, c.text + strlen(c.text));
    EXPECT_EQ(parseDecimal(wide.c_str()), c.value) << c.text;
  }
}

TEST(Strings, FormatDecimal) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 rng(64);
  std::vector<uint64_t> values = {0, 9, 10, 4294967296ull, 18446744073709551615ull};
  // The random shift spreads the values over many lengths; without it nearly all would have 19 or
  // 20 digits.
  for (int i = 0; i < 50; i++) values.push_back(rng() >> (rng() % 64));
  for (uint64_t v : values) {
    WChar out[24];
    formatDecimal(v, out);
    EXPECT_EQ(toUtf8(out), std::to_string(v));
  }
}

// ===========================================================================
// List of name pairs
// ===========================================================================
TEST(Strings, NamePairListKeepsOrderAndRestarts) {
  NamePairList list;
  list.addPair("one", u"eins");
  // A missing text on either side is stored as an empty one, so a reader gets a valid string for
  // both halves of a pair.
  list.addPair(nullptr, u"zwei");
  list.addPair("three");
  EXPECT_EQ(list.count(), 3u);

  const std::vector<std::pair<std::string, std::u16string>> expected = {
      {"one", u"eins"}, {"", u"zwei"}, {"three", u""}};
  for (int pass = 0; pass < 2; pass++) {
    std::vector<std::pair<std::string, std::u16string>> got;
    const char* s8;
    const WChar* s16;
    while (list.nextPair(&s8, &s16)) got.push_back({s8, s16});
    EXPECT_EQ(got, expected) << "pass " << pass;
    // Reading past the end keeps returning false; only restart goes back to the first pair.
    EXPECT_FALSE(list.nextPair(&s8, &s16));
    list.restart();
  }

  // Into buffers: each text cut to size - 1 units and terminated.
  char b8[4];
  WChar b16[4];
  ASSERT_TRUE(list.nextPair(b8, b16, 4));
  EXPECT_EQ(std::string(b8), "one");
  EXPECT_EQ(u16(b16), u"ein");
  // A null destination skips that half, but the pair still counts as read: this call delivers the
  // second pair.
  ASSERT_TRUE(list.nextPair(nullptr, b16, 4));
  EXPECT_EQ(u16(b16), u"zwe");

  list.clear();
  EXPECT_EQ(list.count(), 0u);
  EXPECT_FALSE(list.nextPair(b8, b16, 4));
}

TEST(Strings, NamePairListGrowsOverManyPairs) {
  NamePairList list;
  for (int i = 0; i < 2000; i++) {
    std::string s = "name" + std::to_string(i);
    // Both texts are temporary and gone or changed by the next turn of the loop, so the list has
    // to keep its own copies.
    list.addPair(s.c_str(), fromUtf8("wide" + std::to_string(i)).c_str());
  }
  int i = 0;
  const char* s8;
  const WChar* s16;
  while (list.nextPair(&s8, &s16)) {
    ASSERT_EQ(std::string(s8), "name" + std::to_string(i));
    ASSERT_EQ(toUtf8(s16), "wide" + std::to_string(i));
    i++;
  }
  // Without this check a list that ended too early would pass, since the loop compares only the
  // pairs it is given.
  EXPECT_EQ(i, 2000);
}

// ===========================================================================
// User break
// ===========================================================================
// The poll's reference time is its first call in the process, so this runs in
// a fresh copy of the test program.
TEST(StringsDeathTest, PollUserBreakWaitsFiftyMillisecondsThenEndsOnCancel) {
  // In this style the child process starts the program anew instead of continuing from a fork, so
  // no poll of another test has set the reference time.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if three things hold: the poll right after the reference time
  // returned although cancel was already set, the one after 80 ms ended with the user-break code,
  // and that code was stored in errorState. The result travels as an exit code because it is
  // worked out in another process.
  EXPECT_EXIT(
      {
        resetTestHost();
        errorState.reset();
        pollUserBreak(); // the reference time
        testHost().cancelled = true;
        int64_t early = catchExit([] { pollUserBreak(); });
        usleep(80 * 1000);
        int64_t late = catchExit([] { pollUserBreak(); });
        _exit(early == -1 && late == kExitUserBreak && errorState.exitCode == kExitUserBreak ? 0
                                                                                             : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The pause is longer than the waiting time, so the second poll is not held back by it; catchExit
// gives -1 because the poll returned normally.
TEST(Strings, PollUserBreakReturnsWhileNotCancelled) {
  resetTestHost();
  pollUserBreak();
  usleep(60 * 1000);
  EXPECT_EQ(catchExit([] { pollUserBreak(); }), -1);
}
