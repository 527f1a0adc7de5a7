// The std::string forms of the UTF-8 / UTF-16 conversion: the same sequences
// through the tolerant decoder (text from the system), the strict one
// (comments, passwords, message tables) and the lenient one (scanned names),
// and UTF-16 to UTF-8 from a terminated text and from a counted one.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/PosixUtf.h"

namespace {

TEST(PosixUtf, ThreeDecodersOverTheSameSequences) {
  struct Case {
    const char* name;
    std::string input;
    std::u16string tolerant; // utf8ToU16
    size_t strictBad;        // decodeUtf8Strict: offset of the first bad sequence; npos: valid
    std::u16string lossy;    // decodeUtf8Lossy
  };
  const size_t ok = std::string::npos;
  const Case cases[] = {
      {"two and three bytes", "caf\xC3\xA9 \xE4\xB8\xAD", u"caf\u00E9 \u4E2D", ok, u"caf\u00E9 \u4E2D"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", ok, u"\xD83D\xDE00"},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", ok, u"\xDBFF\xDFFF"},
      {"stray continuation byte", "A\x80" "B", u"A\uFFFD" "B", 1, u"A\u0080" "B"},
      {"lead byte without its continuation", "A\xC3(B", u"A\uFFFD(B", 1, u"A\u00C3(B"},
      {"cut off at the end", "A\xE4\xB8", u"A\uFFFD", 1, u"A\u00E4\u00B8"},
      {"overlong form", "\xC0\xAF", u"/", 0, u"\u00C0\u00AF"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xD800", 0, u"\u00ED\u00A0\u0080"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD", 0, u"\u00F4\u0090\u0080\u0080"},
      {"0xF8 is no lead byte", "\xF8\x88\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", 0,
       u"\u00F8\u0088\u0080\u0080"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToU16(c.input.c_str()), c.tolerant) << c.name;

    std::u16string strict;
    size_t bad = ok;
    EXPECT_EQ(decodeUtf8Strict(c.input, &strict, &bad), c.strictBad == ok) << c.name;
    EXPECT_EQ(bad, c.strictBad) << c.name;
    if (c.strictBad == ok) {
      EXPECT_EQ(strict, c.tolerant) << c.name;
    }

    bool lossy = false;
    EXPECT_EQ(decodeUtf8Lossy(c.input, &lossy), c.lossy) << c.name;
    EXPECT_EQ(lossy, c.strictBad != ok) << c.name;
  }
}

TEST(PosixUtf, NextCodePointStopsBeforeABadSequence) {
  const std::string text("\xE4\xB8\xAD" "a\xFF", 5);
  size_t pos = 0;
  uint32_t code = 0;
  ASSERT_TRUE(nextCodePoint(text, &pos, &code));
  EXPECT_EQ(code, 0x4E2Du);
  EXPECT_EQ(pos, 3u);
  ASSERT_TRUE(nextCodePoint(text, &pos, &code));
  EXPECT_EQ(code, (uint32_t)'a');
  EXPECT_FALSE(nextCodePoint(text, &pos, &code));
  EXPECT_EQ(pos, 4u);
}

TEST(PosixUtf, Utf16ToUtf8) {
  // Pairs become one four-byte sequence, unpaired surrogates U+FFFD.
  const WChar mixed[] = {'a', 0xD83D, 0xDE00, 0xDC00, 'b', 0xD800, 0};
  EXPECT_EQ(u16ToUtf8(mixed), "a\xF0\x9F\x98\x80\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // A counted text keeps a zero unit and does not pair beyond its end.
  EXPECT_EQ(u16ToUtf8(std::u16string(u"x\0y", 3)), std::string("x\0y", 3));
  EXPECT_EQ(u16ToUtf8(std::u16string(mixed, 2)), "a\xEF\xBF\xBD");
  EXPECT_EQ(posixPath(u"dir\\sub\\\u00E9.txt"), "dir/sub/\xC3\xA9.txt");
}

} // namespace
