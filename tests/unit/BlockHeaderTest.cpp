// Block headers: the compact Unicode name encoding, the name field and its
// normalisation, sizes, attributes, sub-block data, salt, extended times and
// the header check of file and sub-block headers.
#include <gtest/gtest.h>

#include "archive/ArchiveReader.h"
#include "extract/Options.h"
#include "platform/ErrorState.h"
#include "platform/Strings.h"
#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"

namespace {

// ===========================================================================
// decodeUnicodeName
// ===========================================================================

struct NameCase {
  const char* what;
  std::string name8;     // the 8-bit name (padded with zeros to 1024 bytes)
  Bytes encoded;         // the bytes after the zero byte
  size_t capacity;
  std::u16string expected;
};

TEST(BlockHeaderUnicodeName, Operations) {
  const NameCase cases[] = {
      // Operation 0: one byte, high byte 0.
      {"op 0", "abcd", {0x00, 0x00, 'a', 'b', 'c', 'd'}, 1024, u"abcd"},
      // Operation 1: the high byte H with one byte.
      {"op 1", "??", {0x04, 0x50, 0x10, 0x4F}, 1024, u"\u0410\u044F"},
      // Operation 2: two bytes, low byte first.
      {"op 2", "?", {0x00, 0x80, 0x34, 0x12}, 1024, u"\u1234"},
      // Operation 3 without bit 7: L + 2 characters copied from the 8-bit name.
      {"op 3 copy", "abc", {0x00, 0xC0, 0x01}, 1024, u"abc"},
      // ... sign-extended, as bytes from 0x80 come out.
      {"op 3 copy high byte", "a\xE9", {0x00, 0xC0, 0x00}, 1024, u"a\uFFE9"},
      // Operation 3 with bit 7: (L & 0x7F) + 2 characters, H and the 8-bit
      // byte plus the correction (wrapping within the byte).
      {"op 3 corrected", "\x30\x31\xF5", {0x04, 0xC0, 0x81, 0x10}, 1024, u"\u0440\u0441\u0405"},
      // All four in one flag byte: 0, 1, 2, 3 (copying at positions 3 and 4).
      {"mixed", "xyzAB", {0x01, 0x1B, 'x', 0x79, 0x7A, 0x00, 0x00}, 1024, u"x\u0179zAB"},
      // A second flag byte after four operations.
      {"two flag bytes", "", {0x00, 0x00, 'a', 'b', 'c', 'd', 0x40, 'e'}, 1024, u"abcde"},
      // Bytes beyond the encoded part read as 0.
      {"short", "", {0x00, 0x80, 0x41}, 1024, u"A"},
      // A full output is cut and terminated at capacity - 1.
      {"full", "", {0x00, 0x00, 'a', 'b', 'c', 'd'}, 3, u"ab"},
      {"full in op 3", "abcdef", {0x00, 0xC0, 0x04}, 4, u"abc"},
      // Nothing after the high byte: an empty name.
      {"empty", "abc", {0x00}, 1024, u""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string padded = c.name8;
    padded.resize(1024, '\0');
    std::vector<WChar> out(c.capacity, 0xCCCC);
    decodeUnicodeName(padded.data(), c.encoded.data(), c.encoded.size(), out.data(), c.capacity);
    EXPECT_EQ(std::u16string(out.data()), c.expected);
  }
}

// ===========================================================================
// File headers read from an archive
// ===========================================================================

class BlockHeaderFields : public ArchiveFixture {
protected:
  // Writes marker, main header, `e` and an end block, opens the archive and
  // reads the first block after the main header.
  ArchiveReader& readFirst(const RawEntry& e, size_t* size = nullptr) {
    RawArchive a;
    a.marker().main().entry(e).end();
    a.save(path("fields.zop"));
    reader.reset(new ArchiveReader(&options.get()));
    EXPECT_TRUE(reader->open(nullptr, path16("fields.zop").c_str(), 0));
    EXPECT_TRUE(reader->openArchive(true));
    size_t got = reader->readHeader();
    if (size != nullptr) *size = got;
    EXPECT_NE(got, 0u);
    return *reader;
  }
  static RawEntry named(const std::string& field, uint16_t extraFlags = 0) {
    RawEntry e;
    e.name = field;
    e.flags |= extraFlags;
    e.data = {'d', 'a', 't', 'a'};
    return e;
  }
  std::unique_ptr<ArchiveReader> reader;
};

TEST_F(BlockHeaderFields, NameForms) {
  useCodePages("1252,437");
  struct Case {
    const char* what;
    std::string field;
    uint16_t flags;
    std::string name8;
    std::u16string name16;
    bool unicodeFlag;
  } cases[] = {
      {"8-bit only", "dir\\a.txt", 0, "dir\\a.txt", u"", false},
      // 8-bit part, zero byte, encoded part (four operation-0 characters).
      {"encoded", std::string("abcd\0\0\0abcd", 11), 0x0200, "abcd", u"abcd", true},
      // Operation 1 with high byte 0x04: Cyrillic.
      {"encoded cyrillic", std::string("??\0\x04\x50\x10\x4F", 7), 0x0200, "??", u"\u0410\u044F", true},
      // An encoded part that decodes to nothing clears the flag.
      {"empty encoded", std::string("abc\0\0", 5), 0x0200, "abc", u"", false},
      // No zero byte: the field is UTF-8, and name8 is its OEM form
      // (U+00E9 is 0x82 in code page 437).
      {"utf-8", "caf\xC3\xA9.txt", 0x0200, "caf\x82.txt", u"caf\u00E9.txt", true},
      // "/" and ":" in both forms.
      {"separators", "a/b:c", 0, "a\\b_c", u"", false},
      {"separators utf-8", "a/b:c", 0x0200, "a\\b_c", u"a\\b_c", true},
      {"separators encoded", std::string("a/b:c\0\0\0a/b:\0c", 15), 0x0200, "a\\b_c", u"a\\b_c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveReader& r = readFirst(named(c.field, c.flags));
    EXPECT_EQ(std::string(r.fileEntry.name8), c.name8);
    EXPECT_EQ(std::u16string(r.fileEntry.name16), c.name16);
    EXPECT_EQ((r.fileEntry.flags & 0x0200) != 0, c.unicodeFlag);
    EXPECT_EQ(r.fileEntry.nameSize, c.field.size());
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(BlockHeaderFields, LongNameFieldIsCutAndReadingContinues) {
  // Only 4,095 bytes of the field are read as the name; the salt is then
  // taken from the bytes that follow them, the rest of the field included.
  RawEntry e = named(std::string(4100, 'n'), 0x0400);
  e.salt = {1, 2, 3, 4, 5, 6, 7, 8};
  ArchiveReader& r = readFirst(e);
  EXPECT_EQ(strLength(r.fileEntry.name8), 1023u);
  const uint8_t expected[8] = {'n', 'n', 'n', 'n', 'n', 1, 2, 3};
  EXPECT_EQ(Bytes(r.fileEntry.salt, r.fileEntry.salt + 8), Bytes(expected, expected + 8));
}

TEST_F(BlockHeaderFields, Sizes) {
  struct Case {
    const char* what;
    uint16_t flags;
    int64_t packed, unpacked;
    uint64_t expectPacked, expectUnpacked;
  } cases[] = {
      {"small", 0, 4, 10, 4, 10},
      {"size not recorded", 0, 4, 0xFFFFFFFF, 4, 0x7FFFFFFF7FFFFFFFull},
      {"large sizes", 0x0100, 4, 0x123456789A, 4, 0x123456789Aull},
      {"large, all ones low", 0x0100, 4, 0x1FFFFFFFF, 4, 0x1FFFFFFFFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawEntry e = named("a.bin", c.flags);
    e.packedSize = c.packed;
    e.unpackedSize = c.unpacked;
    ArchiveReader& r = readFirst(e);
    EXPECT_EQ(r.fileEntry.packedSize, c.expectPacked);
    EXPECT_EQ(r.fileEntry.unpackedSize, c.expectUnpacked);
    EXPECT_EQ(r.nextBlock, r.headerStart + r.fileEntry.headerSize + c.expectPacked);
  }
}

TEST_F(BlockHeaderFields, FixedFieldsAndAttributes) {
  struct Case {
    const char* what;
    uint8_t host, version;
    uint32_t attributes;
    uint16_t flags;
    uint32_t expectAttributes;
    bool directory;
  } cases[] = {
      {"windows file", 2, 29, 0x21, 0, 0x21, false},
      {"windows directory flag", 2, 29, 0x10, 0x00E0, 0x10, true},
      {"old directory by attribute", 0, 15, 0x10, 0, 0x10, true},
      {"new version keeps flags", 0, 20, 0x10, 0, 0x10, false},
      {"unix file", 3, 29, 0x81A4, 0, 0x81A4, false}, // replaced only from 6 up
      {"other system file", 6, 29, 0x81A4, 0, 0x20, false},
      {"other system directory", 7, 29, 0x41ED, 0x00E0, 0x10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawEntry e = named("x", c.flags);
    e.hostSystem = c.host;
    e.unpackVersion = c.version;
    e.attributes = c.attributes;
    e.method = 0x33;
    e.dataCrc = 0xCAFEBABE;
    ArchiveReader& r = readFirst(e);
    EXPECT_EQ(r.fileEntry.attributes, c.expectAttributes);
    EXPECT_EQ(r.fileEntry.isDirectory(), c.directory);
    EXPECT_EQ(r.fileEntry.hostSystem, c.host);
    EXPECT_EQ(r.fileEntry.unpackVersion, c.version);
    EXPECT_EQ(r.fileEntry.method, 0x33);
    EXPECT_EQ(r.fileEntry.dataCrc, 0xCAFEBABEu);
    EXPECT_EQ(r.fileEntry.dosTime, e.dosTime);
  }
}

TEST_F(BlockHeaderFields, ExtendedTimes) {
  // DOS times: 2025-04-12 13:25:28 in the main field, 2001-02-03 04:05:06
  // for the others.
  const uint32_t other = (21u << 25) | (2u << 21) | (3u << 16) | (4u << 11) | (5u << 5) | 3u;
  // Creation 0xB: a DOS time, then three fraction bytes.
  Bytes creation = {0x00, 0x0B};
  put32(creation, other);
  putBytes(creation, {0x03, 0x02, 0x01});
  // Access 0xE (one more second, two fraction bytes) and archiving 0x8.
  Bytes accessArchive = {0xE8, 0x00};
  put32(accessArchive, other);
  putBytes(accessArchive, {0xAA, 0xBB});
  put32(accessArchive, other);
  struct Expect {
    bool present;
    int second;
    int fraction;
  };
  struct Case {
    const char* what;
    Bytes times;
    Expect m, c, a, r;
  } cases[] = {
      // Modification 0xC: present, one more second, no fraction bytes.
      {"0xC000", {0x00, 0xC0}, {true, 29, 0}, {false, 0, 0}, {false, 0, 0}, {false, 0, 0}},
      // Modification 0xB: present, three fraction bytes, low byte first.
      {"0xB000", {0x00, 0xB0, 0x56, 0x34, 0x12}, {true, 28, 0x123456}, {false, 0, 0}, {false, 0, 0}, {false, 0, 0}},
      // One fraction byte is the most significant one.
      {"0x9000", {0x00, 0x90, 0x7F}, {true, 28, 0x7F0000}, {false, 0, 0}, {false, 0, 0}, {false, 0, 0}},
      {"0x0B00", creation, {true, 28, 0}, {true, 6, 0x010203}, {false, 0, 0}, {false, 0, 0}},
      {"0x00E8", accessArchive, {true, 28, 0}, {false, 0, 0}, {true, 7, 0xBBAA00}, {true, 6, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawEntry e = named("t", 0x1000);
    e.times = c.times;
    ArchiveReader& r = readFirst(e);
    const FileEntry& f = r.fileEntry;
    const FileStamp* stamps[4] = {&f.modificationTime, &f.creationTime, &f.accessTime,
                                  &f.archiveTime};
    const Expect* expects[4] = {&c.m, &c.c, &c.a, &c.r};
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(stamps[i]->hasValue(), expects[i]->present);
      if (!expects[i]->present) continue;
      EXPECT_EQ(stamps[i]->second, expects[i]->second);
      EXPECT_EQ(stamps[i]->fraction, expects[i]->fraction);
      EXPECT_EQ(stamps[i]->year, i == 0 ? 2025 : 2001);
      EXPECT_EQ(stamps[i]->minute, i == 0 ? 25 : 5);
    }
    EXPECT_TRUE(errors().empty());
  }
}

TEST_F(BlockHeaderFields, WithoutExtendedTimesOnlyModificationTime) {
  ArchiveReader& r = readFirst(named("t"));
  EXPECT_TRUE(r.fileEntry.modificationTime.hasValue());
  EXPECT_EQ(r.fileEntry.modificationTime.hour, 13);
  EXPECT_FALSE(r.fileEntry.creationTime.hasValue());
  EXPECT_FALSE(r.fileEntry.accessTime.hasValue());
  EXPECT_FALSE(r.fileEntry.archiveTime.hasValue());
}

TEST_F(BlockHeaderFields, SubBlockDataAndSalt) {
  RawEntry e;
  e.type = 0x7A;
  e.flags = 0x8000 | 0x0400;
  e.name = "ACL";
  e.subData = {0xA1, 0xA2, 0xA3};
  e.salt = {8, 7, 6, 5, 4, 3, 2, 1};
  e.data = {1, 2, 3, 4, 5};
  ArchiveReader& r = readFirst(e);
  EXPECT_EQ(r.currentType, kBlockSub);
  EXPECT_STREQ(r.subEntry.name8, "ACL");
  EXPECT_EQ(Bytes(r.subEntry.subData.data(), r.subEntry.subData.data() + r.subEntry.subData.size()),
            e.subData);
  EXPECT_EQ(Bytes(r.subEntry.salt, r.subEntry.salt + 8), e.salt);
  EXPECT_EQ(r.subEntry.packedSize, 5u);
  EXPECT_EQ(r.nextBlock, r.headerStart + r.subEntry.headerSize + 5);
}

// ===========================================================================
// Header checks of file and sub-block headers
// ===========================================================================

TEST_F(BlockHeaderFields, DamagedFileHeaderIsReportedAndStillReturned) {
  RawEntry e = named("broken.txt");
  e.checkDelta = 1;
  size_t size = 0;
  ArchiveReader& r = readFirst(e, &size);
  EXPECT_EQ(size, r.fileEntry.headerSize);
  EXPECT_EQ(r.currentType, kBlockFile);
  EXPECT_STREQ(r.fileEntry.name8, "broken.txt");
  EXPECT_TRUE(r.brokenHeader);
  EXPECT_NE(r.computedCheck, r.fileEntry.headerCheck);
  EXPECT_EQ(errorState.exitCode, 1u);
  // Once by the look-ahead for a comment when the archive was opened, once
  // when read here.
  EXPECT_EQ(errors(), std::vector<std::u16string>(2, message(104, u"broken.txt")));
  // The walk goes on.
  r.seekToNextBlock();
  EXPECT_NE(r.readHeader(), 0u);
  EXPECT_EQ(r.currentType, kBlockEnd);
}

TEST_F(BlockHeaderFields, DamagedSubBlockIsReportedWithMarkedName) {
  RawEntry e;
  e.type = 0x7A;
  e.name = "STM";
  e.checkDelta = 7;
  ArchiveReader& r = readFirst(e);
  EXPECT_STREQ(r.subEntry.name8, "STM- ???");
  EXPECT_EQ(errors(), std::vector<std::u16string>(2, message(104, u"STM- ???")));
  EXPECT_EQ(errorState.exitCode, 1u);
}

TEST_F(BlockHeaderFields, CheckOfParsedBytesOnly) {
  // Flag 0x0008: bytes after the parsed fields are outside the check, so the
  // header is not reported; the computed check kept afterwards still covers
  // every byte of the header.
  RawEntry e = named("p.txt", 0x0008);
  e.tail = {0xDE, 0xAD};
  ArchiveReader& r = readFirst(e);
  EXPECT_TRUE(errors().empty());
  EXPECT_FALSE(r.brokenHeader);
  EXPECT_NE(r.computedCheck, r.fileEntry.headerCheck);
  EXPECT_EQ(r.nextBlock, r.headerStart + r.fileEntry.headerSize + 4);
}

} // namespace
