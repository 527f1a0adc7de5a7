// Output files: overwrite modes and replace answers, automatic names,
// missing folders, folders of directory entries and their times.
#include <sys/stat.h>
#include <time.h>

#include "archive/BlockHeader.h"
#include "extract/OutputFile.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "tests/unit/ExtractFixture.h"

namespace {

// A pair of name buffers as the extraction keeps them.
struct Names {
  char n8[kNameSize];
  WChar n16[kNameSize];
  explicit Names(const std::string& utf8, bool wide = true) {
    copyBounded(n8, utf8.c_str(), kNameSize);
    copyBounded(n16, wide ? fromUtf8(utf8).c_str() : u"", kNameSize);
  }
};

} // namespace

class OutputFileTest : public ExtractFixture {
protected:
  // Runs createOutput for `names` with a DiskFile, writes "new" and closes it
  // when created. Returns the exit code when the process ended, else -1.
  int64_t create(Names& names, uint32_t mode, bool* created, bool* skipped) {
    return catchExit([&] {
      DiskFile file;
      *created = createOutput(options.get(), &file, names.n8, names.n16, mode, skipped, 3,
                              0x5A8C6B2E, false);
      if (*created) {
        file.write("new", 3);
        file.close();
      }
    });
  }
  // A directory entry with its times (modification only).
  static void folderEntry(FileEntry& e, uint32_t dos) {
    e.flags = 0x80E0;
    e.attributes = 0x10;
    e.unpackedSize = 0;
    e.dosTime = dos;
    e.modificationTime.fromDosStamp(dos);
    e.creationTime.clear();
    e.accessTime.clear();
  }
  static int64_t mtimeSeconds(const std::string& p) { return (int64_t)statOf(p).st_mtim.tv_sec; }
};

// ===========================================================================
// createOutput
// ===========================================================================

TEST_F(OutputFileTest, ExistingFileByModeAndAnswer) {
  struct Case {
    const char* what;
    uint32_t mode;
    char answer;          // replace answer for the ask mode
    bool created, skipped;
    const char* content;  // of f.txt afterwards
    int asked;
  } cases[] = {
      {"mode all", kOverwriteAll, 0, true, false, "new", 0},
      {"mode skip", kOverwriteSkip, 0, false, true, "old", 0},
      {"ask Y", kOverwriteAsk, 'Y', true, false, "new", 1},
      {"ask A", kOverwriteAsk, 'A', true, false, "new", 1},
      {"ask N", kOverwriteAsk, 'N', false, true, "old", 1},
      {"ask L", kOverwriteAsk, 'L', false, true, "old", 1},
      {"mode 4 asks too", 4, 'Y', true, false, "new", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    saveBytes(out("f.txt"), {'o', 'l', 'd'});
    ::chmod(out("f.txt").c_str(), 0444);
    if (c.answer != 0) testHost().replaceAnswers = {c.answer};
    Names names(out("f.txt"));
    bool created = false, skipped = false;
    EXPECT_EQ(create(names, c.mode, &created, &skipped), -1);
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(content("f.txt"), c.content);
    EXPECT_EQ(testHost().replaceAsked, c.asked);
    // "All" is remembered by the question itself: the options keep "ask".
    EXPECT_EQ(options->overwriteMode, kOverwriteAsk);
    EXPECT_EQ(sfx.overwriteAll, c.answer == 'A');
    EXPECT_EQ(sfx.skipExisting, c.answer == 'L');
  }
}

TEST_F(OutputFileTest, CancelEndsTheRunWithUserBreak) {
  saveBytes(out("f.txt"), {'o', 'l', 'd'});
  testHost().replaceAnswers = {'C'};
  Names names(out("f.txt"));
  bool created = false, skipped = false;
  EXPECT_EQ(create(names, kOverwriteAsk, &created, &skipped), (int64_t)kExitUserBreak);
  EXPECT_TRUE(sfx.cancelled);
  EXPECT_EQ(content("f.txt"), "old");
}

TEST_F(OutputFileTest, RenameAnswerTakesTheTypedName) {
  struct Case {
    bool wholePath;       // the typed name is a full path, else a bare name
    std::string typed;    // relative to the destination when wholePath
    std::string expected; // where the file lands, relative to the destination
  } cases[] = {
      {false, "b.txt", "sub/b.txt"}, // no folder part: the name part changes
      {true, "other/c.txt", "other/c.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    fresh();
    std::filesystem::create_directory(out("sub"));
    saveBytes(out("sub/a.txt"), {'o', 'l', 'd'});
    testHost().replaceAnswers = {'R'};
    testHost().renameAnswers = {fromUtf8(c.wholePath ? out(c.typed) : c.typed)};
    Names names(out("sub/a.txt"));
    bool created = false, skipped = false;
    EXPECT_EQ(create(names, kOverwriteAsk, &created, &skipped), -1);
    EXPECT_TRUE(created);
    EXPECT_EQ(content(c.expected), "new");
    EXPECT_EQ(content("sub/a.txt"), "old");
    EXPECT_EQ(std::string(names.n8), out(c.expected));
    EXPECT_EQ(std::u16string(names.n16), fromUtf8(out(c.expected)));
  }
}

TEST_F(OutputFileTest, MissingFoldersAreMadeOnTheSecondTry) {
  Names names(out("x/y/z.txt"), false);
  bool created = false, skipped = false;
  EXPECT_EQ(create(names, kOverwriteAsk, &created, &skipped), -1);
  EXPECT_TRUE(created);
  EXPECT_EQ(content("x/y/z.txt"), "new");
}

// ===========================================================================
// autoRename
// ===========================================================================

TEST_F(OutputFileTest, AutomaticNamesCountUpBeforeTheExtension) {
  struct Case {
    const char* name;
    std::vector<const char*> taken;
    const char* expected;
  } cases[] = {
      {"a.txt", {"a.txt"}, "a(1).txt"},
      {"a.txt", {"a.txt", "a(1).txt"}, "a(2).txt"},
      {"a", {"a"}, "a(1)"},
      {"d.x/file", {"d.x/file"}, "d.x/file(1)"}, // a dot in the folder is no extension
      {"t.tar.gz", {"t.tar.gz"}, "t.tar(1).gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    std::filesystem::create_directory(out("d.x"));
    for (const char* t : c.taken) saveBytes(out(t), {'t'});
    for (bool wide : {false, true}) {
      Names names(out(c.name), wide);
      EXPECT_TRUE(autoRename(names.n8, names.n16));
      EXPECT_EQ(std::string(names.n8), out(c.expected));
      EXPECT_EQ(std::u16string(names.n16), wide ? fromUtf8(out(c.expected)) : u"");
    }
  }
  Names tooLong(std::string(1015, 'n'));
  EXPECT_FALSE(autoRename(tooLong.n8, tooLong.n16));
}

// Many entries of one name, renamed automatically: each rename goes on from
// the number the last one got instead of trying every number from 1 again
// (which made 3,000 such entries take most of a minute). The names are
// those the counting from 1 gives.
TEST_F(OutputFileTest, AutomaticNamesOfOneNameGoOnFromTheLastNumber) {
  const uint32_t kCount = 2000;
  saveBytes(out("a.txt"), {'t'});
  uint32_t before = autoRenameCandidateCount();
  for (uint32_t i = 1; i <= kCount; i++) {
    Names names(out("a.txt"));
    ASSERT_TRUE(autoRename(names.n8, names.n16));
    std::string expected = out("a(" + std::to_string(i) + ").txt");
    ASSERT_EQ(std::string(names.n8), expected);
    saveBytes(expected, {'t'});
  }
  EXPECT_LE(autoRenameCandidateCount() - before, 2 * kCount);

  // A number that became free again is not reused, but a name last renamed
  // in another folder (or whose last automatic name is gone) starts at 1.
  std::filesystem::remove(out("a(7).txt"));
  Names next(out("a.txt"));
  ASSERT_TRUE(autoRename(next.n8, next.n16));
  EXPECT_EQ(std::string(next.n8), out("a(2001).txt"));
  std::filesystem::create_directory(out("other"));
  saveBytes(out("other/a.txt"), {'t'});
  Names elsewhere(out("other/a.txt"));
  ASSERT_TRUE(autoRename(elsewhere.n8, elsewhere.n16));
  EXPECT_EQ(std::string(elsewhere.n8), out("other/a(1).txt"));
  Names again(out("a.txt"));
  ASSERT_TRUE(autoRename(again.n8, again.n16));
  EXPECT_EQ(std::string(again.n8), out("a(7).txt"));
}

// ===========================================================================
// Folders
// ===========================================================================

TEST_F(OutputFileTest, FolderEntries) {
  const uint32_t kDos = 0x4A215C00; // 2017-01-01 11:32:00
  struct Case {
    const char* what;
    bool folderExists, fileInTheWay;
    char answer;
    bool done;
  } cases[] = {
      {"new folder with missing parents", false, false, 0, true},
      {"existing folder", true, false, 0, true},
      {"file in the way, replaced", false, true, 'Y', true},
      {"file in the way, kept", false, true, 'N', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    std::string target = c.fileInTheWay ? "f" : "p/q/f";
    if (c.folderExists) std::filesystem::create_directories(out(target));
    if (c.fileInTheWay) saveBytes(out(target), {'x'});
    if (c.answer != 0) testHost().replaceAnswers = {c.answer};
    Names names(out(target));
    FileEntry entry;
    folderEntry(entry, kDos);
    EXPECT_EQ(createFolder(options.get(), names.n8, names.n16, entry), c.done);
    EXPECT_EQ(std::filesystem::is_directory(out(target)), c.done);
    if (c.done) {
      EXPECT_EQ(mtimeSeconds(out(target)), localDosSeconds(kDos));
      EXPECT_TRUE(errors().empty());
      EXPECT_EQ(errorState.exitCode, kExitSuccess);
    } else {
      EXPECT_EQ(errors(), std::vector<std::u16string>{message(111, fromUtf8(out(target)))});
      EXPECT_EQ(errorState.exitCode, kExitCreateFailed);
      EXPECT_EQ(content(target), "x");
    }
  }
}

TEST_F(OutputFileTest, ReadOnlyFolderGetsItsTimesAndStaysReadOnly) {
  std::filesystem::create_directory(out("ro"));
  ::chmod(out("ro").c_str(), 0555);
  FileStamp stamp;
  stamp.fromDosStamp(0x4A215C00);
  setFolderTimes(out("ro").c_str(), nullptr, &stamp, nullptr, nullptr);
  EXPECT_EQ(mtimeSeconds(out("ro")), localDosSeconds(0x4A215C00));
  EXPECT_EQ(statOf(out("ro")).st_mode & 0222, 0u);
  ::chmod(out("ro").c_str(), 0755);
}
