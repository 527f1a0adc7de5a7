// The decisions around the prompt dialogs: replace answers and what they
// remember, the password asked once per run, the next-volume question.
#include <sys/stat.h>

#include <string>

#include "platform/Prompts.h"
#include "state/SfxState.h"
#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"

namespace {

std::u16string passwordText(const ProtectedPassword& p) {
  WChar plain[ProtectedPassword::kUnits];
  p.getPassword(plain, ProtectedPassword::kUnits);
  return plain;
}

} // namespace

class PromptsTest : public ArchiveFixture {
protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    sfx.overwriteAll = sfx.skipExisting = false;
    result.clearPassword();
  }
  void TearDown() override {
    result.destroyPassword();
    sfx.cmdPassword.clearPassword();
    sfx.dialogPassword.clearPassword();
    ArchiveFixture::TearDown();
  }
  // A new temporary folder and state, for tables of cases inside one test.
  void fresh() {
    TearDown();
    SetUp();
  }
  // A read-only file in the temporary folder; its UTF-16 path in a name buffer.
  void existingFile(WChar* buffer) {
    saveBytes(path("old.txt"), {'x'});
    ::chmod(path("old.txt").c_str(), 0444);
    std::u16string p = path16("old.txt");
    std::copy(p.begin(), p.end(), buffer);
    buffer[p.size()] = 0;
  }
  bool writable() const {
    struct stat st = {};
    ::stat(path("old.txt").c_str(), &st);
    return (st.st_mode & 0200) != 0;
  }

  ProtectedPassword result = {};
};

// ===========================================================================
// askReplace
// ===========================================================================

TEST_F(PromptsTest, ReplaceAnswers) {
  struct Case {
    char dialog;            // what the dialog answers
    char expected;          // what askReplace returns
    bool attributesCleared; // the existing file became writable
    bool overwriteAll, skipExisting, cancelled;
  } cases[] = {
      {'Y', 'Y', true, false, false, false},  {'A', 'Y', true, true, false, false},
      {'N', 'N', false, false, false, false}, {'L', 'N', false, false, true, false},
      {'C', 'C', false, false, false, true},  {'?', 'N', false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    fresh();
    WChar name[kNameSize];
    existingFile(name);
    testHost().replaceAnswers = {c.dialog};
    EXPECT_EQ(askReplace(name, 10, 0x5A8C6B2E), c.expected);
    EXPECT_EQ(writable(), c.attributesCleared);
    EXPECT_EQ(sfx.overwriteAll, c.overwriteAll);
    EXPECT_EQ(sfx.skipExisting, c.skipExisting);
    EXPECT_EQ(sfx.cancelled, c.cancelled);
    EXPECT_EQ(testHost().replaceAsked, 1);
  }
}

TEST_F(PromptsTest, AnswersForAllFilesAreNotAskedAgain) {
  WChar name[kNameSize];
  existingFile(name);
  testHost().replaceAnswers = {'L'};
  EXPECT_EQ(askReplace(name, 1, 0), 'N');
  EXPECT_EQ(askReplace(name, 1, 0), 'N');
  EXPECT_EQ(testHost().replaceAsked, 1);

  // Yes to all wins over never once both are on; the attributes are cleared.
  sfx.overwriteAll = true;
  EXPECT_EQ(askReplace(name, 1, 0), 'Y');
  EXPECT_TRUE(writable());
  EXPECT_EQ(testHost().replaceAsked, 1);
}

TEST_F(PromptsTest, RenameGivesTheNewNameAndACancelledRenameAsksAgain) {
  WChar name[kNameSize];
  existingFile(name);
  testHost().replaceAnswers = {'R', 'R'};
  testHost().renameAnswers = {}; // the first rename is cancelled
  // After the cancelled rename the question comes again and answers 'R';
  // that rename is cancelled too, the third question answers 'N' (empty queue).
  EXPECT_EQ(askReplace(name, 1, 0), 'N');
  EXPECT_EQ(testHost().replaceAsked, 3);

  testHost().replaceAnswers = {'R'};
  testHost().renameAnswers = {u"renamed.txt"};
  char name8[kNameSize] = "old.txt";
  WChar name16[kNameSize] = u"old.txt";
  EXPECT_EQ(askReplace(name8, name16, 1, 0), 'R');
  EXPECT_EQ(std::string(name8), "renamed.txt");
  EXPECT_EQ(std::u16string(name16), u"renamed.txt");
}

// ===========================================================================
// askPassword
// ===========================================================================

TEST_F(PromptsTest, CommandLinePasswordIsUsedWithoutDialog) {
  sfx.cmdPassword.setPassword(u"fromcmd");
  EXPECT_TRUE(askPassword(1, u"a.txt", result));
  EXPECT_EQ(passwordText(result), u"fromcmd");
  EXPECT_EQ(testHost().passwordAsked, 0);
}

TEST_F(PromptsTest, PasswordIsAskedOnceForTwoFiles) {
  testHost().passwordAnswers = {u"typed"};
  EXPECT_TRUE(askPassword(1, u"a.txt", result));
  ProtectedPassword second = {};
  EXPECT_TRUE(askPassword(1, u"b.txt", second));
  EXPECT_EQ(passwordText(second), u"typed");
  EXPECT_EQ(testHost().passwordAsked, 1);
  EXPECT_EQ(passwordText(sfx.cmdPassword), u"typed");
  second.destroyPassword();
}

TEST_F(PromptsTest, CancelledOrEmptyPasswordGivesNone) {
  struct Case {
    bool answered; // OK with an empty text, or Cancel
    bool cancelled;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered);
    fresh();
    if (c.answered) testHost().passwordAnswers = {u""};
    result.setPassword(u"stale");
    EXPECT_FALSE(askPassword(2, u"archive.zop", result));
    EXPECT_FALSE(result.isSet());
    EXPECT_EQ(sfx.cancelled, c.cancelled);
    EXPECT_FALSE(sfx.cmdPassword.isSet());
  }
}

// ===========================================================================
// askNextVolume
// ===========================================================================

TEST_F(PromptsTest, NextVolumePathIsWrittenBackOnOk) {
  char name8[kNameSize] = "setup.part2.zop";
  WChar name16[kNameSize] = u"setup.part2.zop";
  testHost().volumeAnswers = {u"elsewhere/setup.part2.zop"};
  EXPECT_EQ(askNextVolume(name8, name16), 1);
  EXPECT_EQ(std::string(name8), "elsewhere/setup.part2.zop");
  EXPECT_EQ(std::u16string(name16), u"elsewhere/setup.part2.zop");

  EXPECT_EQ(askNextVolume(name8, nullptr), 0); // cancelled: nothing changes
  EXPECT_EQ(std::string(name8), "elsewhere/setup.part2.zop");
  EXPECT_FALSE(sfx.cancelled);
}
