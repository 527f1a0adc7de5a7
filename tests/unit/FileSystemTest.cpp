// Names in the file system, on the real disk in a fresh temporary folder:
// folder creation, whole paths, single lookups and directory scans.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/FileSystem.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "tests/unit/TestHost.h"

namespace {

// A temporary folder that is also the current folder while a test runs, so
// that relative names stay inside it.
class FileSystem : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/ostrel_fs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous = cwd;
    ASSERT_EQ(chdir(root.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(previous.c_str()), 0);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  static bool isDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  static void writeFile(const std::string& path, size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  }

  std::string root;     // the temporary folder (absolute, no trailing '/')
  std::string previous; // the current folder before the test
};

std::u16string W(const std::string& s) { return fromUtf8(s); }

// ===========================================================================
// Folders
// ===========================================================================

TEST_F(FileSystem, CreateDirectoryResults) {
  EXPECT_EQ(createDirectory(nullptr, u"made", false, 0), 0);
  EXPECT_TRUE(isDir("made"));
  EXPECT_EQ(createDirectory(nullptr, u"made", false, 0), 1);       // exists already
  EXPECT_EQ(createDirectory("made", nullptr, false, 0), 1);        // the 8-bit form too
  EXPECT_EQ(createDirectory(nullptr, u"missing/child", false, 0), 2);
  EXPECT_EQ(createDirectory("missing\\child", u"", false, 0), 2);  // empty UTF-16: 8-bit used
  EXPECT_FALSE(isDir("missing"));
  EXPECT_EQ(createDirectory(nullptr, nullptr, false, 0), 2);       // no name
  EXPECT_EQ(createDirectory("", u"", false, 0), 2);
  writeFile("plain", 1);
  EXPECT_EQ(createDirectory(nullptr, u"plain", false, 0), 1);      // a file is in the way
}

TEST_F(FileSystem, CreateDirectorySetsAttributesWhenAsked) {
  ASSERT_EQ(createDirectory(nullptr, u"ro", true, kAttrReadOnly), 0);
  uint32_t attributes = getAttributes(nullptr, u"ro");
  EXPECT_TRUE(isDirectoryAttr(attributes));
  EXPECT_NE(attributes & kAttrReadOnly, 0u);
  ASSERT_EQ(createDirectory(nullptr, u"rw", false, kAttrReadOnly), 0);
  EXPECT_EQ(getAttributes(nullptr, u"rw") & kAttrReadOnly, 0u);
  EXPECT_TRUE(setAttributes(nullptr, u"ro", 0));
  EXPECT_EQ(getAttributes(nullptr, u"ro") & kAttrReadOnly, 0u);
}

TEST_F(FileSystem, MakePathExcludingTheLastPart) {
  EXPECT_TRUE(makePath(nullptr, u"a/b/c.txt", true));
  EXPECT_TRUE(isDir("a"));
  EXPECT_TRUE(isDir("a/b"));
  EXPECT_FALSE(exists(nullptr, u"a/b/c.txt"));
}

TEST_F(FileSystem, MakePathReportsFoldersThatExisted) {
  ASSERT_EQ(mkdir("a", 0777), 0);
  EXPECT_FALSE(makePath(nullptr, u"a\\b\\c.txt", true));
  EXPECT_TRUE(isDir("a/b")); // still created
  EXPECT_FALSE(exists(nullptr, u"a/b/c.txt"));
}

TEST_F(FileSystem, MakePathForms) {
  // The whole name becomes a folder without exclude-last...
  EXPECT_TRUE(makePath("x\\y\\z", nullptr, false));
  EXPECT_TRUE(isDir("x/y/z"));
  // ...but not twice when it ends in a separator.
  EXPECT_TRUE(makePath(nullptr, u"p/q/", false));
  EXPECT_TRUE(isDir("p/q"));
  // The UTF-16 form wins when it is not empty.
  EXPECT_TRUE(makePath("eight/f", u"wide/f", true));
  EXPECT_TRUE(isDir("wide"));
  EXPECT_FALSE(exists("eight", nullptr));
  // An absolute name meets folders that exist: false, yet the rest is made.
  std::string absolute = root + "/abs/f";
  EXPECT_FALSE(makePath(absolute.c_str(), nullptr, true));
  EXPECT_TRUE(isDir("abs"));
  EXPECT_FALSE(makePath("", u"", false));
  EXPECT_FALSE(makePath(nullptr, nullptr, false));
}

// ===========================================================================
// Single names
// ===========================================================================

TEST_F(FileSystem, ExistsAttributesDelete) {
  writeFile("f.txt", 3);
  EXPECT_TRUE(exists("f.txt", nullptr));
  EXPECT_TRUE(exists("nothing", u"f.txt")); // the UTF-16 form is used when given
  EXPECT_TRUE(exists("f.txt", u""));
  EXPECT_FALSE(exists(nullptr, nullptr));
  EXPECT_FALSE(exists("", u""));
  EXPECT_FALSE(exists(nullptr, u"absent"));
  EXPECT_EQ(getAttributes(nullptr, u"absent"), kAttrInvalid);
  EXPECT_FALSE(isDirectoryAttr(kAttrInvalid));
  EXPECT_FALSE(isDirectoryAttr(getAttributes("f.txt", nullptr)));
  EXPECT_TRUE(isDirectoryAttr(getAttributes(".", nullptr)));
  EXPECT_FALSE(setAttributes(nullptr, nullptr, 0));
  EXPECT_FALSE(setAttributes(nullptr, u"absent", 0));

  EXPECT_TRUE(setAttributes("f.txt", nullptr, kAttrReadOnly));
  EXPECT_NE(getAttributes("f.txt", nullptr) & kAttrReadOnly, 0u);
  EXPECT_TRUE(deleteFileByName("f.txt", nullptr));
  EXPECT_FALSE(exists("f.txt", nullptr));
  EXPECT_FALSE(deleteFileByName(nullptr, u"f.txt"));
}

TEST_F(FileSystem, FindOneFillsTheEntry) {
  writeFile("one.bin", 1234);
  ASSERT_EQ(mkdir("dir", 0777), 0);
  std::string folder = root + "/";

  FoundEntry entry;
  std::u16string fileName = W(folder + "one.bin");
  ASSERT_TRUE(findOne(nullptr, fileName.c_str(), &entry));
  EXPECT_EQ(toUtf8(entry.name16), folder + "one.bin");
  EXPECT_STREQ(entry.name8, (folder + "one.bin").c_str());
  EXPECT_EQ(entry.size, 1234u);
  EXPECT_FALSE(entry.isDirectory);
  EXPECT_FALSE(entry.searchError);
  EXPECT_EQ(entry.shortName16[0], 0);

  ASSERT_TRUE(findOne("dir", nullptr, &entry));
  EXPECT_TRUE(entry.isDirectory);
  EXPECT_STREQ(entry.name8, "dir");

  entry.searchError = true;
  EXPECT_FALSE(findOne(nullptr, u"absent", &entry));
  EXPECT_FALSE(entry.searchError); // nothing found is no search error
  EXPECT_FALSE(findOne(nullptr, u"nofolder/absent", &entry));
  EXPECT_FALSE(entry.searchError);
}

// A mask without wildcards names one entry, which the search looks at
// directly; it must give what a listing of the folder gives for that name,
// links as themselves and never through a folder link, and end after it.
TEST_F(FileSystem, ASearchForOneNameGivesWhatTheListingGives) {
  ASSERT_EQ(mkdir("outside", 0755), 0);
  ASSERT_EQ(mkdir("d", 0755), 0);
  writeFile("d/file", 77);
  ASSERT_EQ(mkdir("d/sub", 0755), 0);
  ASSERT_EQ(symlink((root + "/outside").c_str(), "d/dirlink"), 0);
  ASSERT_EQ(symlink((root + "/missing").c_str(), "d/dangling"), 0);
  writeFile("outside/secret", 5);
  struct Case {
    const char16_t* mask;
    bool found;
    uint32_t attributes; // when found
    uint64_t size;       // when found
    uint32_t error;      // when not found
  } cases[] = {
      {u"d/file", true, kAttrArchive, 77, 0},
      {u"d\\file", true, kAttrArchive, 77, 0},
      {u"d/sub", true, kAttrDirectory, 0, 0},
      {u"d/dirlink", true, kAttrArchive, 0, 0}, // the link, not its folder
      {u"d/dangling", true, kAttrArchive, 0, 0},
      {u"d/File", false, 0, 0, kErrFileNotFound}, // exact, as the listing matches
      {u"d/absent", false, 0, 0, kErrFileNotFound},
      {u"nofolder/file", false, 0, 0, kErrPathNotFound},
      {u"d/file/x", false, 0, 0, kErrPathNotFound},
      {u"d/dirlink/secret", false, 0, 0, kErrPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.mask));
    sys::FindData data;
    sys::FindHandle h = sys::findFirst(c.mask, &data);
    if (!c.found) {
      EXPECT_EQ(h, sys::kInvalidFind);
      EXPECT_EQ(sys::lastError(), c.error);
      continue;
    }
    ASSERT_NE(h, sys::kInvalidFind);
    std::u16string name(c.mask);
    EXPECT_EQ(std::u16string(data.name), name.substr(name.find_last_of(u"/\\") + 1));
    EXPECT_EQ(data.attributes, c.attributes);
    if (c.attributes != kAttrDirectory && c.mask != std::u16string(u"d/dirlink") &&
        c.mask != std::u16string(u"d/dangling")) {
      EXPECT_EQ(data.size, c.size);
    }
    EXPECT_FALSE(sys::findNext(h, &data));
    EXPECT_EQ(sys::lastError(), (uint32_t)kErrNoMoreFiles);
    sys::findClose(h);
  }
}

TEST_F(FileSystem, FindOneRefusesWildcardsWithoutSearching) {
  writeFile("match.txt", 1);
  FoundEntry entry;
  copyBounded(entry.name16, u"untouched", kNameSize);
  entry.searchError = true;
  EXPECT_FALSE(findOne(nullptr, u"match*", &entry));
  EXPECT_FALSE(findOne("match.tx?", nullptr, &entry));
  EXPECT_FALSE(entry.searchError);
  EXPECT_EQ(std::u16string(entry.name16), u"untouched");
}

// ===========================================================================
// Directory scans
// ===========================================================================

TEST_F(FileSystem, ScannerOverAnEmptyFolderEndsAtOnce) {
  ASSERT_EQ(mkdir("empty", 0777), 0);
  DirScanner scanner;
  scanner.setMask(u"empty/*");
  FoundEntry entry;
  entry.searchError = true;
  EXPECT_FALSE(scanner.next(&entry)); // only "." and ".." are there
  EXPECT_FALSE(entry.searchError);
}

TEST_F(FileSystem, ScannerOverAMissingFolderFindsNothing) {
  DirScanner scanner;
  scanner.setMask(u"absent/*");
  FoundEntry entry;
  EXPECT_FALSE(scanner.next(&entry));
  EXPECT_FALSE(entry.searchError);
}

TEST_F(FileSystem, ScannerListsFilesWithSizesAndTimes) {
  ASSERT_EQ(mkdir("data", 0777), 0);
  const std::map<std::string, size_t> files = {{"a.txt", 0}, {"b.bin", 70000}, {"c", 5}};
  for (const auto& f : files) writeFile("data/" + f.first, f.second);
  ASSERT_EQ(mkdir("data/sub", 0777), 0);

  // 2021-01-15 10:20:30.5 UTC on every file.
  struct tm utc = {};
  utc.tm_year = 121, utc.tm_mon = 0, utc.tm_mday = 15;
  utc.tm_hour = 10, utc.tm_min = 20, utc.tm_sec = 30;
  time_t seconds = timegm(&utc);
  struct timespec times[2] = {{seconds, 500000000}, {seconds, 500000000}};
  for (const auto& f : files)
    ASSERT_EQ(utimensat(AT_FDCWD, ("data/" + f.first).c_str(), times, 0), 0);
  const uint64_t ticks = ((uint64_t)seconds + 11644473600ull) * 10000000ull + 5000000ull;
  struct tm local;
  localtime_r(&seconds, &local);

  DirScanner scanner;
  scanner.setMask(u"data/*");
  FoundEntry entry;
  std::map<std::string, FoundEntry> seen;
  while (scanner.next(&entry)) {
    std::string name = toUtf8(namePart(entry.name16));
    EXPECT_EQ(seen.count(name), 0u) << name;
    seen[name] = entry;
  }
  EXPECT_FALSE(entry.searchError);
  ASSERT_EQ(seen.size(), files.size() + 1);

  for (const auto& f : files) {
    SCOPED_TRACE(f.first);
    ASSERT_EQ(seen.count(f.first), 1u);
    const FoundEntry& e = seen[f.first];
    // The folder part of the mask is kept in both forms.
    EXPECT_EQ(toUtf8(e.name16), "data/" + f.first);
    EXPECT_EQ(std::string(e.name8), "data/" + f.first);
    EXPECT_EQ(e.size, f.second);
    EXPECT_FALSE(e.isDirectory);
    EXPECT_EQ(e.rawWrite, ticks);
    EXPECT_EQ(e.modificationTime.year, local.tm_year + 1900);
    EXPECT_EQ(e.modificationTime.month, local.tm_mon + 1);
    EXPECT_EQ(e.modificationTime.day, local.tm_mday);
    EXPECT_EQ(e.modificationTime.hour, local.tm_hour);
    EXPECT_EQ(e.modificationTime.minute, local.tm_min);
    EXPECT_EQ(e.modificationTime.second, local.tm_sec);
    EXPECT_EQ(e.modificationTime.fraction, 5000000);
    FileStamp fromDos;
    fromDos.fromDosStamp(e.dosTime);
    EXPECT_EQ(fromDos.hour, local.tm_hour);
    EXPECT_EQ(fromDos.minute, local.tm_min);
    EXPECT_EQ(fromDos.second, local.tm_sec & ~1);
  }
  ASSERT_EQ(seen.count("sub"), 1u);
  EXPECT_TRUE(seen["sub"].isDirectory);
}

TEST_F(FileSystem, ScannerKeepsTheMaskFolderAsWritten) {
  ASSERT_EQ(mkdir("m", 0777), 0);
  writeFile("m/x.txt", 1);
  writeFile("m/y.doc", 1);
  // An absolute mask with backslashes: the names keep exactly that folder text.
  std::string folder = root + "/m/";
  for (char& c : folder)
    if (c == '/') c = '\\';
  std::u16string mask = W(folder + "*.txt");
  DirScanner scanner;
  scanner.setMask(mask.c_str());
  FoundEntry entry;
  ASSERT_TRUE(scanner.next(&entry));
  EXPECT_EQ(toUtf8(entry.name16), folder + "x.txt");
  EXPECT_EQ(std::string(entry.name8), folder + "x.txt");
  EXPECT_FALSE(scanner.next(&entry));

  // A new mask starts a new scan.
  scanner.setMask(u"m/*.doc");
  ASSERT_TRUE(scanner.next(&entry));
  EXPECT_EQ(toUtf8(entry.name16), "m/y.doc");
  EXPECT_FALSE(scanner.next(&entry));
}

// ===========================================================================
// Symbolic links below the current directory
// ===========================================================================

// Relative names (what extraction writes into its destination, the current
// directory) never follow a symbolic link: a link is a name of its own that
// can be looked at, deleted and replaced, and a folder link on the way
// leads nowhere. Absolute names are taken as they stand, links and all.
TEST_F(FileSystem, RelativeNamesNeverFollowSymbolicLinks) {
  ASSERT_EQ(mkdir("outside", 0755), 0);
  writeFile("outside/target.txt", 3);
  ASSERT_EQ(chmod("outside/target.txt", 0644), 0);
  ASSERT_EQ(mkdir("dest", 0777), 0);
  ASSERT_EQ(symlink((root + "/outside").c_str(), "dest/dirlink"), 0);
  ASSERT_EQ(symlink((root + "/outside/target.txt").c_str(), "dest/filelink"), 0);
  ASSERT_EQ(symlink((root + "/outside/new.txt").c_str(), "dest/dangling"), 0);
  ASSERT_EQ(chdir("dest"), 0);
  auto outsideMode = [&] {
    struct stat st;
    return stat((root + "/outside/target.txt").c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  auto isLink = [](const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
  };

  // Looked at: a link is a plain name, never the folder or file it leads to.
  for (const char16_t* name : {u"dirlink", u"filelink", u"dangling"}) {
    SCOPED_TRACE(toUtf8(name));
    EXPECT_EQ(sys::getAttributes(name), (uint32_t)kAttrArchive);
    EXPECT_TRUE(sys::isLinkToReplace(name));
    EXPECT_FALSE(sys::setAttributes(name, kAttrReadOnly));
  }
  EXPECT_EQ(outsideMode(), 0644u);
  EXPECT_FALSE(sys::setFolderTimes(u"dirlink", nullptr, nullptr, nullptr));

  // Through a folder link: nothing is reached.
  EXPECT_EQ(sys::getAttributes(u"dirlink/target.txt"), kAttrInvalid);
  EXPECT_EQ(sys::lastError(), (uint32_t)kErrPathNotFound);
  EXPECT_EQ(sys::createFile(u"dirlink\\evil.txt", sys::kAccessWrite, 0, sys::kCreateAlways, 0), sys::kInvalidFile);
  EXPECT_EQ(sys::lastError(), (uint32_t)kErrPathNotFound);
  EXPECT_FALSE(sys::createDirectory(u"dirlink/sub"));
  EXPECT_FALSE(sys::deleteFile(u"dirlink/target.txt"));
  EXPECT_FALSE(sys::moveFile(u"dirlink/target.txt", u"moved.txt"));
  sys::FindData data;
  EXPECT_EQ(sys::findFirst(u"dirlink/*", &data), sys::kInvalidFind);
  EXPECT_EQ(sys::createFile(u"filelink", sys::kAccessRead, 0, sys::kOpenExisting, 0), sys::kInvalidFile);
  EXPECT_FALSE(std::filesystem::exists(root + "/outside/evil.txt"));
  EXPECT_FALSE(std::filesystem::exists(root + "/outside/sub"));
  EXPECT_TRUE(std::filesystem::exists(root + "/outside/target.txt"));

  // Replaced: creating a file of a link's name makes a new file there.
  for (const char16_t* name : {u"filelink", u"dangling"}) {
    SCOPED_TRACE(toUtf8(name));
    sys::FileHandle h = sys::createFile(name, sys::kAccessWrite, 0, sys::kCreateAlways, 0);
    ASSERT_NE(h, sys::kInvalidFile);
    uint32_t done = 0;
    EXPECT_TRUE(sys::writeFile(h, "new", 3, &done));
    sys::closeFile(h);
    EXPECT_FALSE(isLink(toUtf8(name).c_str()));
    EXPECT_FALSE(sys::isLinkToReplace(name));
  }
  EXPECT_EQ(std::filesystem::file_size(root + "/outside/target.txt"), 3u);
  std::ifstream target(root + "/outside/target.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "xxx");
  EXPECT_FALSE(std::filesystem::exists(root + "/outside/new.txt"));

  // A file that shares its data with another name is replaced the same way.
  ASSERT_EQ(link((root + "/outside/target.txt").c_str(), "hard"), 0);
  EXPECT_TRUE(sys::isLinkToReplace(u"hard"));
  sys::FileHandle hard = sys::createFile(u"hard", sys::kAccessWrite, 0, sys::kCreateAlways, 0);
  ASSERT_NE(hard, sys::kInvalidFile);
  sys::closeFile(hard);
  EXPECT_EQ(std::filesystem::file_size(root + "/outside/target.txt"), 3u);
  EXPECT_EQ(std::filesystem::file_size("hard"), 0u);

  // Deleted: the link goes, what it led to stays.
  EXPECT_TRUE(sys::deleteFile(u"dirlink"));
  EXPECT_FALSE(isLink("dirlink"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/outside"));

  // Absolute names are resolved by the system, links included.
  ASSERT_EQ(symlink((root + "/outside").c_str(), "abslink"), 0);
  std::u16string absolute = fromUtf8(root + "/dest/abslink/target.txt");
  EXPECT_EQ(sys::getAttributes(absolute.c_str()), (uint32_t)kAttrArchive);
  EXPECT_FALSE(sys::isLinkToReplace(fromUtf8(root + "/dest/abslink").c_str()));
  ASSERT_EQ(chdir(root.c_str()), 0);
}

// A folder walked to stays open for the next name in it; it must follow
// the folder's fate: a folder moved away and made again under the same name
// gets the new files, and a link put in its place is refused as on a first
// walk.
TEST_F(FileSystem, AKeptFolderIsTheOneTheNameNowLeadsTo) {
  ASSERT_EQ(mkdir("outside", 0755), 0);
  ASSERT_EQ(mkdir("outside/b", 0755), 0);
  ASSERT_EQ(mkdir("dest", 0755), 0);
  ASSERT_EQ(chdir("dest"), 0);
  auto create = [](const char16_t* name) {
    sys::FileHandle h = sys::createFile(name, sys::kAccessWrite, 0, sys::kCreateAlways, 0);
    if (h == sys::kInvalidFile) return false;
    return sys::closeFile(h);
  };
  auto there = [](const std::string& name) { return std::filesystem::exists(name); };

  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("a/b", 0755), 0);
  ASSERT_TRUE(create(u"a/b/one"));
  ASSERT_TRUE(create(u"a/b/two"));
  EXPECT_TRUE(there("a/b/one") && there("a/b/two"));

  // Moved away, a new folder under the old name: the new one is written.
  ASSERT_EQ(rename("a", "moved"), 0);
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("a/b", 0755), 0);
  EXPECT_TRUE(create(u"a/b/three"));
  EXPECT_TRUE(there("a/b/three"));
  EXPECT_FALSE(there("moved/b/three"));

  // The folder itself replaced by a link, or a folder on the way: refused.
  ASSERT_TRUE(create(u"a/b/four"));
  ASSERT_EQ(rename("a/b", "a/old"), 0);
  ASSERT_EQ(symlink((root + "/outside/b").c_str(), "a/b"), 0);
  EXPECT_FALSE(create(u"a/b/five"));
  ASSERT_TRUE(create(u"a/old/six"));
  ASSERT_EQ(rename("a", "gone"), 0);
  ASSERT_EQ(symlink((root + "/outside").c_str(), "a"), 0);
  EXPECT_FALSE(create(u"a/b/seven"));
  EXPECT_EQ(sys::lastError(), (uint32_t)kErrPathNotFound);
  EXPECT_TRUE(std::filesystem::is_empty(root + "/outside/b"));
  ASSERT_EQ(chdir(root.c_str()), 0);
}

TEST_F(FileSystem, FinishedScansReleaseTheirSearch) {
  ASSERT_EQ(mkdir("s", 0777), 0);
  writeFile("s/one", 1);
  auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  size_t before = openDescriptors();
  for (int i = 0; i < 20; i++) {
    DirScanner scanner;
    scanner.setMask(u"s/*");
    FoundEntry entry;
    while (scanner.next(&entry)) {
    }
  }
  EXPECT_EQ(openDescriptors(), before);
}

} // namespace
