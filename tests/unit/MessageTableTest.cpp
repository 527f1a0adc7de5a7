// The message table: finding it in a file (both marker forms, across the
// reads of the search, stopped by the archive signature), processing
// (escapes, line ends, limits), keys and the lookup.
#include <iconv.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "crypt/Crc32.h"
#include "platform/ErrorState.h"
#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"
#include "ui/MessageTable.h"

namespace {

// The marker, assembled here so that no test constant holds it whole either.
std::string marker() { return "**" + std::string("*messages**"); }

// Text in a Windows code page through iconv (the reference for ANSI keys).
std::string encode(const std::u16string& text, const char* page) {
  iconv_t cd = iconv_open(page, "UTF-16LE");
  EXPECT_NE(cd, (iconv_t)-1) << page;
  std::string in(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  std::string out(text.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

uint32_t crcOf(const std::string& bytes) { return referenceCrc(Bytes(bytes.begin(), bytes.end())); }

std::string hexKey(uint32_t key) {
  char text[9];
  snprintf(text, sizeof text, "%08x", key);
  return text;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes wideBytes(const std::string& utf8) { return utf16Bytes(fromUtf8(utf8)); }

} // namespace

class MessageTableTest : public ArchiveFixture {
protected:
  void TearDown() override {
    releaseMessageTable();
    ArchiveFixture::TearDown();
  }

  // Saves `content` and loads it as the table; the path is given with
  // backslashes, as the module gives paths.
  void load(const Bytes& content, const std::string& name = "sfx.exe") {
    saveBytes(path(name), content);
    std::u16string p = path16(name);
    for (char16_t& c : p)
      if (c == u'/') c = u'\\';
    loadMessageTable(p.c_str());
  }

  // A file: `offset` bytes of module image, then the table (8-bit or
  // UTF-16LE), then an archive marker.
  static Bytes image(size_t offset, const std::string& table, bool wide, bool archiveAfter = true) {
    Bytes b(offset, 0x90);
    putBytes(b, wide ? wideBytes(table) : bytesOf(table));
    if (archiveAfter) putBytes(b, RawArchive().marker().bytes());
    return b;
  }

  // The translation of a text ('s', no dialog) or "<none>".
  static std::u16string tr(const std::u16string& text, char kind = 's', const char16_t* dialog = nullptr,
                           size_t capacity = 1024) {
    std::vector<WChar> out(capacity + 1, 0);
    if (!translateText(text.c_str(), out.data(), capacity, kind, dialog)) return u"<none>";
    return out.data();
  }

  // A table line for the UTF-8 key of a string-table text.
  static std::string entry(const std::string& text, const std::string& value, char kind = 's',
                           const std::string& dialog = "") {
    return hexKey(crcOf(std::string(1, kind) + dialog + text)) + "=\"" + value + "\"\r\n";
  }
};

// ===========================================================================
// Keys
// ===========================================================================

TEST_F(MessageTableTest, KeyIsTheCrcOfKindDialogNameAndText) {
  struct Case {
    char kind;
    const char16_t* dialog;
    std::u16string text;
    std::string bytes; // what the CRC runs over, in UTF-8
  } cases[] = {
      {'s', nullptr, u"错误", "s错误"},
      {'$', u"STARTDLG", u"浏览(&W)...", "$STARTDLG浏览(&W)..."},
      {'$', u"STARTDLG", u"", "$STARTDLG"},
      {'$', u"LTR", u"LTR", "$LTRLTR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messageKey(c.kind, c.dialog, c.text.c_str(), true), crcOf(c.bytes)) << c.bytes;
    // Plain ASCII gives the same key in every form.
    if (c.text.find_first_not_of(u"LTRabcdef") == std::u16string::npos)
      EXPECT_EQ(messageKey(c.kind, c.dialog, c.text.c_str(), false), crcOf(c.bytes));
  }
}

TEST_F(MessageTableTest, AnsiKeyFollowsTheCodePage) {
  std::u16string text = u"错误";
  useCodePages("936,936");
  EXPECT_EQ(messageKey('s', nullptr, text.c_str(), false), crcOf("s" + encode(text, "GBK")));
  useCodePages("1252,437");
  // A Western page holds no Chinese character: each becomes "?".
  EXPECT_EQ(messageKey('s', nullptr, text.c_str(), false), crcOf("s??"));
  EXPECT_EQ(messageKey('s', nullptr, u"关闭", false), messageKey('s', nullptr, text.c_str(), false));
}

TEST_F(MessageTableTest, KeyCountsAtMost4095BytesOfTheText) {
  std::u16string longText(5000, u'a');
  EXPECT_EQ(messageKey('s', nullptr, longText.c_str(), true), crcOf("s" + std::string(4095, 'a')));
  // Multi-byte characters are cut at the byte, not the character.
  std::u16string chinese(2000, u'中'); // 3 bytes each in UTF-8
  EXPECT_EQ(messageKey('s', nullptr, chinese.c_str(), true),
            crcOf("s" + toUtf8(chinese).substr(0, 4095)));
}

// ===========================================================================
// Finding the table
// ===========================================================================

TEST_F(MessageTableTest, BothMarkerFormsAreFound) {
  std::string table = marker() + "\r\n" + entry("错误", "Error");
  for (bool wide : {false, true}) {
    for (size_t offset : {0, 7, 1000, 65536 + 3}) {
      load(image(offset, table, wide));
      EXPECT_EQ(tr(u"错误"), u"Error") << "wide " << wide << " offset " << offset;
    }
  }
}

TEST_F(MessageTableTest, MarkerAcrossTheReadsOfTheSearchIsFound) {
  // Reads start at 0, 8160, 16320, ...: every position around the ends of
  // the first two reads, for both forms.
  std::string table = marker() + "\r\n" + entry("关闭", "Close");
  for (bool wide : {false, true}) {
    for (size_t base : {8160, 16320}) {
      for (size_t offset = base - 40; offset <= base + 40; offset++) {
        load(image(offset, table, wide));
        ASSERT_EQ(tr(u"关闭"), u"Close") << "wide " << wide << " offset " << offset;
      }
    }
  }
}

TEST_F(MessageTableTest, ArchiveSignatureFirstMeansNoTable) {
  std::string table = marker() + "\r\n" + entry("错误", "Error");
  struct Case {
    const char* what;
    uint8_t generation;
  } cases[] = {{"current generation", 0}, {"newer generation", 3}};
  for (const Case& c : cases) {
    for (bool wide : {false, true}) {
      Bytes b(4096, 0x90);
      putBytes(b, RawArchive().marker(c.generation).bytes());
      putBytes(b, Bytes(100, 0));
      putBytes(b, wide ? wideBytes(table) : bytesOf(table));
      load(b);
      EXPECT_EQ(tr(u"错误"), u"<none>") << c.what << " wide " << wide;
      EXPECT_EQ(messageTable.tableText, nullptr);
    }
  }
}

TEST_F(MessageTableTest, SearchEndsAfter128Reads) {
  std::string table = marker() + "\r\n" + entry("错误", "Error");
  // The 128 reads cover 127 * 8160 + 8192 bytes; the last tested 8-bit
  // position is 16 bytes before that end.
  size_t lastTested = 127 * 8160 + 8192 - 16;
  load(image(lastTested, table, false));
  EXPECT_EQ(tr(u"错误"), u"Error");
  load(image(lastTested + 8, table, false));
  EXPECT_EQ(tr(u"错误"), u"<none>");
}

TEST_F(MessageTableTest, MissingFileOrNoMarkerLeavesTheTableEmpty) {
  loadMessageTable(u"\\no\\such\\file.exe");
  EXPECT_EQ(messageTable.tableText, nullptr);
  load(Bytes(20000, 0x90));
  EXPECT_EQ(messageTable.tableText, nullptr);
  // Without a table every text stays; in place too.
  EXPECT_EQ(tr(u"错误"), u"<none>");
  WChar text[8] = u"错误";
  EXPECT_FALSE(translateText(text, 8, 's', nullptr));
  EXPECT_EQ(std::u16string(text), u"错误");
}

TEST_F(MessageTableTest, PlainNameIsLookedForInTheProgramsFolder) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string folder = std::string(self).substr(0, std::string(self).rfind('/'));
  std::string name = "msgtable-test-" + std::to_string(getpid()) + ".bin";
  saveBytes(folder + "/" + name, image(100, marker() + "\n" + entry("错误", "Error"), true));
  loadMessageTable(fromUtf8(name).c_str());
  unlink((folder + "/" + name).c_str());
  EXPECT_EQ(tr(u"错误"), u"Error");
}

// ===========================================================================
// Processing and lookup
// ===========================================================================

TEST_F(MessageTableTest, EntriesEscapesAndQuotes) {
  std::string upperKey = hexKey(crcOf("si"));
  ASSERT_NE(upperKey.find_first_of("abcdef"), std::string::npos);
  for (char& c : upperKey) c = (char)toupper((unsigned char)c);
  std::string table = marker() + "\n" +
                      entry("a", R"(say \"hi\" now)") +            // escaped quotes inside
                      entry("b", R"(one\ntwo\rthree\tfour\\five)") + // the other escapes
                      entry("c", R"(C:\Temp\x)") +                  // other backslashes stay
                      hexKey(crcOf("sd")) + "=\"first\" trailing words\r\n" +
                      hexKey(crcOf("se")) + "=\"no closing quote\n" +
                      hexKey(crcOf("sf")) + "=\"quotes \"\" twice\" end\n" +
                      entry("a", "second entry for a") +          // the first entry wins
                      "  " + entry("g", "indented: not an entry") +
                      hexKey(crcOf("sh")).substr(0, 7) + "X=\"bad key\"\n" +
                      upperKey + "=\"upper case\"\n";
  for (bool wide : {false, true}) {
    load(image(64, table, wide));
    EXPECT_EQ(tr(u"a"), u"say \"hi\" now");
    EXPECT_EQ(tr(u"b"), u"one\ntwo\rthree\tfour\\five");
    EXPECT_EQ(tr(u"c"), u"C:\\Temp\\x");
    EXPECT_EQ(tr(u"d"), u"first");
    EXPECT_EQ(tr(u"e"), u"no closing quote");
    EXPECT_EQ(tr(u"f"), u"quotes \"\" twice");
    EXPECT_EQ(tr(u"g"), u"<none>");
    EXPECT_EQ(tr(u"h"), u"<none>");
    EXPECT_EQ(tr(u"i"), u"<none>");
  }
  // CR and LF both end lines; the escapes never do.
  std::vector<WChar> processed(64);
  std::u16string raw = u"a\r\nb\\nc\\\\\\q";
  size_t n = processTableText(raw.c_str(), raw.size(), processed.data());
  EXPECT_EQ(std::u16string(processed.data(), n), u"a\f\fb\nc\\\\q");
}

TEST_F(MessageTableTest, LengthLimits) {
  std::string value300(300, 'v');
  // A last line without a line end gives at most 255 characters; with a
  // line end the whole line counts.
  load(image(0, marker() + "\n" + entry("x", value300).substr(0, 10 + 300), false, false));
  EXPECT_EQ(tr(u"x"), fromUtf8(std::string(255, 'v')));
  load(image(0, marker() + "\n" + entry("x", value300), false, false));
  EXPECT_EQ(tr(u"x"), fromUtf8(value300));
  // The output's capacity cuts first; the cut text ends at its last quote.
  load(image(0, marker() + "\n" + entry("y", R"(abc\"def\"ghi)"), false));
  EXPECT_EQ(tr(u"y", 's', nullptr, 6), u"abc");
  EXPECT_EQ(tr(u"y", 's', nullptr, 100), u"abc\"def\"ghi");
  // The text is cut at 262,144 characters: an entry beyond is not seen.
  std::string filler(262144 - 200, 'z');
  std::string table = marker() + "\n" + filler + "\n" + entry("near", "inside") + std::string(300, 'z') +
                      "\n" + entry("far", "outside");
  load(image(0, table, false));
  EXPECT_EQ(tr(u"near"), u"inside");
  EXPECT_EQ(tr(u"far"), u"<none>");
  // A zero character ends the text.
  std::string zeroed = marker() + "\n" + entry("one", "1") + std::string(1, '\0') + "\n" + entry("two", "2");
  load(image(0, zeroed, false));
  EXPECT_EQ(tr(u"one"), u"1");
  EXPECT_EQ(tr(u"two"), u"<none>");
}

TEST_F(MessageTableTest, EightBitTableIsReadInTheAnsiCodePage) {
  useCodePages("1251,866");
  // "Ошибка" in code page 1251.
  std::string cyrillic = encode(u"Ошибка", "CP1251");
  load(image(0, marker() + "\n" + hexKey(crcOf("s错误")) + "=\"" + cyrillic + "\"\n", false));
  EXPECT_EQ(tr(u"错误"), u"Ошибка");
}

TEST_F(MessageTableTest, AnsiKeyIsTriedBeforeTheUtf8Key) {
  std::string table = marker() + "\n" + hexKey(crcOf("s" + encode(u"错误", "GBK"))) + "=\"by ansi\"\n" +
                      entry("错误", "by utf8");
  useCodePages("936,936");
  load(image(0, table, true));
  EXPECT_EQ(tr(u"错误"), u"by ansi");
  useCodePages("1252,437");
  EXPECT_EQ(tr(u"错误"), u"by utf8") << "on a Western system the UTF-8 key finds it";
}

TEST_F(MessageTableTest, DialogTextsAndReadingDirection) {
  std::string table = marker() + "\n" + entry("取消", "Cancel", '$', "STARTDLG") +
                      entry("", "150*120", '$', "STARTDLG");
  load(image(0, table, true));
  EXPECT_EQ(tr(u"取消", '$', u"STARTDLG"), u"Cancel");
  EXPECT_EQ(tr(u"取消", '$', u"RENAMEDLG"), u"<none>") << "the dialog name is part of the key";
  EXPECT_EQ(tr(u"取消"), u"<none>") << "so is the kind";
  EXPECT_EQ(tr(u"", '$', u"STARTDLG"), u"150*120");
  EXPECT_FALSE(tableSaysRightToLeft());

  load(image(0, marker() + "\n" + entry("LTR", "RTL", '$', "LTR"), true));
  EXPECT_TRUE(tableSaysRightToLeft());
  load(image(0, marker() + "\n" + entry("LTR", "RTL!", '$', "LTR"), true));
  EXPECT_FALSE(tableSaysRightToLeft()) << "only exactly RTL counts";
}

TEST_F(MessageTableTest, LoadStringPassesThroughTheTable) {
  load(image(0, marker() + "\n" + entry(toUtf8(moduleString(126)), "Error"), true));
  EXPECT_EQ(std::u16string(loadString(126)), u"Error");
  EXPECT_EQ(std::u16string(loadString(125)), moduleString(125));
}

TEST_F(MessageTableTest, ATranslationMustTakeTheTextsFormatArguments) {
  // Texts are formats: a translation is used only when it reads the same
  // arguments, in the same order and the same way; otherwise the text stays.
  struct Case {
    const char* text;
    const char* translation;
    bool used;
  } cases[] = {
      {"正在解压 %s", "Extracting %s", true},
      {"正在解压 %s", "%s: extracting", true},
      {"正在解压 %s", "Extracting %-30.20s", true}, // flags, width and precision may differ
      {"正在解压 %s", "Extracting %ls", true},      // the same form spelt out
      {"正在解压 %s", "100%% of %s", true},         // "%%" reads nothing
      {"超过 %d 个字符", "more than %u characters", true},
      {"错误", "Error 100%", true},                 // a lone '%' at the end reads nothing
      {"错误", "Error (%)", true},                  // nor one before a character that is no type
      {"正在解压 %s", "Extracting", false},         // one fewer
      {"正在解压 %s", "Extracting %s to %s", false}, // one more
      {"正在解压 %s", "Extracting %d", false},      // a number for a text
      {"正在解压 %s", "Extracting %S", false},      // an 8-bit text for a UTF-16 one
      {"正在解压 %s", "Extracting %hs", false},
      {"正在解压 %s", "Extracting %c", false},
      {"超过 %d 个字符", "more than %I64d", false},  // 64 bits for 32
      {"超过 %d 个字符", "more than %s", false},
      {"错误", "Error %s%s%s%s", false},
      {"错误", "Error %x", false},
  };
  for (const Case& c : cases) {
    load(image(0, marker() + "\n" + entry(c.text, c.translation), true));
    std::u16string text = fromUtf8(c.text);
    EXPECT_EQ(tr(text), c.used ? fromUtf8(c.translation) : u"<none>") << c.text << " -> " << c.translation;
    // In place (as loadString translates) the text stays as it was.
    std::vector<WChar> buffer(512, 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    EXPECT_EQ(translateText(buffer.data(), buffer.size(), 's', nullptr), c.used) << c.translation;
    EXPECT_EQ(std::u16string(buffer.data()), c.used ? fromUtf8(c.translation) : text) << c.translation;
  }
}

TEST_F(MessageTableTest, AReportWithAHostileTranslationShowsTheOriginal) {
  // A translation of 109 ("无法打开 %s") that reads four texts and a number
  // where one text is passed: the report must not read what was never
  // passed, and shows the original text.
  std::string table = marker() + "\n" + entry(toUtf8(moduleString(109)), "Cannot open %s%s%s%s (%d)") +
                      entry(toUtf8(moduleString(118)), "File close error %s") +
                      entry(toUtf8(moduleString(110)), "Cannot create %s");
  load(image(0, table, true));
  resetTestHost();
  reportOpenError(u"a.txt");
  reportCreateError(u"b.txt");
  ASSERT_EQ(2u, testHost().errorLines.size());
  EXPECT_EQ(u"无法打开 a.txt", testHost().errorLines[0]);
  EXPECT_EQ(u"Cannot create b.txt", testHost().errorLines[1]) << "a fitting translation is used";
  // 118 is reported without arguments: its translation may not take one.
  EXPECT_EQ(moduleString(118), std::u16string(loadString(118)));
}
