// Tests of the error state: the precedence of recorded exit codes, the fatal
// path (open files closed, unfinished output deleted, the given code ending
// the process), the report operations, message output after a user break,
// the rotating string buffers and the path-length hint after a failed create.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/Platform.h"
#include "tests/unit/TestHost.h"

namespace fs = std::filesystem;

namespace {

// A message of the module's string table with its one argument filled in.
std::u16string messageWith(uint32_t id, const std::u16string& argument) {
  std::u16string text = moduleString(id);
  for (const char16_t* directive : {u"%s", u"%d"}) {
    size_t at = text.find(directive);
    if (at != std::u16string::npos) return text.replace(at, 2, argument);
  }
  return text;
}

class ErrorStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetTestHost();
    errorState.reset();
    messageCount = 0;
    char pattern[] = "/tmp/ostrel-es-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    errorState.reset();
    messageCount = 0;
    resetTestHost();
    fs::remove_all(root);
  }

  std::u16string path16(const std::string& name) const { return fromUtf8(root + "/" + name); }
  bool exists(const std::string& name) const { return fs::exists(root + "/" + name); }

  std::string root; // a new temporary folder per test
};

// ===========================================================================
// Precedence
// ===========================================================================

TEST_F(ErrorStateTest, PrecedenceOfRecordedCodes) {
  struct Case {
    std::vector<uint32_t> recorded;
    uint32_t expected;
  };
  const Case cases[] = {
      // 1 and 255 only over 0
      {{1}, 1},
      {{255}, 255},
      {{1, 255}, 1},
      {{255, 1}, 255},
      {{3, 1}, 3},
      {{3, 255}, 3},
      {{9, 255}, 9},
      {{2, 1}, 2},
      {{2, 255}, 2},
      // 2 only over 0 and 1
      {{2}, 2},
      {{1, 2}, 2},
      {{255, 2}, 255},
      {{3, 2}, 3},
      {{9, 2}, 9},
      {{10, 2}, 10},
      // every other code replaces whatever was stored
      {{1, 3}, 3},
      {{2, 3}, 3},
      {{255, 3}, 3},
      {{3, 9}, 9},
      {{9, 3}, 3},
      {{10, 5}, 5},
      {{5, 6}, 6},
      {{6, 8}, 8},
      {{8, 10}, 10},
      {{1, 2, 255, 1}, 2},
      {{3, 1, 2, 255, 9, 1}, 9},
  };
  for (const Case& c : cases) {
    errorState.reset();
    std::string trace;
    for (uint32_t code : c.recorded) {
      errorState.recordExit(code);
      trace += std::to_string(code) + " ";
    }
    EXPECT_EQ(errorState.exitCode, c.expected) << "recorded " << trace;
    EXPECT_EQ(errorState.errorCount, c.recorded.size()) << "recorded " << trace;
  }
}

TEST_F(ErrorStateTest, ResetForgetsCodeAndCount) {
  errorState.recordExit(3);
  errorState.recordExit(1);
  errorState.reset();
  EXPECT_EQ(errorState.exitCode, 0u);
  EXPECT_EQ(errorState.errorCount, 0u);
  errorState.recordExit(1);
  EXPECT_EQ(errorState.exitCode, 1u);
}

// ===========================================================================
// The fatal path
// ===========================================================================

TEST_F(ErrorStateTest, FatalExitClosesFilesAndDeletesUnfinishedOutput) {
  {
    DiskFile existing;
    ASSERT_TRUE(existing.create(nullptr, path16("archive.bin").c_str(), DiskFile::kModeShareRead));
    existing.write("data", 4);
    ASSERT_TRUE(existing.close());
  }
  DiskFile archive;  // opened: only closed on the fatal path
  DiskFile output;   // created and still open: deleted
  DiskFile finished; // created and closed before: stays
  ASSERT_TRUE(archive.open(nullptr, path16("archive.bin").c_str(), 0));
  ASSERT_TRUE(output.create(nullptr, path16("output.bin").c_str(), DiskFile::kModeShareRead));
  output.write("half", 4);
  ASSERT_TRUE(finished.create(nullptr, path16("finished.bin").c_str(), DiskFile::kModeShareRead));
  ASSERT_TRUE(finished.close());

  // A fatal read error after a create error: the stored code stays 9, the
  // process ends with 2.
  errorState.recordExit(kExitCreateFailed);
  EXPECT_EQ(catchExit([&] { errorState.fatalExit(kExitFatal); }), 2);
  EXPECT_EQ(errorState.exitCode, 9u);
  EXPECT_EQ(errorState.errorCount, 2u);

  EXPECT_FALSE(archive.isOpen());
  EXPECT_FALSE(output.isOpen());
  EXPECT_TRUE(exists("archive.bin"));
  EXPECT_FALSE(exists("output.bin"));
  EXPECT_TRUE(exists("finished.bin"));
  EXPECT_EQ(DiskFile::closeAllFiles(), true) << "the table still held a file";
}

TEST_F(ErrorStateTest, FatalExitKeepsOutputWhoseDeletionIsNotAllowed) {
  DiskFile output;
  ASSERT_TRUE(output.create(nullptr, path16("kept.bin").c_str(), DiskFile::kModeShareRead));
  output.deleteAllowed = false;
  EXPECT_EQ(catchExit([&] { errorState.fatalExit(kExitWriteFailed); }), 5);
  EXPECT_FALSE(output.isOpen());
  EXPECT_TRUE(exists("kept.bin"));
}

TEST_F(ErrorStateTest, ReportOperationsThatEndTheProcess) {
  const std::u16string name = u"数据.bin";
  struct Case {
    const char* what;
    void (*operation)(const WChar*);
    int64_t exitCode;
    std::u16string line; // the logged line; empty: nothing is shown
  };
  const Case cases[] = {
      {"failRead", [](const WChar* n) { failRead(n); }, 2, messageWith(117, name)},
      {"failWrite", [](const WChar* n) { failWrite(n); }, 5, messageWith(116, name)},
      {"failClose", [](const WChar* n) { failClose(n); }, 2, moduleString(118)},
      {"failSeek", [](const WChar* n) { failSeek(n); }, 2, u""},
      {"failOutOfMemory", [](const WChar*) { failOutOfMemory(); }, 8, moduleString(107)},
      {"failUserBreak", [](const WChar*) { failUserBreak(); }, 255, u""},
  };
  for (const Case& c : cases) {
    resetTestHost();
    errorState.reset();
    messageCount = 0;
    EXPECT_EQ(catchExit([&] { c.operation(name.c_str()); }), c.exitCode) << c.what;
    EXPECT_EQ(errorState.exitCode, (uint32_t)c.exitCode) << c.what;
    std::vector<std::u16string> expected;
    if (!c.line.empty()) expected.push_back(c.line);
    EXPECT_EQ(testHost().errorLines, expected) << c.what;
    EXPECT_EQ(messageCount, expected.size()) << c.what;
  }
}

TEST_F(ErrorStateTest, ReportOperationsThatGoOn) {
  reportOpenError(u"a.txt");
  reportPlainText("CryptProtectMemory failed");
  sys::setLastError(kErrAccessDenied);
  reportCreateError(u"b.txt"); // no path-length hint: not a missing path
  EXPECT_EQ(testHost().errorLines,
            (std::vector<std::u16string>{messageWith(109, u"a.txt"), u"CryptProtectMemory failed",
                                         messageWith(110, u"b.txt")}));
  EXPECT_EQ(messageCount, 3u);
  EXPECT_EQ(errorState.exitCode, 0u) << "reports record no exit code";
}

// ===========================================================================
// Message output
// ===========================================================================

TEST_F(ErrorStateTest, ReportMessageLogsCountsAndKeepsTheLastError) {
  sys::setLastError(kErrSharingViolation);
  reportMessage(u"%s: %d", u"名字", 42);
  EXPECT_EQ(testHost().errorLines, std::vector<std::u16string>{u"名字: 42"});
  EXPECT_EQ(messageCount, 1u);
  EXPECT_EQ(sys::lastError(), (uint32_t)kErrSharingViolation);

  reportMessage(u"");
  reportId(516, u"x"); // an id without text
  EXPECT_EQ(testHost().errorLines.size(), 1u);
  EXPECT_EQ(messageCount, 1u);

  logErrorLine(nullptr); // no format: only counted
  EXPECT_EQ(messageCount, 2u);
  EXPECT_EQ(testHost().errorLines.size(), 1u);
}

TEST_F(ErrorStateTest, NothingIsLoggedAfterCancel) {
  testHost().cancelled = true;
  reportMessage(u"%s", u"after cancel");
  reportOpenError(u"a.txt");
  reportId(113, u"b.txt");
  EXPECT_TRUE(testHost().errorLines.empty());
  EXPECT_EQ(messageCount, 0u);
  // The fatal path still ends the process with its code.
  EXPECT_EQ(catchExit([] { failRead(u"c.txt"); }), 2);
  EXPECT_TRUE(testHost().errorLines.empty());
}

// ===========================================================================
// The string loader
// ===========================================================================

TEST_F(ErrorStateTest, LoadStringRotatesEightBuffers) {
  const WChar* first = loadString(109);
  ASSERT_EQ(std::u16string(first), moduleString(109));
  std::vector<const WChar*> buffers{first};
  const uint32_t others[] = {110, 111, 113, 117, 118, 120, 124};
  for (uint32_t id : others) {
    const WChar* s = loadString(id);
    EXPECT_EQ(std::u16string(s), moduleString(id));
    for (const WChar* b : buffers) EXPECT_NE(s, b) << "id " << id << " reused a buffer too early";
    buffers.push_back(s);
  }
  // Seven further strings later the first is still intact...
  EXPECT_EQ(std::u16string(first), moduleString(109));
  // ...and the eighth takes its buffer.
  const WChar* ninth = loadString(126);
  EXPECT_EQ(ninth, first);
  EXPECT_EQ(std::u16string(first), moduleString(126));
  EXPECT_EQ(loadString(110), buffers[1]);
}

TEST_F(ErrorStateTest, LoadStringOfAMissingIdIsEmpty) {
  EXPECT_EQ(std::u16string(loadString(516)), u"");
  EXPECT_EQ(std::u16string(loadString(122)), u"");
  EXPECT_EQ(std::u16string(loadString(9999)), u"");
}

// ===========================================================================
// The path-length hint after a failed create
// ===========================================================================

TEST_F(ErrorStateTest, CreateFailureUnderLongPathShowsTheLengthLimit) {
  // A current directory of exactly 30 characters.
  std::string current = root + "/" + std::string(29 - root.size(), 'c');
  ASSERT_EQ(current.size(), 30u);
  fs::create_directory(current);
  // Back to the previous current directory however the test ends.
  struct CurrentDirectory {
    char saved[4096] = {};
    ~CurrentDirectory() { EXPECT_EQ(chdir(saved), 0); }
  } restore;
  ASSERT_NE(getcwd(restore.saved, sizeof restore.saved), nullptr);
  ASSERT_EQ(chdir(current.c_str()), 0);

  struct Case {
    std::string name;
    bool limitShown;
  };
  // (absolute in the system's sense: a drive letter and a separator; the
  // POSIX layer finds no such folder)
  const std::string absoluteName = "C:\\missing\\" + std::string(239, 'a');
  const Case cases[] = {
      // 250 + 30 + 1 > 260: relative names count the current directory.
      {"missing/" + std::string(242, 'n'), true},
      // 229 + 30 + 1 = 260: not over the limit.
      {"missing/" + std::string(221, 'n'), false},
      // 230 + 30 + 1 = 261.
      {"missing/" + std::string(222, 'n'), true},
      // An absolute name of 250 characters counts alone.
      {absoluteName, false},
      {absoluteName + std::string(11, 'a'), true},
  };
  for (const Case& c : cases) {
    resetTestHost();
    errorState.reset();
    DiskFile file;
    std::u16string name = fromUtf8(c.name);
    EXPECT_FALSE(file.createOrReport(nullptr, name.c_str(), DiskFile::kModeShareRead));
    EXPECT_EQ(errorState.exitCode, 9u);
    std::vector<std::u16string> expected{messageWith(110, name)};
    if (c.limitShown) expected.push_back(messageWith(175, u"260"));
    EXPECT_EQ(testHost().errorLines, expected) << c.name.size() << " characters";
  }

  // The hint follows only a missing path: an existing folder in the way of
  // the file fails otherwise.
  std::string folder = std::string(250, 'f');
  fs::create_directory(current + "/" + folder);
  resetTestHost();
  DiskFile file;
  EXPECT_FALSE(file.createOrReport(nullptr, fromUtf8(folder).c_str(), DiskFile::kModeShareRead));
  EXPECT_NE(sys::lastError(), (uint32_t)kErrPathNotFound);
  EXPECT_EQ(testHost().errorLines.size(), 1u);
}

} // namespace
