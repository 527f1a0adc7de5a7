// The archive reader: finding the marker (at the start or by the scan of the
// first megabyte), the main header and its check, the look-ahead for a
// comment, walking and searching blocks, the end-of-file rules, and headers
// that are encrypted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "archive/ArchiveReader.h"
#include "extract/Options.h"
#include "platform/ErrorState.h"
#include "platform/Strings.h"
#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"

namespace {

RawEntry fileEntry(const std::string& name, const std::string& content) {
  RawEntry e;
  e.name = name;
  e.data.assign(content.begin(), content.end());
  return e;
}

// Marker, main header, one stored file "a.txt" and the end block.
RawArchive& simpleArchive(RawArchive& a, uint16_t mainFlags = 0, uint8_t version = 0) {
  return a.marker().main(mainFlags, version).entry(fileEntry("a.txt", "hello")).end();
}

class ArchiveOpen : public ArchiveFixture {
protected:
  // Opens `file` into `reader` (the file itself, not yet as an archive).
  bool openFile(ArchiveReader& reader, const std::u16string& file) {
    return reader.open(nullptr, file.c_str(), 0);
  }
  // Saves `a` and opens it as an archive; the reader keeps the file open.
  bool openSaved(ArchiveReader& reader, const RawArchive& a, bool tolerant = true) {
    std::u16string file = save(a, "test.zop");
    EXPECT_TRUE(openFile(reader, file));
    return reader.openArchive(tolerant);
  }
};

using ArchiveHeaders = ArchiveOpen;

// ===========================================================================
// The marker
// ===========================================================================

TEST_F(ArchiveOpen, MarkerAtStartOpensWithoutScan) {
  RawArchive a;
  ArchiveReader reader(&options.get());
  ASSERT_TRUE(openSaved(reader, simpleArchive(a)));
  EXPECT_EQ(reader.archiveStart, 0u);
  EXPECT_EQ(reader.headerStart, 7u); // the main header followed the marker
  EXPECT_EQ(reader.tell(), 20u);     // the first block after the 13-byte main header
  ASSERT_NE(reader.readHeader(), 0u);
  EXPECT_EQ(reader.currentType, kBlockFile);
  EXPECT_STREQ(reader.fileEntry.name8, "a.txt");
  EXPECT_TRUE(errors().empty());
}

TEST_F(ArchiveOpen, ScanFindsMarkerInsideFirstMegabyte) {
  for (size_t at : {(size_t)7, (size_t)65536, (size_t)1048560}) {
    SCOPED_TRACE(at);
    RawArchive a;
    a.prefix(at);
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(openSaved(reader, simpleArchive(a)));
    EXPECT_EQ(reader.archiveStart, at);
    EXPECT_EQ(reader.headerStart, at + 7); // the main header was read right after the marker
    EXPECT_EQ(reader.tell(), at + 20);
    ASSERT_NE(reader.readHeader(), 0u);
    EXPECT_STREQ(reader.fileEntry.name8, "a.txt");
  }
}

TEST_F(ArchiveOpen, MarkerBeyondScanIsNotFound) {
  RawArchive a;
  a.prefix(1048561);
  ArchiveReader reader(&options.get());
  EXPECT_FALSE(openSaved(reader, simpleArchive(a)));
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(errorState.exitCode, 0u);
}

TEST_F(ArchiveOpen, FirstMarkerWinsEvenWhenNewer) {
  // A newer generation at the start, or found first by the scan, refuses the
  // file; a current marker later on is never looked for.
  RawArchive atStart;
  atStart.marker(1).main().marker().main().entry(fileEntry("a.txt", "x")).end();
  RawArchive scanned;
  scanned.prefix(1000).marker(1).main().prefix(4000);
  simpleArchive(scanned);
  for (RawArchive* a : {&atStart, &scanned}) {
    ArchiveReader reader(&options.get());
    EXPECT_FALSE(openSaved(reader, *a));
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(ArchiveOpen, FileShorterThanMarkerFails) {
  for (size_t n : {0, 3, 6}) {
    SCOPED_TRACE(n);
    RawArchive full;
    full.marker();
    Bytes part(full.bytes().begin(), full.bytes().begin() + (long)n);
    saveBytes(path("short.zop"), part);
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(reader.open(nullptr, path16("short.zop").c_str(), 0));
    EXPECT_FALSE(reader.openArchive(true));
  }
  EXPECT_TRUE(errors().empty());
}

// ===========================================================================
// The main header
// ===========================================================================

TEST_F(ArchiveOpen, EncryptionVersionAbove36IsRefusedWithWarning) {
  struct Case {
    uint8_t version;
    bool opens;
    uint32_t exitCode;
  } cases[] = {{29, true, 0}, {36, true, 0}, {37, false, 1}, {50, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    errorState.reset();
    RawArchive a;
    ArchiveReader reader(&options.get());
    EXPECT_EQ(openSaved(reader, simpleArchive(a, 0x0200, c.version)), c.opens);
    EXPECT_EQ(reader.mainHeader.encryptionVersion, c.version);
    EXPECT_EQ(errorState.exitCode, c.exitCode);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(ArchiveOpen, MainFlagsDecideArchiveProperties) {
  struct Case {
    uint16_t flags;
    bool volume, solid, comment;
  } cases[] = {{0x0000, false, false, false},
               {0x0001, true, false, false},
               {0x0008, false, true, false},
               {0x0011, true, false, false},
               {0x0002, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    RawArchive a;
    a.marker().main(c.flags, 0, 0, (c.flags & 0x0002) ? Bytes{0x55, 0, 0, 0, 0, 0, 0} : Bytes{});
    a.entry(fileEntry("a.txt", "x")).end();
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(openSaved(reader, a));
    EXPECT_EQ(reader.isVolume, c.volume);
    EXPECT_EQ(reader.isSolid, c.solid);
    EXPECT_EQ(reader.hasComment, c.comment);
    EXPECT_FALSE(reader.headersEncrypted);
    // The next block begins after the whole main header in every case.
    ASSERT_NE(reader.readHeader(), 0u);
    EXPECT_STREQ(reader.fileEntry.name8, "a.txt");
  }
}

TEST_F(ArchiveOpen, DamagedMainHeaderStrictVersusTolerant) {
  RawArchive a;
  a.marker().main(0, 0, 1).entry(fileEntry("a.txt", "hello")).end();
  std::u16string file = save(a, "damaged.zop");

  // The comment reader's way: 124, then 120, and the file is closed.
  {
    ArchiveReader reader(&options.get());
    EXPECT_FALSE(reader.openArchiveFile(nullptr, file.c_str()));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(errors(), (std::vector<std::u16string>{message(124), message(120)}));
  }
  // The extraction's way: 124 once, and the archive is read.
  resetTestHost();
  {
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(openFile(reader, file));
    EXPECT_TRUE(reader.openArchive(true));
    ASSERT_NE(reader.readHeader(), 0u);
    EXPECT_STREQ(reader.fileEntry.name8, "a.txt");
    EXPECT_EQ(errors(), std::vector<std::u16string>{message(124)});
  }
  EXPECT_EQ(errorState.exitCode, 0u);
}

TEST_F(ArchiveOpen, OpenArchiveFileReportsWhatFails) {
  // A missing file: 109 from the file layer only.
  {
    ArchiveReader reader(&options.get());
    EXPECT_FALSE(reader.openArchiveFile(nullptr, path16("missing.zop").c_str()));
    EXPECT_EQ(errors(), std::vector<std::u16string>{message(109, path16("missing.zop"))});
  }
  // A file that is no archive: 120.
  resetTestHost();
  saveBytes(path("plain.txt"), Bytes(100, 'x'));
  {
    ArchiveReader reader(&options.get());
    EXPECT_FALSE(reader.openArchiveFile(nullptr, path16("plain.txt").c_str()));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(errors(), std::vector<std::u16string>{message(120)});
  }
  EXPECT_EQ(errorState.exitCode, 0u);
}

TEST_F(ArchiveOpen, VolumeThatIsNoArchiveEndsTheProcess) {
  saveBytes(path("plain.z00"), Bytes(100, 'x'));
  ArchiveReader reader(&options.get());
  ASSERT_TRUE(openFile(reader, path16("plain.z00")));
  EXPECT_EQ(catchExit([&] { reader.openVolumeArchive(true); }), 2);
  EXPECT_EQ(errors(), std::vector<std::u16string>{message(120)});
  EXPECT_EQ(errorState.exitCode, 2u);
}

TEST_F(ArchiveOpen, ReaderWithoutOptionsUsesItsOwn) {
  options->shareWrite = true;
  options->password.setPassword(u"global");
  ArchiveReader own(nullptr);
  EXPECT_NE(own.options, &options.get());
  EXPECT_FALSE(own.options->password.isSet());
  EXPECT_FALSE(own.shareWrite);
  ArchiveReader shared(&options.get());
  EXPECT_EQ(shared.options, &options.get());
  EXPECT_TRUE(shared.shareWrite);
  EXPECT_EQ(shared.mainHeader.type, kBlockMain);
  EXPECT_EQ(shared.mainHeader.headerSize, 13u);
  EXPECT_EQ(shared.archiveStart, 0u);
  EXPECT_EQ(shared.nextBlock, 0u);
  EXPECT_FALSE(shared.stopReading);
}

// ===========================================================================
// The look-ahead for a comment
// ===========================================================================

TEST_F(ArchiveOpen, CommentLookAheadStopsAtFirstOtherBlock) {
  RawEntry other;
  other.type = 0x7A;
  other.name = "STM";
  other.data = {1, 2, 3};
  RawEntry cmt = commentBlock({'h', 'i'}, false);
  struct Case {
    const char* what;
    std::vector<RawEntry> blocks;
    bool found;
  } cases[] = {
      {"first", {cmt, fileEntry("a.txt", "x")}, true},
      {"after another sub-block", {other, cmt, fileEntry("a.txt", "x")}, true},
      {"after the first file", {fileEntry("a.txt", "x"), cmt}, false},
      {"none", {other, fileEntry("a.txt", "x")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawArchive a;
    a.marker().main();
    for (const RawEntry& e : c.blocks) a.entry(e);
    a.end();
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(openSaved(reader, a));
    EXPECT_EQ(reader.hasComment, c.found);
    // Everything stands where the main header left it.
    EXPECT_EQ(reader.tell(), 20u);
    EXPECT_EQ(reader.headerStart, 7u);
    EXPECT_EQ(reader.nextBlock, 20u);
  }
}

// ===========================================================================
// Walking blocks
// ===========================================================================

TEST_F(ArchiveHeaders, HeaderSizeBelowSevenStopsTheArchive) {
  RawArchive a;
  a.marker().main().block(0x74, 0x8000, Bytes(30, 0), {}, 0, 5);
  ArchiveReader reader(&options.get());
  // The look-ahead for a comment meets the header first and reports it too.
  ASSERT_TRUE(openSaved(reader, a));
  EXPECT_EQ(errors(), std::vector<std::u16string>{message(104, u"???")});
  EXPECT_EQ(reader.readHeader(), 0u);
  EXPECT_TRUE(reader.brokenHeader);
  EXPECT_EQ(errorState.exitCode, 3u);
  EXPECT_EQ(errors(), std::vector<std::u16string>(2, message(104, u"???")));
}

TEST_F(ArchiveHeaders, UninterpretedBlocksAreSkippedWithTheirData) {
  RawArchive a;
  a.marker().main();
  Bytes data(37, 0xEE);
  Bytes size;
  put32(size, (uint32_t)data.size());
  for (uint8_t type : {0x76, 0x77, 0x78, 0x79, 0x7C}) a.block(type, 0x8000, size, data);
  a.block(0x76, 0x0000, Bytes{1, 2, 3, 4, 5}); // no data area without flag 0x8000
  size_t fileAt = a.offset();
  a.entry(fileEntry("a.txt", "hello")).end();
  ArchiveReader reader(&options.get());
  ASSERT_TRUE(openSaved(reader, a));
  std::vector<uint8_t> types;
  while (reader.readHeader() != 0 && reader.currentType != kBlockFile) {
    types.push_back(reader.currentType);
    reader.seekToNextBlock();
  }
  EXPECT_EQ(types, (std::vector<uint8_t>{0x76, 0x77, 0x78, 0x79, 0x7C, 0x76}));
  EXPECT_EQ(reader.currentType, kBlockFile);
  EXPECT_EQ(reader.headerStart, fileAt);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ArchiveHeaders, EndOfFileQuietOrUnexpected) {
  // A clean end after the end block: nothing reported.
  {
    RawArchive a;
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(openSaved(reader, simpleArchive(a)));
    EXPECT_NE(reader.findBlock(kBlockEnd), 0u);
    reader.seekToNextBlock();
    EXPECT_EQ(reader.readHeader(), 0u);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(errorState.exitCode, 0u);
  }
  // A data area that runs past the end of the file: 103, warning.
  {
    RawEntry e = fileEntry("a.txt", "hello");
    e.packedSize = 1000;
    RawArchive a;
    a.marker().main().entry(e);
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(openSaved(reader, a));
    ASSERT_NE(reader.readHeader(), 0u);
    reader.seekToNextBlock();
    EXPECT_EQ(reader.readHeader(), 0u);
    EXPECT_EQ(errors(), std::vector<std::u16string>{message(103)});
    EXPECT_EQ(errorState.exitCode, 1u);
  }
}

TEST_F(ArchiveHeaders, OldStyleCommentBlockReadsThirteenBytes) {
  RawArchive a;
  a.marker().main().block(0x75, 0, Bytes(20, 0x41));
  size_t fileAt = a.offset();
  a.entry(fileEntry("a.txt", "x")).end();
  ArchiveReader reader(&options.get());
  ASSERT_TRUE(openSaved(reader, a));
  EXPECT_EQ(reader.readHeader(), 13u);
  EXPECT_EQ(reader.currentType, kBlockOldComment);
  EXPECT_EQ(reader.nextBlock, fileAt);
}

TEST_F(ArchiveHeaders, FindBlockAndFindSubBlock) {
  RawEntry stm;
  stm.type = 0x7A;
  stm.name = "STM";
  stm.data = {9, 9};
  RawArchive a;
  a.marker().main().entry(fileEntry("a.txt", "x")).entry(stm).entry(fileEntry("b.txt", "y")).end();
  a.block(0x74, 0x8000, Bytes(25, 0)); // after the end block: never reached
  struct Case {
    const char* what;
    bool sub;
    uint8_t type;
    const char* name;
    bool found;
  } cases[] = {
      {"file", false, kBlockFile, nullptr, true},
      {"end", false, kBlockEnd, nullptr, true},
      {"old comment", false, kBlockOldComment, nullptr, false},
      {"STM", true, 0, "STM", true},
      {"ST", true, 0, "ST", false},
      {"CMT", true, 0, "CMT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(openSaved(reader, a));
    size_t size = c.sub ? reader.findSubBlock(c.name) : reader.findBlock(c.type);
    EXPECT_EQ(size != 0, c.found);
    if (!c.found) {
      EXPECT_EQ(reader.currentType, kBlockEnd);
    }
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(ArchiveHeaders, FindBlockPollsForUserBreakEvery128Headers) {
  // pollUserBreak acts only 50 ms after its first call.
  pollUserBreak();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  for (int subBlocks : {126, 127}) {
    SCOPED_TRACE(subBlocks);
    RawArchive a;
    a.marker().main();
    RawEntry filler;
    filler.type = 0x7A;
    filler.name = "STM";
    for (int i = 0; i < subBlocks; i++) a.entry(filler);
    a.entry(fileEntry("a.txt", "x")).end();
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(openSaved(reader, a));
    testHost().cancelled = true;
    // The file is the 127th or the 128th header read.
    int64_t code = catchExit([&] { EXPECT_NE(reader.findBlock(kBlockFile), 0u); });
    EXPECT_EQ(code, subBlocks == 127 ? 255 : -1);
    testHost().cancelled = false;
  }
}

// ===========================================================================
// Encrypted headers
// ===========================================================================

class ArchiveEncrypted : public ArchiveOpen {
protected:
  void SetUp() override {
    ArchiveOpen::SetUp();
    if (!archiveCipherReady()) GTEST_SKIP() << "ArchiveCipher does not decrypt yet";
  }
  const Bytes salt = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

  // Main header with flag 0x0080, then an encrypted file header and an
  // encrypted 13-byte end block.
  RawArchive encrypted(const std::u16string& password) {
    RawArchive a;
    a.marker().main(0x0080 | 0x0200, 36).encryptHeaders(password, salt);
    a.entry(fileEntry("a.txt", "hello")).end(0x0002 | 0x0008, 0x12345678, 3);
    return a;
  }
};

TEST_F(ArchiveEncrypted, HeadersAreDecryptedWithTheOptionsPassword) {
  options->password.setPassword(u"secret");
  RawArchive a = encrypted(u"secret");
  ArchiveReader reader(&options.get());
  ASSERT_TRUE(openSaved(reader, a));
  EXPECT_TRUE(reader.headersEncrypted);
  ASSERT_NE(reader.readHeader(), 0u);
  EXPECT_STREQ(reader.fileEntry.name8, "a.txt");
  // The data area follows salt, header and padding.
  EXPECT_EQ(reader.nextBlock - reader.fileEntry.packedSize,
            reader.headerStart + 8 + ((reader.fileEntry.headerSize + 15) & ~15u));
  reader.seekToNextBlock();
  // The end block is 13 bytes: one cipher unit holds all of them.
  EXPECT_EQ(reader.readHeader(), 13u);
  EXPECT_EQ(reader.currentType, kBlockEnd);
  EXPECT_EQ(reader.endRecord.dataCrc, 0x12345678u);
  EXPECT_EQ(reader.endRecord.volumeNumber, 3u);
  EXPECT_EQ(reader.nextBlock, a.size());
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(testHost().passwordAsked, 0);
}

TEST_F(ArchiveEncrypted, PasswordIsAskedOnceWhenUnknown) {
  testHost().passwordAnswers = {u"secret"};
  ArchiveReader reader(&options.get());
  ASSERT_TRUE(openSaved(reader, encrypted(u"secret")));
  ASSERT_NE(reader.findBlock(kBlockEnd), 0u);
  EXPECT_EQ(testHost().passwordAsked, 1);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ArchiveEncrypted, CancelledPasswordClosesAndEnds) {
  ArchiveReader reader(&options.get());
  std::u16string file = save(encrypted(u"secret"), "enc.zop");
  ASSERT_TRUE(openFile(reader, file));
  EXPECT_EQ(catchExit([&] { reader.openArchive(true); }), 255);
  EXPECT_FALSE(reader.isOpen());
  EXPECT_EQ(errorState.exitCode, 255u);
}

TEST_F(ArchiveEncrypted, WrongPasswordStopsTheArchive) {
  options->password.setPassword(u"wrong");
  ArchiveReader reader(&options.get());
  std::u16string file = save(encrypted(u"secret"), "enc.zop");
  ASSERT_TRUE(openFile(reader, file));
  EXPECT_TRUE(reader.openArchive(true)); // the look-ahead met the bad header
  EXPECT_TRUE(reader.stopReading);
  EXPECT_TRUE(reader.brokenHeader);
  EXPECT_EQ(reader.readHeader(), 0u);
  EXPECT_EQ(errors(), std::vector<std::u16string>{message(112, file)});
  EXPECT_EQ(errorState.exitCode, 3u);
}

TEST_F(ArchiveEncrypted, DamagedFileHeaderNamedOnlyWhenWholeHeaderChecks) {
  // Flag 0x0008 restricts the check to the parsed bytes; the stored check
  // here covers the whole header (including an unparsed tail), so the parsed
  // check fails while the whole-header check matches.
  options->password.setPassword(u"secret");
  RawEntry e = fileEntry("a.txt", "hello");
  e.flags |= 0x0008;
  e.tail = {1, 2, 3};
  e.checkedLength = 32 + 5 + 3;
  RawArchive a;
  a.marker().main(0x0080 | 0x0200, 36).encryptHeaders(u"secret", salt).entry(e).end();
  ArchiveReader reader(&options.get());
  // Reported by the look-ahead for a comment, and again when read.
  ASSERT_TRUE(openSaved(reader, a));
  ASSERT_NE(reader.readHeader(), 0u);
  EXPECT_STREQ(reader.fileEntry.name8, "a.txt");
  EXPECT_EQ(errors(), std::vector<std::u16string>(2, message(104, u"a.txt")));
  EXPECT_EQ(errorState.exitCode, 1u);
  EXPECT_FALSE(reader.stopReading);
  // Without encryption the same header is reported as well; with a wrong
  // stored check it is not named but stops the archive (message 112).
  struct Case {
    const char* what;
    bool encrypt;
    int checkDelta;
    std::u16string expected;
  } cases[] = {{"plain", false, 0, message(104, u"a.txt")},
               {"encrypted, wrong check", true, 1, message(112, path16("test.zop"))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetTestHost();
    RawEntry f = e;
    f.checkDelta = c.checkDelta;
    RawArchive b;
    b.marker().main(c.encrypt ? 0x0080 | 0x0200 : 0x0200, 36);
    if (c.encrypt) b.encryptHeaders(u"secret", salt);
    b.entry(f).end();
    ArchiveReader again(&options.get());
    ASSERT_TRUE(openSaved(again, b));
    EXPECT_EQ(errors(), std::vector<std::u16string>{c.expected});
  }
}

TEST_F(ArchiveEncrypted, EndBlockWithZeroTailIsAccepted) {
  // An end block whose check fails but whose last 7 stored bytes are zero
  // (flag 0x0004): ciphertext with a zero tail whose plain text has type 0x7B
  // and flag 0x0004 is searched for.
  options->password.setPassword(u"secret");
  DerivedKey k = deriveHeaderKey(u"secret", salt);
  auto craft = [&](bool zeroTailFlag) {
    Bytes unit(16, 0);
    for (uint32_t n = 0;; n++) {
      for (int i = 0; i < 4; i++) unit[i] = (uint8_t)(n >> (8 * i));
      Bytes plain = aesCbcDecrypt(k.key, k.iv, unit);
      // A size beyond the unit: the file has no more bytes, so 7 stay valid.
      uint16_t size = (uint16_t)(plain[5] | plain[6] << 8);
      uint16_t check = (uint16_t)referenceCrc(Bytes(plain.begin() + 2, plain.begin() + 7));
      if (plain[2] == 0x7B && ((plain[3] & 0x04) != 0) == zeroTailFlag && size > 16 &&
          check != (uint16_t)(plain[0] | plain[1] << 8))
        return unit;
    }
  };
  for (bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    resetTestHost();
    errorState.reset();
    RawArchive a;
    a.marker().main(0x0080 | 0x0200, 36).encryptHeaders(u"secret", salt);
    a.entry(fileEntry("a.txt", "hello"));
    a.raw(salt).raw(craft(flag));
    ArchiveReader reader(&options.get());
    ASSERT_TRUE(openSaved(reader, a));
    ASSERT_NE(reader.findBlock(kBlockFile), 0u);
    reader.seekToNextBlock();
    size_t size = reader.readHeader();
    if (flag) {
      EXPECT_EQ(size, 7u);
      EXPECT_EQ(reader.currentType, kBlockEnd);
      EXPECT_TRUE(errors().empty());
      EXPECT_EQ(reader.tell(), a.size()); // the position was restored
    } else {
      EXPECT_EQ(size, 0u);
      EXPECT_EQ(errors(), std::vector<std::u16string>{message(112, path16("test.zop"))});
    }
  }
}

} // namespace
