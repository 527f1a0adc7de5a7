// Path names: parts of names, cutting and building, full paths, and the
// guards applied to archived names (stripToRelative, isCreatableName,
// replaceBadChars, matchWildcard, matchMask), in both name forms and in a
// double-byte code page.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "tests/unit/TestHost.h"

namespace {

// The returned string is a temporary, so a pointer from W(x).c_str() lives only to the end of the
// full expression. Tests that keep pointers into the text, such as PartsOfNamesBothForms, hold the
// string in a local first.
std::u16string W(const std::string& s) { return fromUtf8(s); }

// A name copied into a name buffer (both forms), as the core keeps names.
struct Name8 {
  char text[kNameSize];
  // The text sits in a buffer of full kNameSize rather than one of its own length, because some of
  // the functions under test edit in place and may lengthen it, as appendBackslash does with "a".
  explicit Name8(const std::string& s) { copyBounded(text, s.c_str(), kNameSize); }
};
struct Name16 {
  WChar text[kNameSize];
  explicit Name16(const std::string& s) { copyBounded(text, W(s).c_str(), kNameSize); }
  std::string utf8() const { return toUtf8(text); }
};

std::string currentDir() {
  char buffer[4096];
  EXPECT_NE(getcwd(buffer, sizeof buffer), nullptr);
  return buffer;
}

// Switches the emulated ANSI code page for one test and back afterwards.
class CodePageScope {
public:
  explicit CodePageScope(const char* pages) {
    const char* old = getenv("OSTREL_CODEPAGES");
    hadOld = old != nullptr;
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    if (hadOld) oldValue = old;
    setenv("OSTREL_CODEPAGES", pages, 1);
    // codePageInfo is refilled only after the variable is set; the double-byte tests rely on
    // finding its multiByte flag and lead bytes switched on right after the scope is built.
    codePageInfo.fill();
  }
  // Being a destructor, this also runs when an ASSERT leaves the test early, so later tests in the
  // process get the earlier code page back.
  ~CodePageScope() {
    // A variable that was not set before has to be removed again, since setting it to an empty
    // value would be a different state. That is what hadOld tells apart.
    if (hadOld)
      setenv("OSTREL_CODEPAGES", oldValue.c_str(), 1);
    else
      unsetenv("OSTREL_CODEPAGES");
    codePageInfo.fill();
  }

private:
  bool hadOld = false;
  std::string oldValue;
};

// ===========================================================================
// stripToRelative
// ===========================================================================

struct StripCase {
  const char* name;
  // What is expected to remain, a tail of the name. Nothing inside it is rewritten, which is why
  // "a\.\b" keeps its inner dot.
  const char* kept;
};

// Prefixes are removed repeatedly: "C:\D:\x" loses both drives and gives "x". In "dir\..\..\x"
// everything up to the last "\..\" goes. Leading dots are dropped only when a separator follows
// them, so ".../x" gives "x" while "..." and "..a" stay, and only the whole name ".." becomes
// empty without one. A network prefix needs its folder separator: "\\srv\share\dir\f" loses server
// and share, but "\\srv\share" loses just the two backslashes.
const StripCase kStripCases[] = {
    {"..\\..\\a\\b", "a\\b"},
    {"dir\\..\\..\\x", "x"},
    {"C:\\dir\\f", "dir\\f"},
    {"\\\\srv\\share\\dir\\f", "dir\\f"},
    {"/etc/f", "etc/f"},
    {"a:b", "b"},
    {".\\x", "x"},
    {"a\\..", "a\\.."},
    {"..", ""},
    {"...", "..."},
    {"..a", "..a"},
    {"C:..\\x", "x"},
    {"\\\\srv\\share", "srv\\share"},
    {"\\\\srv", "srv"},
    {"//srv/share/x", "srv/share/x"}, // two slashes are no network name
    {"a/../b", "b"},
    {"/..\\x", "x"},
    {"./.././x", "x"},
    {".../x", "x"},
    {"..\\", ""},
    {"x:", ""},
    {"1:x", "x"}, // any character before a colon is a drive prefix
    {"C:\\D:\\x", "x"},
    {"\\\\srv\\share\\C:\\x", "x"},
    {"a\\...\\b", "a\\...\\b"},
    {"a\\.\\b", "a\\.\\b"},
    {"dir\\f", "dir\\f"},
    {"", ""},
};

TEST(PathNames, StripToRelativeBothForms) {
  for (const StripCase& c : kStripCases) {
    SCOPED_TRACE(c.name);
    Name8 n8(c.name);
    char out8[kNameSize];
    const char* kept8 = stripToRelative(n8.text, out8);
    EXPECT_STREQ(kept8, c.kept);
    EXPECT_STREQ(out8, c.kept);
    // The result must point into the caller's name. For an empty result, as with "x:", it points
    // at the terminator, hence the inclusive upper bound.
    EXPECT_TRUE(kept8 >= n8.text && kept8 <= n8.text + strlen(c.name));

    Name16 n16(c.name);
    WChar out16[kNameSize];
    const WChar* kept16 = stripToRelative(n16.text, out16);
    EXPECT_EQ(toUtf8(kept16), c.kept);
    EXPECT_EQ(toUtf8(out16), c.kept);
    // strlen of the UTF-8 name can bound the UTF-16 pointer because the table is pure ASCII, one
    // byte for each unit.
    EXPECT_TRUE(kept16 >= n16.text && kept16 <= n16.text + strlen(c.name));

    // In place, and without an output buffer.
    stripToRelative(n8.text, n8.text);
    // With the output buffer equal to the input, the kept tail moves down over itself: "dir\f"
    // goes from index 3 to index 0 of "C:\dir\f". The copy has to run from front to back, or
    // characters would be overwritten before they are read.
    EXPECT_STREQ(n8.text, c.kept);
    // The unnamed Name8 exists until the comparison is finished, so the pointer returned into it
    // is still valid there.
    EXPECT_STREQ(stripToRelative(Name8(c.name).text, nullptr), c.kept);
  }
}

TEST(PathNames, StripToRelativeNetworkAfterDriveDiffersByForm) {
  // The UTF-16 form also looks for a network prefix right after a drive.
  const char* name = "C:\\\\srv\\share\\x";
  EXPECT_STREQ(stripToRelative(name, nullptr), "srv\\share\\x");
  Name16 n16(name);
  // Once "C:" is gone the rest begins with "\\srv\share\", which this form removes too. In the
  // opposite order, "\\srv\share\C:\x" in the table above, both forms agree on "x".
  EXPECT_EQ(toUtf8(stripToRelative(n16.text, nullptr)), "x");
}

TEST(PathNames, StripToRelativeCopiesAtMost1023Units) {
  std::string longName(2000, 'a');
  char out[kNameSize];
  const char* kept = stripToRelative(longName.c_str(), out);
  // Only the copy is limited. The returned pointer still leads to all 2000 characters, so a caller
  // that uses it instead of the buffer gets the uncut name.
  EXPECT_EQ(kept, longName.c_str());
  EXPECT_EQ(strlen(out), kNameSize - 1);

  std::u16string longWide(2000, u'b');
  WChar out16[kNameSize];
  stripToRelative(longWide.c_str(), out16);
  EXPECT_EQ(std::u16string(out16), std::u16string(kNameSize - 1, u'b'));
}

// What comes out must be safe to append to a destination folder, whatever
// came in.
void expectSafe(const std::string& kept, const std::string& name) {
  // The ASSERT checks below leave only this function when they fail, so the caller's loop goes on
  // with the next name. The trace is what shows which name was involved.
  SCOPED_TRACE("name '" + name + "' kept '" + kept + "'");
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  ASSERT_TRUE(kept.empty() || !sep(kept[0]));
  // A colon in second place would make the kept part a drive prefix again.
  ASSERT_FALSE(kept.size() >= 2 && kept[1] == ':');
  ASSERT_NE(kept, "..");
  ASSERT_FALSE(kept.size() >= 3 && kept[0] == '.' && kept[1] == '.' && sep(kept[2]));
  // Written as i + 3 < size because size() - 3 would wrap around for names shorter than three
  // characters.
  for (size_t i = 0; i + 3 < kept.size(); i++)
    ASSERT_FALSE(sep(kept[i]) && kept[i + 1] == '.' && kept[i + 2] == '.' && sep(kept[i + 3]));
  // The kept part is the end of the name.
  ASSERT_LE(kept.size(), name.size());
  // The length check has to come first: with a longer kept part the subtraction would wrap and
  // compare would throw.
  ASSERT_EQ(name.compare(name.size() - kept.size(), kept.size(), kept), 0);
}

TEST(PathNames, StripToRelativeHostileNamesStayInside) {
  const std::vector<std::string> pieces = {"..", ".", "\\", "/", "a", ":", "C:", "\\\\", "...", " "};
  std::vector<std::string> names = {""};
  // Every combination of up to five pieces...
  for (size_t start = 0, length = 0; length < 5; length++) {
    // The end is fixed before the loop because push_back grows the list meanwhile. From start to
    // end lie just the names made in the round before, so each round adds one piece to those: 10,
    // 100, 1000, 10000 and 100000 names, 111111 with the empty one.
    size_t end = names.size();
    for (size_t i = start; i < end; i++)
      for (const std::string& p : pieces) names.push_back(names[i] + p);
    start = end;
  }
  // ...and longer random ones.
  std::mt19937 random(20240611);
  for (int i = 0; i < 20000; i++) {
    std::string name;
    // Gives 6 to 19 pieces, starting where the exhaustive lists of up to five end. The fixed seed
    // makes a failing name come up again in the next run.
    int count = 6 + (int)(random() % 14);
    for (int k = 0; k < count; k++) name += pieces[random() % pieces.size()];
    names.push_back(name);
  }
  for (const std::string& name : names) {
    expectSafe(stripToRelative(name.c_str(), nullptr), name);
    std::u16string wide = W(name);
    expectSafe(toUtf8(stripToRelative(wide.c_str(), nullptr)), name);
  }
}

// ===========================================================================
// Parts of a name
// ===========================================================================

struct PartsCase {
  const char* name;
  // Indexes count bytes in one form and UTF-16 units in the other; the same number serves both
  // only while the names stay ASCII.
  size_t namePart;   // index where the file-name part begins
  long extension;    // index of the extension's dot, -1 for none
  size_t lastChar;   // index of the last character
};

// A colon after a drive ends the folder part like a separator, so the name in "C:name" begins at
// 2. Dots count only inside the name part: "dir.x\file" has no extension, "a/b.c.d" takes the last
// dot at 5, and the leading dot of ".hidden" counts as one. For "dir\" and "C:" the name part is
// the terminator itself.
const PartsCase kPartsCases[] = {
    {"C:\\dir\\a.txt", 7, 8, 11},
    {"C:name", 2, -1, 5},
    {"dir.x\\file", 6, -1, 9},
    {"a/b.c.d", 2, 5, 6},
    {"dir\\", 4, -1, 3},
    {"plain", 0, -1, 4},
    {".hidden", 0, 0, 6},
    {"", 0, -1, 0},
    {"C:", 2, -1, 1},
};

TEST(PathNames, PartsOfNamesBothForms) {
  for (const PartsCase& c : kPartsCases) {
    SCOPED_TRACE(c.name);
    const char* n8 = c.name;
    EXPECT_EQ((size_t)(namePart(n8) - n8), c.namePart);
    EXPECT_EQ((size_t)(lastCharOf(n8) - n8), c.lastChar);
    const char* e8 = extensionOf(n8);
    // The null result is turned into -1 before any subtraction, since a null pointer has no offset
    // in the name.
    EXPECT_EQ(e8 == nullptr ? -1 : (long)(e8 - n8), c.extension);

    std::u16string w = W(c.name);
    const WChar* n16 = w.c_str();
    EXPECT_EQ((size_t)(namePart(n16) - n16), c.namePart);
    EXPECT_EQ((size_t)(lastCharOf(n16) - n16), c.lastChar);
    const WChar* e16 = extensionOf(n16);
    EXPECT_EQ(e16 == nullptr ? -1 : (long)(e16 - n16), c.extension);

    char folder8[kNameSize];
    copyFolderPart(n8, folder8, kNameSize);
    // The folder part is exactly what lies before the name part, its separator included: the first
    // 7 characters of "C:\dir\a.txt" are "C:\dir\". Joining both parts therefore gives the name
    // back.
    EXPECT_EQ(std::string(folder8), std::string(c.name, c.namePart));
    WChar folder16[kNameSize];
    copyFolderPart(n16, folder16, kNameSize);
    EXPECT_EQ(toUtf8(folder16), std::string(c.name, c.namePart));
  }
  // The casts choose the overload; a bare nullptr would fit both forms and not compile.
  EXPECT_EQ(extensionOf((const char*)nullptr), nullptr);
  EXPECT_EQ(extensionOf((const WChar*)nullptr), nullptr);
}

TEST(PathNames, CopyFolderPartCutsToSize) {
  char folder8[3];
  // The size includes the terminator, so 3 leaves room for two characters of "C:\dir\".
  copyFolderPart("C:\\dir\\a", folder8, sizeof folder8);
  EXPECT_STREQ(folder8, "C:");
  WChar folder16[4];
  // The size is given in units, not bytes; sizeof would be 8 here and let the call write past the
  // array.
  copyFolderPart(u"C:\\dir\\a", folder16, 4);
  EXPECT_EQ(std::u16string(folder16), u"C:\\");
}

TEST(PathNames, HasExtension) {
  EXPECT_TRUE(hasExtension("a.TXT", "txt"));
  EXPECT_TRUE(hasExtension("dir.x\\a.b.exe", "EXE"));
  EXPECT_FALSE(hasExtension("a.txt", "tx"));
  EXPECT_FALSE(hasExtension("dir.txt\\a", "txt"));
  // "a" has no extension at all, while "a." in the next check has an empty one, so only the latter
  // matches "". The comparison ignores case and needs the whole extension: "tx" does not match
  // "txt".
  EXPECT_FALSE(hasExtension("a", ""));
  EXPECT_TRUE(hasExtension("a.", ""));
}

TEST(PathNames, CutNamePart) {
  // The separator before the name is cut with it unless it is the root's: "C:\dir\a" gives
  // "C:\dir", but "C:\a" keeps "C:\" and "\a" keeps "\". A name that already ends in a separator
  // loses just that, so "dir\" becomes "dir".
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\dir\\a", "C:\\dir"}, {"C:\\a", "C:\\"},   {"\\a", "\\"},
      {"dir\\a", "dir"},         {"a", ""},           {"C:", "C:"},
      {"C:a", "C:"},             {"dir\\", "dir"},    {"C:\\dir\\", "C:\\dir"},
      {"\\\\srv\\share\\f", "\\\\srv\\share"},        {"a/b/c", "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Name16 n(c.first);
    cutNamePart(n.text);
    EXPECT_EQ(n.utf8(), c.second);
  }
}

TEST(PathNames, AppendBackslash) {
  // Only a backslash counts as an ending already there, hence "a/" grows to "a/\". An empty name
  // stays empty and so does not turn into a root.
  const std::pair<const char*, const char*> cases[] = {
      {"a", "a\\"}, {"a\\", "a\\"}, {"a/", "a/\\"}, {"", ""}, {"C:", "C:\\"},
  };
  for (const auto& c : cases) {
    Name16 n(c.first);
    appendBackslash(n.text);
    EXPECT_EQ(n.utf8(), c.second) << c.first;
  }
  // A full name buffer stays terminated inside its 1024 units.
  Name16 full(std::string(kNameSize - 1, 'x'));
  appendBackslash(full.text);
  EXPECT_EQ(full.utf8(), std::string(kNameSize - 1, 'x'));
}

TEST(PathNames, HasWildcardsPrefersTheWideName) {
  // A UTF-16 name that is not empty decides alone, so the star in "a*" goes unnoticed here. An
  // empty or null one hands the question to the 8-bit name.
  EXPECT_FALSE(hasWildcards("a*", u"b"));
  EXPECT_TRUE(hasWildcards("a", u"b?"));
  EXPECT_TRUE(hasWildcards("a*", u""));
  EXPECT_TRUE(hasWildcards("a?", nullptr));
  EXPECT_FALSE(hasWildcards(nullptr, nullptr));
  EXPECT_FALSE(hasWildcards("abc", nullptr));
}

TEST(PathNames, HasDriveLetter) {
  // '[' and '{' are the characters right after 'Z' and 'z', so they catch a letter range that is
  // one too wide. A digit is refused here although stripToRelative cuts "1:" as a drive prefix.
  const std::pair<const char*, bool> cases[] = {
      {"1:\\x", false}, {"i:\\x", true}, {"C:", true}, {"z:x", true},  {"C", false},
      {"", false},      {":\\x", false}, {"ab:", false}, {"[:", false}, {"{:\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasDriveLetter(W(c.first).c_str()), c.second) << c.first;
}

TEST(PathNames, RootOf) {
  // A drive always gets its backslash, even for "C:" and "i:dir". A network root ends with the
  // separator after the share, or with the end of the name when there is none; without a separator
  // after the server there is no root.
  const std::pair<const char*, const char*> cases[] = {
      {"d:\\x", "d:\\"},
      {"C:", "C:\\"},
      {"i:dir", "i:\\"},
      {"\\\\srv\\share\\dir", "\\\\srv\\share\\"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv", ""},
      {"\\\\srv\\", "\\\\srv\\"},
      {"dir\\x", ""},
      {"\\x", ""},
      {"//srv/share/x", ""},
      {"1:\\x", ""},
  };
  for (const auto& c : cases) {
    // The '?' makes sure that the rows expecting an empty root see a terminator written by rootOf
    // and not one left in the buffer.
    WChar out[kNameSize] = {'?', 0};
    rootOf(W(c.first).c_str(), out);
    EXPECT_EQ(toUtf8(out), c.second) << c.first;
  }
}

TEST(PathNames, IsAbsoluteName) {
  // A wildcard in the folder part makes a name count as absolute, as in "a*\b"; one in the name
  // part, as in "a\b*", does not. "C:x" lacks the separator after the drive.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\x", true}, {"C:/x", true},  {"C:x", false},     {"\\\\srv\\x", true},
      {"\\x", false},  {"a*\\b", true}, {"a\\b*", false},   {"?\\b", true},
      {"dir", false},  {"//srv", false}, {"1:\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAbsoluteName(W(c.first).c_str()), c.second) << c.first;
}

TEST(PathNames, SlashesToBackslashes) {
  Name16 inPlace("a/b/c");
  // A null destination means converting in place, and the size of 0 plays no part then.
  EXPECT_EQ(slashesToBackslashes(inPlace.text, nullptr, 0), inPlace.text);
  EXPECT_EQ(inPlace.utf8(), "a\\b\\c");

  Name16 source("x/y");
  WChar dest[8] = {'?', 0};
  EXPECT_EQ(slashesToBackslashes(source.text, dest, 8), dest);
  EXPECT_EQ(toUtf8(dest), "x\\y");
  EXPECT_EQ(source.utf8(), "x/y");

  // A source of size units or more leaves an empty destination.
  WChar small[3] = {'?', '?', 0};
  EXPECT_EQ(slashesToBackslashes(source.text, small, 3), small);
  EXPECT_EQ(small[0], 0);
  WChar fits[4];
  // Four units are the least that "x/y" needs: three characters and the terminator.
  slashesToBackslashes(source.text, fits, 4);
  EXPECT_EQ(toUtf8(fits), "x\\y");
}

// ===========================================================================
// Full paths
// ===========================================================================

TEST(PathNames, ToFullPathFoldsDotsAgainstTheCurrentFolder) {
  std::string cwd = currentDir();
  // With "/" as the current folder the expected paths would otherwise begin with two slashes.
  std::string base = cwd == "/" ? "" : cwd;
  // Surplus ".." parts stop at the root, so "/x/../../y" folds to "/y". Backslashes come out as
  // slashes, and a final separator survives, as in "a/".
  const std::pair<const char*, std::string> cases[] = {
      {"a/./b/../c", base + "/a/c"},
      {"a\\b", base + "/a/b"},
      {"a/", base + "/a/"},
      {".", cwd},
      {"/x/../../y", "/y"},
      {"/", "/"},
      {"\\x\\.\\y", "/x/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Name16 source(c.first);
    WChar dest[kNameSize];
    toFullPath(source.text, dest);
    EXPECT_EQ(toUtf8(dest), c.second);
    // Source and destination are one buffer here, and the result may be longer than the input
    // because the current folder goes in front. This call comes last since it overwrites the
    // source.
    toFullPath(source.text, source.text);
    EXPECT_EQ(source.utf8(), c.second);
  }
}

TEST(PathNames, ToFullPathKeepsNamesThatWouldBeTooLong) {
  // The full path needs at least 1 + 1023 units: more than the buffer holds.
  std::string longName(kNameSize - 1, 'n');
  Name16 source(longName);
  WChar dest[kNameSize];
  toFullPath(source.text, dest);
  EXPECT_EQ(toUtf8(dest), longName);
  toFullPath(source.text, source.text);
  EXPECT_EQ(source.utf8(), longName);
}

TEST(PathNames, ToFullPathOfNothingIsEmpty) {
  WChar dest[kNameSize] = {'?', 0};
  toFullPath(u"", dest);
  EXPECT_EQ(dest[0], 0);
  // The first call has just emptied the buffer, so the mark is put back for the null case to prove
  // something.
  dest[0] = '?';
  toFullPath(nullptr, dest);
  EXPECT_EQ(dest[0], 0);
}

// ===========================================================================
// isCreatableName and replaceBadChars
// ===========================================================================

struct CreatableCase {
  const char* name;
  bool creatable;
  const char* repaired; // what replaceBadChars makes of it
};

// A colon is accepted at index 0 or 1 and nowhere later: ":a" and "a:" pass, "ab:" does not. A
// space is bad only right before a separator; at the very end it is allowed, like a final dot. The
// empty name is not creatable, and the repair leaves it empty.
const CreatableCase kCreatableCases[] = {
    {"C:\\dir\\file", true, "C:\\dir\\file"},
    {"dir\\a:b", false, "dir\\a_b"},
    {"a \\b", false, "a_\\b"},
    {"a /b", false, "a_/b"},
    {"a ", true, "a "},
    {"a.", true, "a."},
    {"", false, ""},
    {":a", true, ":a"},
    {"ab:", false, "ab_"},
    {"a:", true, "a:"},
    {"a<b>|c", false, "a_b__c"},
    {"q?", false, "q_"},
    {"s*", false, "s_"},
    {"\"x\"", false, "_x_"},
    {"tab\there", false, "tab_here"},
    {"c\x1f", false, "c_"},
    {"dir/sub/f.txt", true, "dir/sub/f.txt"},
    {"a b", true, "a b"},
};

TEST(PathNames, IsCreatableNameAndReplaceBadCharsBothForms) {
  for (const CreatableCase& c : kCreatableCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isCreatableName(c.name), c.creatable);
    EXPECT_EQ(isCreatableName(W(c.name).c_str()), c.creatable);

    Name8 n8(c.name);
    replaceBadChars(n8.text);
    EXPECT_STREQ(n8.text, c.repaired);
    Name16 n16(c.name);
    replaceBadChars(n16.text);
    EXPECT_EQ(n16.utf8(), c.repaired);

    // A repaired name is creatable unless it is empty.
    if (c.name[0] != 0) EXPECT_TRUE(isCreatableName(n16.text));
  }
}

TEST(PathNames, WideFormRefusesControlsAboveTheAsciiRange) {
  // Only units below 0x20 are controls here; other characters are fine.
  EXPECT_TRUE(isCreatableName(u"\u4e2d\u6587.txt"));
  EXPECT_TRUE(isCreatableName(u"caf\u00e9"));
  const WChar withNul[] = {'a', 0x01, 0};
  EXPECT_FALSE(isCreatableName(withNul));
}

// ===========================================================================
// Double-byte code page (GBK): 0x95 0x5C is one character whose trail byte
// is the backslash.
// ===========================================================================

TEST(PathNames, DoubleByteTrailBackslash) {
  CodePageScope scope("936,936");
  // An ASSERT, because without the double-byte table the bytes below would be taken as single
  // characters and each later check would fail for that reason alone.
  ASSERT_TRUE(codePageInfo.multiByte);
  ASSERT_TRUE(codePageInfo.leadByte[0x95]);

  // namePart, lastCharOf and extensionOf step over the trail byte.
  const char* inFolder = "dir\\\x95\x5C";
  // The character occupies bytes 4 and 5. A scan by single bytes would take the 0x5C at 5 for a
  // separator and return the end of the text.
  EXPECT_EQ(namePart(inFolder), inFolder + 4);
  EXPECT_EQ(lastCharOf(inFolder), inFolder + 4);
  const char* withExt = "a.\x95\x5C";
  // Taking the trail byte for a separator would put the dot into the folder part, and no extension
  // would be found.
  EXPECT_EQ(extensionOf(withExt), withExt + 1);
  char folder[kNameSize];
  copyFolderPart(inFolder, folder, kNameSize);
  EXPECT_STREQ(folder, "dir\\");
  // A lead byte before a colon is no drive letter.
  const char* leadColon = "\x95:x";
  EXPECT_EQ(namePart(leadColon), leadColon);

  // stripToRelative looks at single bytes: 0x5C here ends a "\..\".
  EXPECT_STREQ(stripToRelative("\x95\x5C..\\x", nullptr), "x");
  EXPECT_STREQ(stripToRelative("\x95\x5C", nullptr), "\x95\x5C");

  // isCreatableName and replaceBadChars take the character as a whole.
  EXPECT_TRUE(isCreatableName("\x95\x5C"));
  EXPECT_TRUE(isCreatableName("dir\\\x95\x5C.txt"));
  EXPECT_TRUE(isCreatableName("\xD6\xD0\xCE\xC4"));
  Name8 kept("\x95\x5C\xD6\xD0");
  replaceBadChars(kept.text);
  EXPECT_STREQ(kept.text, "\x95\x5C\xD6\xD0");
}

TEST(PathNames, DoubleByteInvalidTextIsNotCreatable) {
  CodePageScope scope("936,936");
  EXPECT_FALSE(isCreatableName("a\x81"));      // lead byte without a trail byte
  EXPECT_FALSE(isCreatableName("\x81\x20x"));  // not a trail byte
  EXPECT_TRUE(isCreatableName("\x81\x40"));    // a valid character
  // The forbidden characters are found byte by byte, trail bytes included.
  EXPECT_FALSE(isCreatableName("\x81\x7C"));
}

TEST(PathNames, DoubleByteReplaceBadChars) {
  CodePageScope scope("936,936");
  const std::pair<std::string, std::string> cases[] = {
      {"a\x81", "a_"},                    // undecodable: '?' then '_'
      {"\x81 b", "_ b"},
      {"\xD6\xD0<", "\xD6\xD0_"},
      {"\x81\x7C", "\x81\x7C"},           // only the first byte of a character is looked at
      {"\xD6\xD0 \\x", "\xD6\xD0_\\x"},
      {"x\\a:\xD6\xD0", "x\\a_\xD6\xD0"},
  };
  for (const auto& c : cases) {
    Name8 n(c.first);
    replaceBadChars(n.text);
    EXPECT_EQ(std::string(n.text), c.second) << c.first;
    // Each replacement is one byte for one byte, so the repair in place cannot outgrow its buffer.
    EXPECT_EQ(strlen(n.text), c.first.size());
  }
}

// ===========================================================================
// matchWildcard and matchMask
// ===========================================================================

struct MatchCase {
  const char* mask;
  const char* name;
  bool match;
};

// A dot in the mask may match nothing at the end of a path part: "*.*" accepts "readme", "abc."
// accepts "abc" and "dir.\x" accepts "dir\x". For the same reason "*." selects names without an
// extension. A star takes any run, also an empty one or one with separators, and has to try later
// positions: in "a.b.txt" the first dot does not lead to ".txt", the second does. A question mark
// needs exactly one character.
const MatchCase kWildcardCases[] = {
    {"*.*", "readme", true},
    {"*.*", "a.b", true},
    {"*.", "readme", true},
    {"*.", "readme.", true},
    {"*.", "readme.txt", false},
    {"*.txt", "a.txt", true},
    {"*.txt", "A.TXT", true},
    {"*.TXT", "a.txt", true},
    {"*.txt", "a.txt.bak", false},
    {"*.txt", "a.b.txt", true},
    {"*.txt", "txt", false},
    {"*.tx", "a.txt", false},
    {"*.t?t", "a.txt", true},
    {"*.t*", "a.b.tar", true},
    {"a?c", "ac", false},
    {"a?c", "abc", true},
    {"?", "", false},
    {"abc.", "abc", true},
    {"abc.", "abcd", false},
    {"dir.\\x", "dir\\x", true},
    {"*", "", true},
    {"*", "anything.at\\all", true},
    {"", "", true},
    {"", "a", false},
    {"a", "", false},
    {"a*", "a", true},
    {"*b", "ab", true},
    {"*b", "ba", false},
    {"a*c*e", "abcde", true},
    {"a*c*e", "abcd", false},
    {"ABC", "abc", true},
    {"\xe9t\xe9", "\xc9T\xc9", true}, // upper-cased as the UTF-16 unit of the same value
    {"a\\*", "a\\b\\c", true},
    {"x*y", "xy", true},
};

TEST(PathNames, MatchWildcard) {
  for (const MatchCase& c : kWildcardCases)
    EXPECT_EQ(matchWildcard(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

// A mask without wildcards matches the full name or everything below it as a folder; "docs" does
// not cover "docs2\a", since a separator must follow. With a wildcard in the name part, a mask
// without a folder looks at the name part alone, and "dir\*.txt" also reaches "dir\sub\a.txt".
// Without wildcards there is no such reach: "a.txt" does not find "dir\a.txt".
const MatchCase kMaskCases[] = {
    {"docs", "docs", true},
    {"docs", "docs\\a.txt", true},
    {"docs", "docs/sub/b", true},
    {"docs", "docs2\\a", false},
    {"DOCS", "docs\\a", true},
    {"*.txt", "x\\y\\a.txt", true},
    {"*.txt", "x\\y\\a.doc", false},
    {"*", "a", true},
    {"*", "dir\\b", true},
    {"*", "__zop_x", false},
    {"*", "__ZOP_x", false},
    {"*", "dir\\__Zop_y", false},
    {"*", "__zopx", true},
    {"*", "dir\\x__zop_", true},
    {"__zop_x", "__zop_x", true},
    {"__zop_*", "__zop_x", false},
    {"*\\__zop_a", "x\\__zop_a", true},
    {"dir\\*.txt", "dir\\a.txt", true},
    {"dir\\*.txt", "dir\\sub\\a.txt", true},
    {"dir\\*.txt", "other\\a.txt", false},
    {"dir\\*.txt", "DIR\\A.TXT", true},
    {"dir\\a?.txt", "dir\\sub\\ab.txt", true},
    {"dir\\a.txt", "DIR\\A.TXT", true},
    {"dir\\a.txt", "dir\\sub\\a.txt", false},
    {"a.txt", "a.txt", true},
    {"a.txt", "dir\\a.txt", false},
    {"*\\a.txt", "x\\a.txt", true},
    {"*\\a.txt", "a.txt", false},
    {"d?r\\*", "dir\\f", true},
};

// The "__zop_" rows pin a special rule: names whose file part begins so, in any case, are not
// matched by a wildcard in the mask's name part, not even by "__zop_*". Spelling the name part out
// does match, also behind a wildcard folder as in "*\__zop_a".
TEST(PathNames, MatchMask) {
  for (const MatchCase& c : kMaskCases)
    EXPECT_EQ(matchMask(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

// ===========================================================================
// Volume numbers, version suffixes, names for display
// ===========================================================================

TEST(PathNames, FindVolumeDigitsBothForms) {
  // The result is the last digit of the chosen number, so "part10" gives the 0 at index 11, from
  // where a counter can carry to the left. A name without digits gives its own start, index 0.
  const std::pair<const char*, size_t> cases[] = {
      {"setup.part3.zop", 10},
      {"setup.part10.zop", 11},
      {"setup.zop", 0},
      {"", 0},
      {"a1b.part2.zop", 8},
      {"123", 2},
      {"name.r01", 7},
      {"a.b1c2.zop", 3},      // a second run after the first dot: its last digit
      {"vol1a2.zop", 5},      // ...but not when the first dot follows it
      {"dir.1\\vol2.zop", 9}, // only dots of the file-name part count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ((size_t)(findVolumeDigits(c.first) - c.first), c.second);
    std::u16string w = W(c.first);
    EXPECT_EQ((size_t)(findVolumeDigits(w.c_str()) - w.c_str()), c.second);
  }
}

TEST(PathNames, SplitVersionSuffix) {
  struct Case {
    const char* name8;
    const char* name16; // nullptr: no UTF-16 name
    bool cut;
    uint32_t version;
    const char* after8;
    const char* after16;
  };
  // The number follows the last semicolon, so "a;1;2" gives 2 and keeps "a;1". Text that is no
  // number counts as 0 but is still cut. The 8-bit name is asked first, and the UTF-16 name
  // decides only when that gives 0: "a;0" with "a;7" yields 7, "a;3" with "a;7" yields 3.
  const Case cases[] = {
      {"a.txt;12", nullptr, true, 12, "a.txt", nullptr},
      {"a.txt;12", nullptr, false, 12, "a.txt;12", nullptr},
      {"a.txt;x", nullptr, true, 0, "a.txt", nullptr},
      {"a;1;2", nullptr, true, 2, "a;1", nullptr},
      {"a.txt", nullptr, true, 0, "a.txt", nullptr},
      {"a;0", "a;7", true, 7, "a", "a"},
      {"a;3", "a;7", true, 3, "a", "a"},
      {"a", "b;5", false, 5, "a", "b;5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name8);
    Name8 n8(c.name8);
    // Rows without a UTF-16 name still need a valid string to build the buffer; the call below
    // passes nullptr for them instead of this empty text.
    Name16 n16(c.name16 != nullptr ? c.name16 : "");
    EXPECT_EQ(splitVersionSuffix(n8.text, c.name16 != nullptr ? n16.text : nullptr, c.cut),
              c.version);
    EXPECT_STREQ(n8.text, c.after8);
    if (c.after16 != nullptr) EXPECT_EQ(n16.utf8(), c.after16);
  }
}

TEST(PathNames, PickWideName) {
  WChar out[kNameSize];
  EXPECT_EQ(pickWideName("eight", u"wide", out, kNameSize), out);
  EXPECT_EQ(std::u16string(out), u"wide");
  pickWideName("eight", u"", out, kNameSize);
  EXPECT_EQ(std::u16string(out), u"eight");
  pickWideName("eight", nullptr, out, kNameSize);
  EXPECT_EQ(std::u16string(out), u"eight");
  // With both names missing the output must still be terminated, here over the "eight" left by the
  // call before.
  pickWideName(nullptr, nullptr, out, kNameSize);
  EXPECT_EQ(out[0], 0);

  // The output is cut to size - 1 units, also when it is the UTF-16 name.
  WChar small[4];
  pickWideName(nullptr, u"abcdef", small, 4);
  EXPECT_EQ(std::u16string(small), u"abc");
  Name16 self("abcdef");
  // Source and destination are the same buffer, and the cut still applies: size 3 keeps two units
  // and the terminator.
  pickWideName(nullptr, self.text, self.text, 3);
  EXPECT_EQ(self.utf8(), "ab");
}

} // namespace
