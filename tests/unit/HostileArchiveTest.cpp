// Archives built byte by byte to trick the extraction: data areas that hide
// headers, names that mean the destination itself, declared sizes that the
// data never reaches, main headers cut short, and links that stand in the
// destination before the extraction starts.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "archive/ArchiveReader.h"
#include "platform/ErrorState.h"
#include "tests/unit/ExtractFixture.h"
#include "writer/lz/LzEncoder.h"

namespace {

const uint16_t kDirectoryFlags = 0x8000 | 0x00E0;

// The names of the file entries that a walk over every block finds, as a
// listing walks them (header after header, each data area passed over).
std::vector<std::string> listedNames(const std::string& file) {
  std::vector<std::string> names;
  ArchiveReader reader(&options.get());
  std::u16string name = fromUtf8(file);
  if (!reader.open(nullptr, name.c_str(), 0) || !reader.openArchive(true)) return names;
  while (reader.readHeader() != 0) {
    if (reader.currentType == kBlockFile) names.push_back(reader.fileEntry.name8);
    reader.seekToNextBlock();
  }
  return names;
}

} // namespace

class HostileArchive : public ExtractFixture {
protected:
  // The extraction as zop and the module run it: relative names into the
  // current directory, which is the destination.
  int64_t extractInPlace(const RawArchive& archive) {
    options->destPrefix8[0] = 0;
    options->destPrefix16[0] = 0;
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir(destRoot.c_str()), 0);
    int64_t code = extract(archive);
    EXPECT_EQ(chdir(cwd), 0);
    return code;
  }
  // A folder beside the destination that links in the destination lead to.
  std::string outside(const std::string& name) const { return path("outside/" + name); }
  static std::string readText(const std::string& p) {
    Bytes b = loadBytes(p);
    return std::string(b.begin(), b.end());
  }
  static bool isLink(const std::string& p) { return std::filesystem::is_symlink(std::filesystem::symlink_status(p)); }
};

// ===========================================================================
// Data areas
// ===========================================================================

// A folder entry or a volume label that claims a data area holding a whole
// file header: the listing walks past it, and so must the extraction.
TEST_F(HostileArchive, DataAreasOfFoldersAndLabelsHideNothing) {
  Bytes hidden = RawArchive().entry(storedFile("hidden.txt", "hidden data")).bytes();
  RawEntry folder;
  folder.flags = kDirectoryFlags;
  folder.name = "d";
  folder.attributes = 0x10;
  folder.data = hidden;
  RawEntry label;
  label.name = "LABEL";
  label.attributes = 0x08;
  label.data = hidden;
  for (const RawEntry& holder : {folder, label}) {
    SCOPED_TRACE(holder.name);
    fresh();
    RawArchive a = archiveOf({holder, storedFile("good.txt", "good")});
    a.save(path("list.zop"));
    EXPECT_EQ(listedNames(path("list.zop")), (std::vector<std::string>{holder.name, "good.txt"}));

    EXPECT_EQ(extract(a), -1);
    EXPECT_EQ(errorState.exitCode, kExitSuccess);
    EXPECT_EQ(content("good.txt"), "good");
    EXPECT_FALSE(std::filesystem::exists(out("hidden.txt")));
    for (const std::u16string& line : testHost().fileLines) EXPECT_EQ(line.find(u"hidden"), std::u16string::npos);
  }
}

// ===========================================================================
// Names that mean the destination
// ===========================================================================

// ".", "x\..", "a\.\.." and the like survive the cleaning of names, but name
// the destination itself: a read-only folder entry of that name would make
// the destination read-only and every later file fail. They are reported as
// names that cannot be created and skipped; the destination keeps its mode
// and times, and the next entry is extracted.
TEST_F(HostileArchive, NamesThatMeanTheDestinationAreReportedAndSkipped) {
  const uint32_t kDos = 0x4A215C00; // 2017-01-01 11:32:00
  struct Case {
    std::string field;
    bool unicode;
    bool directory;
  } cases[] = {
      {".", false, true},          {"x\\..", false, true},       {"a\\.\\..", false, true},
      {".\\.", false, true},       {"x/../.", false, true},      {"x\\.. ", false, true},
      {".", true, true},           {"x\\..", true, false},       {"x\\..", false, false},
      {"a\\.\\..", false, false},
  };
  for (const Case& c : cases) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(c.field + (c.unicode ? " (UTF-8)" : "") + (c.directory ? " folder" : " file") +
                   (inPlace ? ", relative names" : ", destination prefix"));
      fresh();
      ASSERT_EQ(chmod(destRoot.c_str(), 0755), 0);
      RawEntry e;
      e.name = c.field;
      e.dosTime = kDos;
      if (c.unicode) e.flags |= 0x0200;
      if (c.directory) {
        e.flags |= kDirectoryFlags;
        e.attributes = 0x11; // read-only folder
      } else {
        e.data = Bytes{'x'};
        e.attributes = 0x21;
      }
      RawArchive a = archiveOf({e, storedFile("good.txt", "good")});
      EXPECT_EQ(inPlace ? extractInPlace(a) : extract(a), -1);

      struct stat st = statOf(destRoot);
      EXPECT_EQ(st.st_mode & 0777, 0755u) << "the destination's mode changed";
      EXPECT_NE((int64_t)st.st_mtim.tv_sec, localDosSeconds(kDos)) << "the destination got the entry's time";
      EXPECT_EQ(content("good.txt"), "good");
      EXPECT_EQ(errorState.exitCode, kExitCreateFailed);
      ASSERT_EQ(errors().size(), 1u);
      std::string shown = c.field; // as the header reader gives names, with backslashes
      std::replace(shown.begin(), shown.end(), '/', '\\');
      EXPECT_EQ(errors()[0], message(c.directory ? 111 : 110, fromUtf8(shown)));
    }
  }
}

// ===========================================================================
// Declared sizes
// ===========================================================================

// Data that ends before the declared unpacked size is damaged even when the
// CRC of what there was matches: the output (pre-sized to the declared size)
// is deleted, or cut to what was written when damaged files are kept.
TEST_F(HostileArchive, DataShorterThanItsDeclaredSizeIsDamaged) {
  Bytes data = pattern(48829, 5);
  zop::lz::LzEncoder encoder(3, false);
  Bytes packed;
  encoder.startFile(false);
  encoder.write(data.data(), data.size(), packed);
  encoder.finishFile(packed);

  struct Case {
    const char* what;
    uint8_t method;
    Bytes area;
  } cases[] = {{"stored", 0x30, data}, {"LZ", 0x33, packed}};
  for (const Case& c : cases) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (keep ? ", damaged files kept" : ""));
      fresh();
      options->keepDamaged = keep;
      RawEntry e;
      e.name = "short.bin";
      e.method = c.method;
      e.data = c.area;
      e.unpackedSize = 99999999;
      e.dataCrc = referenceCrc(data);
      EXPECT_EQ(extract(archiveOf({e, storedFile("next.txt", "next")})), -1);
      EXPECT_EQ(errorState.exitCode, kExitDamagedData);
      EXPECT_EQ(errors(), std::vector<std::u16string>{message(113, u"short.bin")});
      if (keep)
        EXPECT_EQ(loadBytes(out("short.bin")), data);
      else
        EXPECT_FALSE(std::filesystem::exists(out("short.bin")));
      EXPECT_EQ(content("next.txt"), "next");
    }
  }

  // A size the header did not record (0xFFFFFFFF) is no promise: the data
  // decides.
  fresh();
  RawEntry unknown;
  unknown.name = "unknown.bin";
  unknown.data = data;
  unknown.unpackedSize = 0xFFFFFFFFu;
  EXPECT_EQ(extract(archiveOf({unknown})), -1);
  EXPECT_EQ(errorState.exitCode, kExitSuccess);
  EXPECT_EQ(loadBytes(out("unknown.bin")), data);
}

// ===========================================================================
// Main headers cut short
// ===========================================================================

TEST_F(HostileArchive, AMainHeaderCutShortIsReportedAsDamaged) {
  Bytes whole = RawArchive().marker().main().bytes();
  for (size_t keep : {7, 8, 12, 19}) {
    SCOPED_TRACE(keep);
    fresh();
    RawArchive cut;
    cut.raw(Bytes(whole.begin(), whole.begin() + (long)keep));
    EXPECT_EQ(extract(cut), -1);
    EXPECT_EQ(errorState.exitCode, kExitNothingExtracted);
    EXPECT_EQ(errors(), std::vector<std::u16string>{message(124)});
  }
}

// ===========================================================================
// Links in the destination
// ===========================================================================

// Links placed in the destination before the extraction are never followed:
// a folder link on the way ends the entry with a message; a file link, a
// dangling link and a hard link are replaced where the overwrite mode would
// replace a file (and the user is told), kept where it keeps files; a folder
// entry over a folder link leaves the folder it leads to alone.
TEST_F(HostileArchive, LinksInTheDestinationAreNeverFollowed) {
  const uint32_t kDos = 0x4A215C00; // 2017-01-01 11:32:00
  RawEntry folderEntry;
  folderEntry.flags = kDirectoryFlags;
  folderEntry.name = "dirlink";
  folderEntry.attributes = 0x11;
  folderEntry.dosTime = kDos;

  for (uint32_t mode : {kOverwriteAll, kOverwriteSkip}) {
    SCOPED_TRACE(mode == kOverwriteAll ? "overwrite all" : "skip existing");
    fresh();
    std::filesystem::create_directories(outside("dir"));
    saveBytes(outside("target.txt"), {'o', 'l', 'd'});
    saveBytes(outside("shared.txt"), {'o', 'l', 'd'});
    ASSERT_EQ(chmod(outside("dir").c_str(), 0755), 0);
    struct stat before = statOf(outside("dir"));
    ASSERT_EQ(symlink(outside("dir").c_str(), out("dirlink").c_str()), 0);
    ASSERT_EQ(symlink(outside("target.txt").c_str(), out("filelink.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside("new.txt").c_str(), out("dangling.txt").c_str()), 0);
    ASSERT_EQ(link(outside("shared.txt").c_str(), out("hard.txt").c_str()), 0);
    options->overwriteMode = mode;

    RawArchive a = archiveOf({storedFile("dirlink\\evil.txt", "evil"), storedFile("filelink.txt", "new"),
                              storedFile("dangling.txt", "new"), storedFile("hard.txt", "new"), folderEntry,
                              storedFile("good.txt", "good")});
    EXPECT_EQ(extractInPlace(a), -1);

    // Nothing outside changed.
    EXPECT_FALSE(std::filesystem::exists(outside("dir/evil.txt")));
    EXPECT_EQ(readText(outside("target.txt")), "old");
    EXPECT_EQ(readText(outside("shared.txt")), "old");
    EXPECT_FALSE(std::filesystem::exists(outside("new.txt")));
    struct stat after = statOf(outside("dir"));
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(content("good.txt"), "good");

    std::vector<std::u16string> expected = {message(110, u"dirlink\\evil.txt")};
    if (mode == kOverwriteAll) {
      for (const char* name : {"filelink.txt", "dangling.txt", "hard.txt"}) {
        EXPECT_FALSE(isLink(out(name))) << name;
        EXPECT_EQ(content(name), "new") << name;
        expected.push_back(message(177, fromUtf8(name)));
      }
      EXPECT_FALSE(isLink(out("dirlink")));
      EXPECT_TRUE(std::filesystem::is_directory(out("dirlink")));
      expected.push_back(message(177, u"dirlink"));
    } else {
      for (const char* name : {"filelink.txt", "dangling.txt", "dirlink"}) EXPECT_TRUE(isLink(out(name))) << name;
      expected.push_back(message(111, u"dirlink"));
    }
    // The first message names the entry; the message of a name that cannot
    // be created may be followed by the path-length note, which is not
    // asked for here.
    std::vector<std::u16string> seen = errors();
    ASSERT_GE(seen.size(), expected.size());
    for (const std::u16string& line : expected)
      EXPECT_NE(std::find(seen.begin(), seen.end(), line), seen.end()) << toUtf8(line);
    EXPECT_EQ(errorState.exitCode, kExitCreateFailed);
  }
}
