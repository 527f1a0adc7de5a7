// The fixture of the extraction tests: the archive fixture (temporary
// folder, clean error state and test host) plus extraction options in their
// module defaults, a destination folder inside the temporary folder, and
// helpers that run the Extractor over a raw archive and look at the result.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>

#include "extract/Extractor.h"
#include "extract/Options.h"
#include "extract/StreamData.h"
#include "platform/Strings.h"
#include "state/SfxState.h"
#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"

// A deterministic byte pattern that no simple period hides.
inline Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    b[i] = (uint8_t)(x >> 16);
  }
  return b;
}

// Seconds since 1970 of a DOS date-time taken as local time (independent of
// the core's time code).
inline int64_t localDosSeconds(uint32_t dos) {
  struct tm t = {};
  t.tm_year = (int)((dos >> 25) + 80);
  t.tm_mon = (int)((dos >> 21) & 15) - 1;
  t.tm_mday = (int)((dos >> 16) & 31);
  t.tm_hour = (int)((dos >> 11) & 31);
  t.tm_min = (int)((dos >> 5) & 63);
  t.tm_sec = (int)(dos & 31) * 2;
  t.tm_isdst = -1;
  return (int64_t)mktime(&t);
}

class ExtractFixture : public ArchiveFixture {
protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    Options& o = options.get();
    o.command = 'X';
    o.selectionMasks.clear();
    o.selectionMasks.addPair("*");
    o.exclusionMasks.clear();
    o.inclusionOnlyMasks.clear();
    o.archives.clear();
    o.freshen = o.update = false;
    o.modificationTimeMode = o.creationTimeMode = o.accessTimeMode = 4;
    o.restoreSecurity = true;
    o.overwriteMode = kOverwriteAsk;
    o.versionMode = 0;
    o.keepDamaged = o.noAttributes = o.clearArchiveAttribute = false;
    destRoot = root + "/dest/";
    copyBounded(o.destPrefix8, destRoot.c_str(), kNameSize);
    copyBounded(o.destPrefix16, fromUtf8(destRoot).c_str(), kNameSize);
    sfx.overwriteAll = sfx.skipExisting = false;
    memFill(&notRestored, 0, sizeof notRestored);
    std::filesystem::create_directory(destRoot);
  }

  // A new temporary folder and fresh defaults, for tables of cases that run
  // inside one test.
  void fresh() {
    TearDown();
    SetUp();
  }

  // Saves the archive, runs a fresh Extractor over it and returns the exit
  // code when the run ended the process, -1 otherwise.
  int64_t extract(const RawArchive& archive, const std::string& name = "test.zop") {
    std::u16string p = save(archive, name);
    options->archives.clear();
    options->archives.addPair(path(name).c_str(), p.c_str());
    extractor = std::make_unique<Extractor>();
    return catchExit([&] { extractor->extractAll(options.get()); });
  }

  // A path inside the destination.
  std::string out(const std::string& relative) const { return destRoot + relative; }
  bool isFile(const std::string& relative) const {
    return std::filesystem::is_regular_file(out(relative));
  }
  std::string content(const std::string& relative) const {
    Bytes b = loadBytes(out(relative));
    return std::string(b.begin(), b.end());
  }
  static struct stat statOf(const std::string& p) {
    struct stat st = {};
    ::stat(p.c_str(), &st);
    return st;
  }

  // A stored file entry named `name` with `text` as its data.
  static RawEntry storedFile(const std::string& name, const std::string& text) {
    RawEntry e;
    e.name = name;
    e.data = Bytes(text.begin(), text.end());
    return e;
  }
  // An archive: marker, main header with `mainFlags`, the entries, end block.
  static RawArchive archiveOf(std::initializer_list<RawEntry> entries, uint16_t mainFlags = 0) {
    RawArchive a;
    a.marker().main(mainFlags);
    for (const RawEntry& e : entries) a.entry(e);
    a.end();
    return a;
  }

  std::string destRoot;                 // root + "/dest/", the destination prefix
  std::unique_ptr<Extractor> extractor; // the last run's extractor
};
