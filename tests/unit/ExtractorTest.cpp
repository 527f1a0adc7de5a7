// The extraction flow end to end: raw archives in a temporary folder,
// extracted by the Extractor into a destination folder beside them.
#include <sys/stat.h>
#include <time.h>

#include <set>

#include "platform/ErrorState.h"
#include "tests/unit/ExtractFixture.h"

namespace {

// Nanoseconds since 1970 of a DOS date-time taken as local time, plus a
// fraction in 100-ns units (independent of the core's time code).
int64_t localDosNanoseconds(uint32_t dos, uint32_t fraction) {
  return localDosSeconds(dos) * 1000000000LL + (int64_t)fraction * 100;
}

int64_t nanoseconds(const struct timespec& ts) {
  return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Extended-time bytes: the modification time with a 3-byte fraction and the
// access time with its own DOS time and a 3-byte fraction.
Bytes extendedTimes(uint32_t modificationFraction, uint32_t accessDos, uint32_t accessFraction) {
  Bytes b;
  put16(b, 0xB0B0); // modification: present, 3 bytes; access: present, 3 bytes
  put8(b, modificationFraction);
  put8(b, modificationFraction >> 8);
  put8(b, modificationFraction >> 16);
  put32(b, accessDos);
  put8(b, accessFraction);
  put8(b, accessFraction >> 8);
  put8(b, accessFraction >> 16);
  return b;
}

// The compact Unicode name form that spells an ASCII text with literal bytes.
std::string encodedUnicodeName(const std::string& name8, const std::string& wide) {
  std::string field = name8;
  field.push_back('\0');
  field.push_back('\0'); // high byte
  for (size_t i = 0; i < wide.size(); i += 4) {
    field.push_back('\0'); // four "literal byte" operations
    field.append(wide.substr(i, 4));
  }
  return field;
}

const uint16_t kDirectoryFlags = 0x8000 | 0x00E0;

} // namespace

class ExtractorTest : public ExtractFixture {};

// ===========================================================================
// Data, times, attributes
// ===========================================================================

TEST_F(ExtractorTest, StoredEntryRestoresDataTimesAndAttributes) {
  RawEntry e;
  e.name = "data\\big.bin";
  e.data = pattern(100000, 7);
  e.attributes = 0x21; // read-only, archive
  e.flags |= 0x1000;
  const uint32_t kAccessDos = 0x5A8D0000; // 2025-04-13 00:00:00
  e.times = extendedTimes(1234567, kAccessDos, 1);

  EXPECT_EQ(extract(archiveOf({e})), -1);
  EXPECT_EQ(errorState.exitCode, kExitSuccess);
  EXPECT_TRUE(errors().empty());
  // The times first: reading the file may touch its access time.
  struct stat st = statOf(out("data/big.bin"));
  EXPECT_EQ(nanoseconds(st.st_mtim), localDosNanoseconds(e.dosTime, 1234567));
  EXPECT_EQ(nanoseconds(st.st_atim), localDosNanoseconds(kAccessDos, 1));
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the read-only attribute was not set";
  EXPECT_EQ(loadBytes(out("data/big.bin")), e.data);
  EXPECT_EQ(extractor->extractedCount, 1u);
  ASSERT_EQ(testHost().fileLines.size(), 1u);
  EXPECT_EQ(testHost().fileLines[0], u"data\\big.bin");
}

TEST_F(ExtractorTest, TimeModesOffLeaveTheSystemTimes) {
  options->modificationTimeMode = 0;
  options->accessTimeMode = 0;
  EXPECT_EQ(extract(archiveOf({storedFile("now.txt", "x")})), -1);
  struct stat st = statOf(out("now.txt"));
  EXPECT_GT(st.st_mtim.tv_sec, time(nullptr) - 600);
}

TEST_F(ExtractorTest, CrcMismatchReports113AndDeletesUnlessDamagedFilesAreKept) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keep damaged" : "delete damaged");
    fresh();
    options->keepDamaged = keep;
    RawEntry e = storedFile("bad.txt", "payload");
    e.dataCrc = 0x12345678;
    EXPECT_EQ(extract(archiveOf({e})), -1);
    EXPECT_EQ(errorState.exitCode, kExitDamagedData);
    EXPECT_EQ(errors(), std::vector<std::u16string>{message(113, u"bad.txt")});
    EXPECT_EQ(isFile("bad.txt"), keep);
    if (keep) {
      EXPECT_EQ(content("bad.txt"), "payload");
    }
  }
}

TEST_F(ExtractorTest, NothingSelectedEndsWithCode10AndNoVisibleMessage) {
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    const char* mask;
  } cases[] = {
      {"no entry matches", {storedFile("a.txt", "a")}, "other.txt"},
      {"empty archive", {}, "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    options->selectionMasks.clear();
    options->selectionMasks.addPair(c.mask);
    RawArchive a;
    a.marker().main();
    for (const RawEntry& e : c.entries) a.entry(e);
    a.end();
    EXPECT_EQ(extract(a), -1);
    EXPECT_EQ(errorState.exitCode, kExitNothingExtracted);
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(isFile("a.txt"));
  }
}

TEST_F(ExtractorTest, DirectoryEntryCreatesTheFolderWithItsTimes) {
  RawEntry dir;
  dir.flags = kDirectoryFlags;
  dir.name = "top\\sub";
  dir.attributes = 0x10;
  dir.dosTime = 0x4A215C00; // 2017-01-01 11:32:00

  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "folder exists" : "new folder");
    fresh();
    if (existing) std::filesystem::create_directories(out("top/sub"));
    EXPECT_EQ(extract(archiveOf({dir})), -1);
    EXPECT_EQ(errorState.exitCode, kExitSuccess);
    EXPECT_TRUE(std::filesystem::is_directory(out("top/sub")));
    EXPECT_EQ(nanoseconds(statOf(out("top/sub")).st_mtim), localDosNanoseconds(dir.dosTime, 0));
    EXPECT_EQ(extractor->extractedCount, 1u);
    EXPECT_TRUE(extractor->lastOutputDone);
  }
}

// ===========================================================================
// Which entries are extracted
// ===========================================================================

TEST_F(ExtractorTest, UnpackVersionDecidesForCompressedEntriesOnly) {
  struct Case {
    uint8_t method;
    bool extracted;
    uint32_t exitCode;
  } cases[] = {{0x33, false, kExitWarning}, {0x30, true, kExitSuccess}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    fresh();
    RawEntry e = storedFile("old.txt", "old data");
    e.unpackVersion = 20;
    e.method = c.method;
    EXPECT_EQ(extract(archiveOf({e, storedFile("next.txt", "next")})), -1);
    EXPECT_EQ(errorState.exitCode, c.exitCode);
    EXPECT_EQ(isFile("old.txt"), c.extracted);
    if (c.extracted) {
      EXPECT_EQ(content("old.txt"), "old data");
    } else {
      EXPECT_EQ(errors(), std::vector<std::u16string>{message(108, u"old.txt")});
    }
    EXPECT_EQ(content("next.txt"), "next");
  }
}

TEST_F(ExtractorTest, EntryContinuedFromAnEarlierVolumeIsNotExtracted) {
  RawEntry tail = storedFile("tail.txt", "second half of something");
  tail.flags |= 0x0001;
  EXPECT_EQ(extract(archiveOf({tail, storedFile("after.txt", "after")})), -1);
  EXPECT_FALSE(isFile("tail.txt"));
  EXPECT_EQ(content("after.txt"), "after");
  EXPECT_EQ(errorState.exitCode, kExitSuccess);
}

TEST_F(ExtractorTest, AuthenticitySubBlockStopsAtTheNextFile) {
  RawEntry av;
  av.type = 0x7A;
  av.name = "AV";
  av.data = {1, 2, 3, 4};
  EXPECT_EQ(extract(archiveOf({storedFile("before.txt", "b"), av, storedFile("after.txt", "a")})),
            -1);
  EXPECT_TRUE(isFile("before.txt"));
  EXPECT_FALSE(isFile("after.txt"));
}

TEST_F(ExtractorTest, VersionSuffixNeedsAnExactMask) {
  RawEntry v = storedFile("file.txt;2", "v2");
  v.flags |= 0x0800;
  EXPECT_EQ(extract(archiveOf({v, storedFile("plain.txt", "p")})), -1);
  EXPECT_FALSE(std::filesystem::exists(out("file.txt;2")));
  EXPECT_TRUE(isFile("plain.txt"));
}

TEST_F(ExtractorTest, SolidArchiveDecodesUnselectedEntriesWithoutOutput) {
  options->selectionMasks.clear();
  options->selectionMasks.addPair("keep.txt");
  RawEntry skip = storedFile("skip.bin", "skipped bytes");
  skip.dataCrc = 0x0BADC0DE; // never checked for a skipped entry
  RawEntry keep = storedFile("keep.txt", "kept");
  keep.flags |= 0x0010;
  EXPECT_EQ(extract(archiveOf({skip, keep}, 0x0008)), -1);
  EXPECT_FALSE(isFile("skip.bin"));
  EXPECT_EQ(content("keep.txt"), "kept");
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(errorState.exitCode, kExitSuccess);
  EXPECT_EQ(testHost().fileLines, (std::vector<std::u16string>{u"S:skip.bin", u"keep.txt"}));
}

TEST_F(ExtractorTest, CancelledPasswordReports115AndEndsTheArchive) {
  RawEntry secret = storedFile("secret.txt", "ciphertext");
  secret.flags |= 0x0004;
  EXPECT_EQ(extract(archiveOf({secret, storedFile("later.txt", "l")})), -1);
  EXPECT_EQ(testHost().passwordAsked, 1);
  EXPECT_EQ(errors(), std::vector<std::u16string>{message(115, u"secret.txt")});
  EXPECT_FALSE(isFile("secret.txt"));
  EXPECT_FALSE(isFile("later.txt"));
  EXPECT_TRUE(extractor->wrongPasswordSeen);
  EXPECT_EQ(errorState.exitCode, kExitNothingExtracted);
}

// ===========================================================================
// Existing files and names
// ===========================================================================

TEST_F(ExtractorTest, RenameModeExtractsBesideTheExistingFiles) {
  options->overwriteMode = kOverwriteRename;
  saveBytes(out("a.txt"), {'o', 'l', 'd'});
  RawArchive a = archiveOf({storedFile("a.txt", "new")});
  EXPECT_EQ(extract(a), -1);
  EXPECT_EQ(content("a(1).txt"), "new");
  EXPECT_EQ(extract(a), -1);
  EXPECT_EQ(content("a(2).txt"), "new");
  EXPECT_EQ(content("a.txt"), "old");
  EXPECT_EQ(testHost().replaceAsked, 0);
}

TEST_F(ExtractorTest, AskModeFollowsTheAnswer) {
  struct Case {
    char answer;
    const char* expected;
  } cases[] = {{'Y', "new"}, {'N', "old"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fresh();
    saveBytes(out("f.txt"), {'o', 'l', 'd'});
    testHost().replaceAnswers = {c.answer};
    EXPECT_EQ(extract(archiveOf({storedFile("f.txt", "new")})), -1);
    EXPECT_EQ(content("f.txt"), c.expected);
    EXPECT_EQ(testHost().replaceAsked, 1);
  }
}

TEST_F(ExtractorTest, RefusedNameIsRepairedAfterOneMessage110) {
  // The file system accepts '?', so the create is made to fail: a folder
  // holds the name.
  options->overwriteMode = kOverwriteAll;
  std::filesystem::create_directory(out("a?b.txt"));
  EXPECT_EQ(extract(archiveOf({storedFile("a?b.txt", "repaired")})), -1);
  EXPECT_EQ(content("a_b.txt"), "repaired");
  EXPECT_EQ(errors(), std::vector<std::u16string>{message(110, fromUtf8(out("a?b.txt")))});
  EXPECT_EQ(errorState.exitCode, kExitCreateFailed);
}

// ===========================================================================
// Path safety
// ===========================================================================

// Hostile names: each lands inside the destination (where given) or is
// refused with a message; nothing appears outside the destination.
TEST_F(ExtractorTest, HostileNamesStayInsideTheDestination) {
  struct Case {
    std::string field;    // the raw name field
    uint16_t extraFlags;  // 0x0200 for Unicode names
    std::string landsAt;  // relative to the destination; empty: refused
  } cases[] = {
      {"..\\..\\evil1.txt", 0, "evil1.txt"},
      {"../../evil2.txt", 0, "evil2.txt"},
      {"\\tmp\\evil3.txt", 0, "tmp/evil3.txt"},
      {"/tmp/evil4.txt", 0, "tmp/evil4.txt"},
      {"C:\\evil5.txt", 0, "C_/evil5.txt"},
      {"\\\\srv\\share\\evil6.txt", 0, "evil6.txt"},
      {"a.txt:evil7", 0, "a.txt_evil7"},
      {"dir/..\\..\\/evil8.txt", 0, "evil8.txt"},
      {"dir\\..\\..\\..\\..\\evil9.txt", 0, "evil9.txt"},
      {"CON", 0, "CON"},
      {"NUL", 0, "NUL"},
      {"COM1", 0, "COM1"},
      {"..", 0, ""},
      {"x\\..", 0, ""},
      {std::string(300, 'L') + ".txt", 0, ""},
      {"..\\..\\evil10.txt", 0x0200, "evil10.txt"}, // UTF-8 name field
      {encodedUnicodeName("safe.txt", "..\\..\\evil11.txt"), 0x0200, "evil11.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.substr(0, 60));
    fresh();
    options->overwriteMode = kOverwriteAll;
    RawEntry e = storedFile("", "hostile");
    e.name = c.field;
    e.flags |= c.extraFlags;
    extract(archiveOf({e}));

    // Nothing but the archive and the destination in the temporary folder,
    // and nothing of the names in the folders above it.
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
      std::string p = item.path().string();
      EXPECT_TRUE(p.rfind(destRoot, 0) == 0 || p + "/" == destRoot || p == path("test.zop"))
          << p;
    }
    for (const char* outside : {"evil1.txt", "evil2.txt", "evil3.txt", "evil4.txt",
                                "evil5.txt", "evil6.txt", "evil8.txt", "evil9.txt",
                                "evil10.txt", "evil11.txt"}) {
      EXPECT_FALSE(std::filesystem::exists(std::string("/tmp/") + outside)) << outside;
      EXPECT_FALSE(std::filesystem::exists(std::string("/") + outside)) << outside;
    }
    if (!c.landsAt.empty()) {
      EXPECT_EQ(content(c.landsAt), "hostile");
    } else {
      // Refused with message 110; nothing extracted makes the code 10.
      ASSERT_FALSE(errors().empty());
      EXPECT_EQ(errors()[0].rfind(message(110), 0), 0u) << toUtf8(errors()[0]);
      EXPECT_EQ(errorState.exitCode, kExitNothingExtracted);
    }
  }
}

// ===========================================================================
// Volumes and sub-blocks
// ===========================================================================

TEST_F(ExtractorTest, EntrySplitOverTwoVolumesIsJoined) {
  Bytes whole = pattern(1500, 3);
  Bytes first(whole.begin(), whole.begin() + 600), second(whole.begin() + 600, whole.end());

  RawEntry part1;
  part1.name = "joined.bin";
  part1.flags = 0x8000 | 0x0002;
  part1.data = first;
  part1.unpackedSize = (int64_t)whole.size();
  part1.dataCrc = referenceCrc(first); // a part's CRC covers its packed bytes
  RawArchive volume1;
  volume1.marker().main(0x0001).entry(part1).end(0x0001);

  RawEntry part2 = part1;
  part2.flags = 0x8000 | 0x0001;
  part2.data = second;
  part2.dataCrc = referenceCrc(whole);
  RawArchive volume2;
  volume2.marker().main(0x0001).entry(part2).end();
  save(volume2, "multi.z00");

  EXPECT_EQ(extract(volume1, "multi.zop"), -1);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(errorState.exitCode, kExitSuccess);
  EXPECT_EQ(loadBytes(out("joined.bin")), whole);
  EXPECT_EQ(extractor->extractedCount, 1u);
}

TEST_F(ExtractorTest, StreamAndSecuritySubBlocksAreRecordedWhereTheSystemLacksThem) {
  RawEntry stream;
  stream.type = 0x7A;
  stream.name = "STM";
  stream.subData = utf16Bytes(u":info");
  stream.data = {'s', 't', 'r', 'e', 'a', 'm'};
  RawEntry acl = stream;
  acl.name = "ACL";
  acl.subData.clear();

  options->selectionMasks.clear();
  options->selectionMasks.addPair("w*.txt"); // not exact: the archive is read to its end
  EXPECT_EQ(extract(archiveOf({storedFile("written.txt", "w"), stream, acl,
                               storedFile("unselected.bin", "u"), stream, acl})),
            -1);
  // Only the sub-blocks after the written file count.
  EXPECT_EQ(notRestored.streams, 1u);
  EXPECT_EQ(notRestored.securityDescriptors, 1u);
  EXPECT_EQ(std::u16string(notRestored.firstName), fromUtf8(out("written.txt")));
  EXPECT_EQ(content("written.txt"), "w");
  EXPECT_FALSE(std::filesystem::exists(out("written.txt:info")));
  EXPECT_EQ(errorState.exitCode, kExitSuccess);
}

TEST_F(ExtractorTest, SecurityDataGoesOnlyOntoWhatTheRunCreated) {
  // An "ACL" sub-block after each output: a new file, a file and a folder
  // that were there before, a new folder. Only the two new outputs get
  // their security data (here, where the system has none, they are the
  // ones counted as not restored); what existed keeps its own.
  RawEntry acl;
  acl.type = 0x7A;
  acl.name = "ACL";
  acl.data = {1, 0, 4, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto folder = [](const std::string& name) {
    RawEntry dir;
    dir.flags = kDirectoryFlags;
    dir.name = name;
    dir.attributes = 0x10;
    return dir;
  };
  std::filesystem::create_directories(out("old folder"));
  saveBytes(out("old.txt"), Bytes{'o'});
  options->overwriteMode = kOverwriteAll;
  EXPECT_EQ(extract(archiveOf({storedFile("new.txt", "n"), acl, storedFile("old.txt", "replaced"), acl,
                               folder("old folder"), acl, folder("new folder"), acl})),
            -1);
  EXPECT_EQ(errorState.exitCode, kExitSuccess);
  EXPECT_EQ(content("old.txt"), "replaced");
  EXPECT_TRUE(std::filesystem::is_directory(out("new folder")));
  EXPECT_EQ(notRestored.securityDescriptors, 2u);
  EXPECT_EQ(std::u16string(notRestored.firstName), fromUtf8(out("new.txt")));
}

TEST_F(ExtractorTest, TheDestinationItselfIsNeverASecurityTarget) {
  struct Case {
    std::string name; // relative to the destination prefix ("" = the prefix alone)
    bool destination;
  } cases[] = {
      {"", true}, {".", true}, {"sub/..", true}, {"sub", false}, {"sub/../x", false},
  };
  std::filesystem::create_directories(out("sub"));
  for (const Case& c : cases) {
    std::string name = destRoot + c.name;
    EXPECT_EQ(namesDestination(options.get(), name.c_str(), fromUtf8(name).c_str()), c.destination)
        << "'" << c.name << "'";
  }
  // A name that stripping left empty names nothing to apply to either.
  EXPECT_TRUE(namesDestination(options.get(), "", nullptr));
  // Without a prefix the destination is the current directory.
  Options& o = options.get();
  o.destPrefix8[0] = 0;
  o.destPrefix16[0] = 0;
  EXPECT_TRUE(namesDestination(o, ".", u"."));
  EXPECT_FALSE(namesDestination(o, "x", u"x"));
}
