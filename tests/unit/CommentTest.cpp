// Archive comments and sub-block data: the "CMT" sub-block as UTF-16 or
// 8-bit text, where it may stand, damaged and unsupported data, encrypted
// comments without a password, old-style comments, and sub-block data
// unpacked into a file.
#include <gtest/gtest.h>

#include "archive/ArchiveReader.h"
#include "archive/Comment.h"
#include "extract/Options.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "tests/unit/LzBitWriter.h"
#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"

namespace {

// Builds small archives in memory, saves them to disk and reads comments and sub-block data back
// at three depths. One helper takes a file path through the whole route, getArchiveComment. Other
// tests open an ArchiveReader themselves and call readComment, or first find a sub-block and then
// unpack its data into a buffer or a file. Results are judged by the returned text, by the
// messages collected in errors() and by errorState.exitCode, because some failures show in only
// one of the last two. The exit code is shared state, so a loop that checks it for each case
// resets it first.
class CommentRead : public ArchiveFixture {
protected:
  // getArchiveComment on `a` saved as a file; the text as a string.
  std::u16string commentOf(const RawArchive& a, size_t* length = nullptr) {
    std::u16string file = save(a, "sfx.exe");
    // A non-null starting value makes the check below meaningful: getArchiveComment itself has to
    // clear the pointer when it returns 0. This value must never be dereferenced or freed.
    WChar* text = reinterpret_cast<WChar*>(1);
    size_t n = getArchiveComment(file.c_str(), &text);
    // Stored before the early return, so a caller asking for the length also gets 0 when there is
    // no comment.
    if (length != nullptr) *length = n;
    if (n == 0) {
      EXPECT_EQ(text, nullptr);
      return u"";
    }
    std::u16string result(text, n);
    // The count leaves out the terminator, but the buffer must hold one at text[n]. The buffer
    // belongs to the caller, who releases it with memFree once the text is copied.
    EXPECT_EQ(text[n], 0);
    memFree(text);
    return result;
  }
  static RawEntry file(const std::string& name) {
    RawEntry e;
    e.name = name;
    e.data = {'x'};
    return e;
  }
  static Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }
};

const std::u16string kChineseScript =
    u";下面的注释包含自解压脚本命令\r\nPath=%ProgramFiles%\\奥斯特尔\r\nSetup=setup.exe\r\n"
    u"Text\r\n{\r\n欢迎使用安装程序\r\n}\r\n";

// ===========================================================================
// Comment texts
// ===========================================================================

TEST_F(CommentRead, Utf16ChineseScriptComesBackExactly) {
  RawArchive a;
  // The marker stands behind a 4096-byte prefix, so the reader has to look for the archive inside
  // the file. The second argument of commentBlock says whether the bytes are UTF-16 (true) or
  // 8-bit text (false).
  a.prefix(4096).marker().main().entry(commentBlock(utf16Bytes(kChineseScript), true));
  a.entry(file("setup.exe")).end();
  size_t length = 0;
  EXPECT_EQ(commentOf(a, &length), kChineseScript);
  EXPECT_EQ(length, kChineseScript.size());
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(errorState.exitCode, 0u);
}

TEST_F(CommentRead, EightBitAsciiComment) {
  RawArchive b;
  b.marker().main().entry(commentBlock(ascii("Setup=a.exe"), false)).entry(file("a")).end();
  size_t length = 0;
  EXPECT_EQ(commentOf(b, &length), u"Setup=a.exe");
  EXPECT_EQ(length, 11u);
}

TEST_F(CommentRead, TextInBothFormsUnderChineseCodePage) {
  // GBK bytes of "安装" (install).
  useCodePages("936,936");
  const Bytes gbk = {0xB0, 0xB2, 0xD7, 0xB0};
  struct Case {
    const char* what;
    RawEntry block;
  } cases[] = {{"8-bit", commentBlock(gbk, false)},
               {"UTF-16", commentBlock(utf16Bytes(u"安装"), true)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawArchive a;
    a.marker().main().entry(c.block).entry(file("a")).end();
    a.save(path("c.zop"));
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(reader.openArchiveFile(nullptr, path16("c.zop").c_str()));
    GrowArray<uint8_t> bytes;
    GrowArray<WChar> wide;
    ASSERT_TRUE(readComment(reader, bytes, &wide));
    // Whichever form is stored, both outputs are filled: the UTF-16 block is converted to the code
    // page's bytes and the 8-bit block to wide text. The sizes differ, 4 bytes against 2 units.
    EXPECT_EQ(Bytes(bytes.data(), bytes.data() + bytes.size()), gbk);
    EXPECT_EQ(std::u16string(wide.data(), wide.size()), u"安装");
    // The terminator lies just past size(), so it can be read but is not counted.
    EXPECT_EQ(wide.data()[wide.size()], 0);
  }
}

TEST_F(CommentRead, Utf16TextStopsAtZeroUnit) {
  Bytes data = utf16Bytes(u"ab");
  // The data is now 8 bytes, or four units: 'a', 'b', 0, 'c'. Reading ends at the third, so 'c' is
  // lost and the length is 2.
  putBytes(data, {0, 0, 'c', 0});
  RawArchive a;
  a.marker().main().entry(commentBlock(data, true)).end();
  EXPECT_EQ(commentOf(a), u"ab");
}

TEST_F(CommentRead, CompressedCommentIsDecoded) {
  // LZ data: literals and a match that repeats the script's first line.
  LzStreamWriter w;
  w.tables();
  w.literals(ascii("Setup=a.exe\r\nSilent=1\r\n"));
  // The literals are 13 + 10 = 23 characters. Going back 23 reaches the very start, and copying 13
  // repeats "Setup=a.exe" with its line end, for 36 characters in all.
  w.match(13, 23);
  w.endOfFile();
  const std::u16string expected = u"Setup=a.exe\r\nSilent=1\r\nSetup=a.exe\r\n";
  ASSERT_EQ(w.out, ascii(toUtf8(expected)));
  struct Case {
    const char* what;
    uint8_t version;
    bool damaged;
    std::u16string text;
    uint32_t exitCode;
  } cases[] = {{"version 29", 29, false, expected, 0},
               {"version 36", 36, false, expected, 0},
               {"damaged", 29, true, u"", 3},
               {"version the decoder does not run", 26, false, u"", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the last case would prove nothing, as it could inherit exit code 3 from the
    // damaged case before it.
    errorState.reset();
    RawEntry cmt = commentBlock(w.packed(), false);
    cmt.method = 0x33;
    cmt.unpackVersion = c.version;
    cmt.unpackedSize = (int64_t)w.out.size();
    // Size and CRC both describe the 36 unpacked bytes, not the packed stream.
    cmt.dataCrc = referenceCrc(w.out);
    // Changes one byte in the middle of the packed data after the CRC was taken from the good
    // text, so the block still promises the original contents.
    if (c.damaged) cmt.data[cmt.data.size() / 2] ^= 0x5A;
    RawArchive a;
    a.marker().main().entry(cmt).entry(file("a")).end();
    EXPECT_EQ(commentOf(a), c.text);
    EXPECT_EQ(errorState.exitCode, c.exitCode);
  }
  EXPECT_TRUE(errors().empty());
}

// ===========================================================================
// Where the comment may stand
// ===========================================================================

TEST_F(CommentRead, CommentMustPrecedeTheFirstFile) {
  RawEntry other;
  other.type = 0x7A;
  other.name = "STM";
  other.data = {1, 2, 3, 4};
  RawEntry cmt = commentBlock(ascii("Setup=a.exe"), false);
  {
    RawArchive a;
    // A sub-block with another name does not end the search; only a file entry does, as the second
    // archive shows.
    a.marker().main().entry(other).entry(cmt).entry(file("a")).end();
    EXPECT_EQ(commentOf(a), u"Setup=a.exe");
  }
  {
    RawArchive a;
    a.marker().main().entry(file("a")).entry(cmt).end();
    EXPECT_EQ(commentOf(a), u"");
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(CommentRead, OldStyleCommentGivesNone) {
  // The comment lives inside the main header (flag 0x0002) and in a 0x75 block.
  Bytes inside = {0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  putText(inside, "old comment");
  RawArchive a;
  a.marker().main(0x0002, 0, 0, inside).entry(file("a")).end();
  a.save(path("old.zop"));
  ArchiveReader reader(&options.get());
  ASSERT_TRUE(reader.openArchiveFile(nullptr, path16("old.zop").c_str()));
  // The flag in the main header is enough to set hasComment, yet readComment still returns false.
  // hasComment therefore does not promise any text.
  EXPECT_TRUE(reader.hasComment);
  uint64_t before = reader.tell();
  GrowArray<uint8_t> bytes;
  GrowArray<WChar> wide;
  EXPECT_FALSE(readComment(reader, bytes, &wide));
  EXPECT_EQ(bytes.size(), 0u);
  EXPECT_EQ(wide.size(), 0u);
  // The refusal must leave the read position alone, so that whoever reads on finds the next block
  // where it was.
  EXPECT_EQ(reader.tell(), before);
  EXPECT_EQ(commentOf(a), u"");
}

// ===========================================================================
// Damaged, unsupported and encrypted data
// ===========================================================================

TEST_F(CommentRead, DataCrcMismatchGivesNothingAndRecordsDamage) {
  RawEntry cmt = commentBlock(ascii("Setup=a.exe"), false);
  cmt.dataCrc = 0x12345678;
  RawArchive a;
  a.marker().main().entry(cmt).entry(file("a")).end();
  EXPECT_EQ(commentOf(a), u"");
  // A wrong CRC is recorded only as exit code 3; no message is shown.
  EXPECT_EQ(errorState.exitCode, 3u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(CommentRead, UnsupportedDataGivesNothingQuietly) {
  struct Case {
    const char* what;
    uint8_t method, version;
  } cases[] = {{"method 0x36", 0x36, 29}, {"method 0x2F", 0x2F, 29}, {"version 37", 0x30, 37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawEntry cmt = commentBlock(ascii("Setup=a.exe"), false);
    cmt.method = c.method;
    cmt.unpackVersion = c.version;
    RawArchive a;
    a.marker().main().entry(cmt).end();
    EXPECT_EQ(commentOf(a), u"");
  }
  // One check serves all three cases because the loop never resets errorState. Unsupported data
  // here leaves the code at 0, unlike version 26 in the compressed test, which sets 3.
  EXPECT_EQ(errorState.exitCode, 0u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(CommentRead, EncryptedCommentWithoutPasswordIsSkipped) {
  RawEntry cmt = commentBlock(ascii("Setup=a.exe"), false);
  // Only the flag is set and the data stays readable text, so a reader that ignored the flag would
  // return "Setup=a.exe" and fail the test.
  cmt.flags |= 0x0004;
  RawArchive a;
  a.marker().main().entry(cmt).entry(file("a")).end();
  EXPECT_EQ(commentOf(a), u"");
  EXPECT_EQ(errorState.exitCode, 0u);
  EXPECT_TRUE(errors().empty());
  // Reading a comment must not bring up a password prompt.
  EXPECT_EQ(testHost().passwordAsked, 0);
}

TEST_F(CommentRead, UnreadableArchivesReportThemselves) {
  WChar* text = nullptr;
  EXPECT_EQ(getArchiveComment(path16("missing.exe").c_str(), &text), 0u);
  EXPECT_EQ(text, nullptr);
  saveBytes(path("plain.exe"), Bytes(5000, 0x90));
  EXPECT_EQ(getArchiveComment(path16("plain.exe").c_str(), &text), 0u);
  RawArchive damaged;
  damaged.marker().main(0, 0, 3).entry(commentBlock(ascii("x"), false)).end();
  EXPECT_EQ(commentOf(damaged), u"");
  // The list is compared as a whole, so the order of the messages over the three calls matters as
  // well as their number.
  EXPECT_EQ(errors(), (std::vector<std::u16string>{message(109, path16("missing.exe")),
                                                  message(120), message(124), message(120)}));
  // The reverse of a damaged comment: these failures produce messages but leave the exit code at
  // 0.
  EXPECT_EQ(errorState.exitCode, 0u);
}

// ===========================================================================
// readSubBlockData directly
// ===========================================================================

class CommentSubBlock : public CommentRead {
protected:
  // Opens `a` and finds the sub-block `name`.
  ArchiveReader& find(const RawArchive& a, const char* name) {
    a.save(path("sub.zop"));
    reader.reset(new ArchiveReader(&options.get()));
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a reference. After a failure the test therefore carries on with this reader.
    EXPECT_TRUE(reader->openArchiveFile(nullptr, path16("sub.zop").c_str()));
    EXPECT_NE(reader->findSubBlock(name), 0u);
    return *reader;
  }
  // Keeps the archive open after find returns. The reference find hands out is valid until the
  // next call of find, which replaces the reader, or the end of the test.
  std::unique_ptr<ArchiveReader> reader;
};

TEST_F(CommentSubBlock, StoredDataIntoFile) {
  Bytes payload(100000);
  // The pattern runs 7, 38, 69 and so on, and repeats after 256 bytes, so a block written at an
  // offset wrong by anything but a multiple of 256 shows up.
  for (size_t i = 0; i < payload.size(); i++) payload[i] = (uint8_t)(i * 31 + 7);
  RawEntry stm;
  stm.type = 0x7A;
  stm.name = "STM";
  stm.data = payload;
  RawArchive a;
  // Here the sub-block follows a file and is still found; the limit at the first file applies to
  // comments, not to findSubBlock.
  a.marker().main().entry(file("a")).entry(stm).end();
  ArchiveReader& r = find(a, "STM");
  DiskFile out;
  ASSERT_TRUE(out.create(nullptr, path16("stream.bin").c_str(), 9));
  EXPECT_TRUE(readSubBlockData(r, nullptr, &out));
  // Closed before the file is loaded again, so the comparison sees everything that was written.
  EXPECT_TRUE(out.close());
  EXPECT_EQ(loadBytes(path("stream.bin")), payload);
  EXPECT_EQ(errorState.exitCode, 0u);
}

TEST_F(CommentSubBlock, EmptyDataSucceedsAtOnce) {
  RawEntry stm;
  stm.type = 0x7A;
  stm.name = "STM";
  stm.dataCrc = 0x11111111; // never looked at
  RawArchive a;
  a.marker().main().entry(stm).end();
  ArchiveReader& r = find(a, "STM");
  GrowArray<uint8_t> bytes;
  EXPECT_TRUE(readSubBlockData(r, &bytes, nullptr));
  EXPECT_EQ(bytes.size(), 0u);
}

TEST_F(CommentSubBlock, HeaderCheckMismatchRecordsDamage) {
  // Flag 0x0008 limits the check made while reading to the parsed bytes.
  // The salt flag without room for a salt leaves the last header byte
  // unparsed, so the header is not reported, but the check over the whole
  // header differs: the data is not used.
  RawEntry cmt = commentBlock(ascii("Setup=a.exe"), false);
  cmt.flags |= 0x0008 | 0x0400;
  cmt.tail = {0x01};
  RawArchive a;
  a.marker().main().entry(cmt).end();
  ArchiveReader& r = find(a, "CMT");
  // Opening and finding the block raise no message, so the header has been accepted so far; the
  // refusal comes from the read below.
  EXPECT_TRUE(errors().empty());
  GrowArray<uint8_t> bytes;
  EXPECT_FALSE(readSubBlockData(r, &bytes, nullptr));
  EXPECT_EQ(errorState.exitCode, 3u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(CommentSubBlock, OnlyLowSizeHalvesCount) {
  // High size halves (flag 0x0100) are ignored for sub-block data.
  RawEntry cmt = commentBlock(ascii("Setup=a.exe"), false);
  cmt.flags |= 0x0100;
  // The low half is 11, the length of the text, and the high half is 5. Using both would ask for
  // more than 21 thousand million bytes from an 11-byte comment.
  cmt.unpackedSize = (int64_t)0x500000000 + 11;
  RawArchive a;
  a.marker().main().entry(cmt).end();
  ArchiveReader& r = find(a, "CMT");
  GrowArray<uint8_t> bytes;
  EXPECT_EQ(readSubBlockText(r, bytes, nullptr), 11u);
  EXPECT_EQ(std::string(bytes.data(), bytes.data() + bytes.size()), "Setup=a.exe");
}

} // namespace
