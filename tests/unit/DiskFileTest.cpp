// Tests of the disk file object's edge cases: what release leaves behind,
// seeking without a file, the kind of a failed open, the 256-slot table of
// open files and the rules of SavedPosition.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/Platform.h"
#include "tests/unit/TestHost.h"

namespace fs = std::filesystem;

namespace {

class DiskFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetTestHost();
    errorState.reset();
    char pattern[] = "/tmp/ostrel-diskfile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    errorState.reset();
    resetTestHost();
    fs::remove_all(root);
  }
  std::u16string path16(const std::string& name) const { return fromUtf8(root + "/" + name); }
  bool exists(const std::string& name) const { return fs::exists(root + "/" + name); }
  void makeFile(const std::string& name, const std::string& content) {
    DiskFile f;
    ASSERT_TRUE(f.create(nullptr, path16(name).c_str(), DiskFile::kModeShareRead));
    f.write(content.data(), (uint32_t)content.size());
    ASSERT_TRUE(f.close());
  }

  std::string root;
};

TEST_F(DiskFileTest, ReleaseDeletesOnlyUnclosedCreatedFiles) {
  {
    DiskFile f;
    ASSERT_TRUE(f.create(nullptr, path16("unclosed.bin").c_str(), DiskFile::kModeShareRead));
    f.write("abc", 3);
    EXPECT_TRUE(exists("unclosed.bin"));
  }
  EXPECT_FALSE(exists("unclosed.bin")) << "created, written and destroyed without close";

  {
    DiskFile f;
    ASSERT_TRUE(f.create(nullptr, path16("closed.bin").c_str(), DiskFile::kModeShareRead));
    f.write("abc", 3);
    ASSERT_TRUE(f.close());
  }
  EXPECT_TRUE(exists("closed.bin")) << "closed explicitly before destruction";
  EXPECT_EQ(fs::file_size(root + "/closed.bin"), 3u);

  {
    DiskFile f; // opened, not created: release only closes
    ASSERT_TRUE(f.open(nullptr, path16("closed.bin").c_str(), 0));
  }
  EXPECT_TRUE(exists("closed.bin"));

  {
    DiskFile f; // created but deletion not allowed
    ASSERT_TRUE(f.create(nullptr, path16("kept.bin").c_str(), DiskFile::kModeShareRead));
    f.deleteAllowed = false;
  }
  EXPECT_TRUE(exists("kept.bin"));
}

TEST_F(DiskFileTest, SeekWithoutAFileSucceeds) {
  DiskFile f;
  EXPECT_TRUE(f.seek(100, sys::kSeekBegin));
  EXPECT_TRUE(f.seek(-5, sys::kSeekCurrent));
  EXPECT_EQ(errorState.errorCount, 0u);
}

TEST_F(DiskFileTest, KindOfAFailedOpen) {
  makeFile("present.bin", "x");
  fs::create_directory(root + "/folder");
  struct Case {
    std::string name;
    bool opened;
    uint32_t kind;
  };
  const Case cases[] = {
      {"missing.bin", false, DiskFile::kLastErrorNotFound},
      {"present.bin", true, DiskFile::kLastErrorNone},
      {"nofolder/missing.bin", false, DiskFile::kLastErrorNone}, // the path is missing
  };
  for (const Case& c : cases) {
    DiskFile f;
    f.lastErrorKind = DiskFile::kLastErrorRead; // set to 0 by every open
    EXPECT_EQ(f.open(nullptr, path16(c.name).c_str(), 0), c.opened) << c.name;
    EXPECT_EQ(f.lastErrorKind, c.kind) << c.name;
    EXPECT_FALSE(f.createdHere) << c.name;
  }
  // openOrReport reports (109) and records nothing.
  DiskFile f;
  EXPECT_FALSE(f.openOrReport(nullptr, path16("missing.bin").c_str()));
  ASSERT_EQ(testHost().errorLines.size(), 1u);
  EXPECT_EQ(errorState.exitCode, 0u);
}

TEST_F(DiskFileTest, FilesBeyondTheTableWorkButAreNotClosedOnTheFatalPath) {
  // The table is empty here (every test closes its files): the first 256
  // fill it, the 257th is outside it.
  std::vector<std::unique_ptr<DiskFile>> files;
  for (int i = 0; i < 257; i++) {
    files.emplace_back(new DiskFile());
    ASSERT_TRUE(files.back()->create(nullptr, path16("f" + std::to_string(i)).c_str(),
                                     DiskFile::kModeShareRead))
        << i;
  }
  DiskFile& last = *files.back();
  last.write("works", 5);
  EXPECT_TRUE(last.seek(0, sys::kSeekBegin));
  char buffer[8] = {};
  EXPECT_EQ(last.read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "works");

  EXPECT_EQ(catchExit([] { errorState.fatalExit(kExitFatal); }), 2);
  for (int i = 0; i < 256; i++) {
    EXPECT_FALSE(files[i]->isOpen()) << i;
    EXPECT_FALSE(exists("f" + std::to_string(i))) << i;
  }
  EXPECT_TRUE(last.isOpen()) << "the 257th file is not in the table";
  EXPECT_TRUE(exists("f256"));
  // A freed slot takes the next file.
  DiskFile again;
  ASSERT_TRUE(again.create(nullptr, path16("again").c_str(), DiskFile::kModeShareRead));
  EXPECT_EQ(catchExit([] { errorState.fatalExit(kExitFatal); }), 2);
  EXPECT_FALSE(again.isOpen());
  EXPECT_FALSE(exists("again"));
  ASSERT_TRUE(last.close());
}

TEST_F(DiskFileTest, SavedPositionRestoresOnlyWhileTheFileStaysOpen) {
  makeFile("data.bin", "0123456789");
  DiskFile f;
  ASSERT_TRUE(f.open(nullptr, path16("data.bin").c_str(), 0));
  ASSERT_TRUE(f.seek(3, sys::kSeekBegin));
  {
    SavedPosition saved(f);
    f.seek(8, sys::kSeekBegin);
  }
  EXPECT_EQ(f.tell(), 3u) << "restored at the end of its scope";

  {
    SavedPosition saved(f);
    f.seek(7, sys::kSeekBegin);
    saved.restore();
    EXPECT_EQ(f.tell(), 3u) << "restored explicitly";
    f.seek(9, sys::kSeekBegin);
  }
  EXPECT_EQ(f.tell(), 3u);

  {
    SavedPosition saved(f);
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open(nullptr, path16("data.bin").c_str(), 0));
    f.seek(6, sys::kSeekBegin);
  }
  EXPECT_EQ(f.tell(), 6u) << "closed and reopened in between: not restored";

  {
    SavedPosition saved(f);
    f.close(); // closed in between: restoring does nothing (and fails nothing)
  }
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(errorState.errorCount, 0u);
}

TEST_F(DiskFileTest, LengthKeepsThePosition) {
  makeFile("data.bin", "0123456789");
  DiskFile f;
  ASSERT_TRUE(f.open(nullptr, path16("data.bin").c_str(), 0));
  f.seek(4, sys::kSeekBegin);
  EXPECT_EQ(f.length(), 10u);
  EXPECT_EQ(f.tell(), 4u);
  EXPECT_EQ(f.readByte(), '4');
}

// The position the file object keeps must be the system's after every kind
// of step: reads (to the end and past it), writes, seeks of each origin,
// truncation, reopening, and a failed seek.
TEST_F(DiskFileTest, TheKeptPositionIsTheSystemsAfterEveryStep) {
  makeFile("data.bin", "0123456789");
  DiskFile f;
  ASSERT_TRUE(f.open(nullptr, path16("data.bin").c_str(), DiskFile::kModeReadWrite));
  int fd = (int)reinterpret_cast<intptr_t>(f.handle);
  auto systems = [&] { return (uint64_t)::lseek(fd, 0, SEEK_CUR); };
  char buffer[32];
  struct Step {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"first tell", [&] { f.tell(); }},
      {"read 3", [&] { EXPECT_EQ(f.read(buffer, 3), 3); }},
      {"seek to where it is", [&] { f.seek(3, sys::kSeekBegin); }},
      {"seek current +2", [&] { f.seek(2, sys::kSeekCurrent); }},
      {"seek current -4", [&] { f.seek(-4, sys::kSeekCurrent); }},
      {"read past the end", [&] { EXPECT_EQ(f.read(buffer, 32), 9); }},
      {"read at the end", [&] { EXPECT_EQ(f.read(buffer, 4), 0); }},
      {"seek end -2", [&] { f.seek(-2, sys::kSeekEnd); }},
      {"write 5", [&] { f.write("abcde", 5); }},
      {"length", [&] { EXPECT_EQ(f.length(), 13u); }},
      {"seek begin 20", [&] { f.seek(20, sys::kSeekBegin); }},
      {"write 1 past the end", [&] { f.write("z", 1); }},
      {"truncate at 6", [&] { f.truncateAt(6); }},
      {"read after truncation", [&] { EXPECT_EQ(f.read(buffer, 32), 6); }},
      {"failed seek", [&] { f.reportErrors = false; EXPECT_FALSE(f.seek(-100, sys::kSeekBegin)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(f.tell(), systems());
  }
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(f.open(nullptr, path16("data.bin").c_str(), 0));
  EXPECT_EQ(f.tell(), 0u);
  EXPECT_EQ(f.readByte(), '0');
  EXPECT_EQ(f.tell(), 1u);
}

// A new output gets its declared size reserved before its data arrives. The
// writes start at its beginning, and a file whose data ends early is what was
// written: no declared size stays behind as a hole (here no space is set
// aside ahead at all). A file made here is a disk file, never a device.
TEST_F(DiskFileTest, AReservedNewFileHoldsWhatWasWritten) {
  DiskFile f;
  ASSERT_TRUE(f.create(nullptr, path16("new.bin").c_str(), DiskFile::kModeReadWrite));
  int fd = (int)reinterpret_cast<intptr_t>(f.handle);
  f.reserveSize(100000);
  EXPECT_EQ(f.tell(), 0u);
  EXPECT_EQ((uint64_t)::lseek(fd, 0, SEEK_CUR), 0u);
  EXPECT_FALSE(f.isDevice());
  f.write("abc", 3);
  ASSERT_TRUE(f.close());
  struct stat st;
  ASSERT_EQ(::stat((root + "/new.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3);
}

} // namespace
