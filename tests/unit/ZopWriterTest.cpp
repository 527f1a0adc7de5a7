// zop's writer, checked against the core's reader: the compact Unicode name
// encoding is the exact inverse of decodeUnicodeName, name fields and
// extended times read back to the same names and 100-ns times, every header
// check is accepted, sizes over 4 GiB carry the high fields, split entries
// carry their part CRCs and volume flags, volume names follow the reader's
// rule, and the comment comes back as the UTF-16 text it was given.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/Comment.h"
#include "archive/Volume.h"
#include "crypt/Crc32.h"
#include "extract/Options.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/Strings.h"
#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"
#include "writer/ArchiveWriter.h"
#include "writer/BlockLayout.h"
#include "writer/CommentText.h"
#include "writer/NameEncoding.h"
#include "writer/Scan.h"
#include "writer/SizeArgument.h"
#include "writer/TimeEncoding.h"
#include "writer/VolumeNames.h"
#include "writer/WriterError.h"
#include "writer/Methods.h"

namespace {

using zop::ScanEntry;

// ===========================================================================
// Helpers
// ===========================================================================

// The decoder as the reader calls it: the name field (8-bit part, zero byte,
// encoded part) zero-padded to 4096 bytes, output capacity 1024.
std::u16string decodeField(const std::string& name8, const std::vector<uint8_t>& encoded) {
  std::vector<char> field(4096, 0);
  std::copy(name8.begin(), name8.end(), field.begin());
  std::copy(encoded.begin(), encoded.end(), field.begin() + (long)name8.size() + 1);
  WChar out[kNameSize];
  decodeUnicodeName(field.data(), reinterpret_cast<const uint8_t*>(field.data()) + name8.size() + 1,
                    encoded.size(), out, kNameSize);
  return out;
}

// A block as the core's reader saw it.
struct SeenBlock {
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t storedCheck = 0, computedCheck = 0;
  uint64_t headerStart = 0, packedSize = 0, unpackedSize = 0;
  uint32_t dataCrc = 0, attributes = 0;
  uint8_t unpackVersion = 0, method = 0, hostSystem = 0;
  std::string name8;
  std::u16string name16;
  FileStamp modified{}, created{}, accessed{};
  uint16_t endVolume = 0;
};

// Every block of one archive file, through ArchiveReader::readHeader.
std::vector<SeenBlock> readBlocks(const std::string& file, bool* opened = nullptr) {
  std::vector<SeenBlock> blocks;
  ArchiveReader reader(&options.get());
  std::u16string name = fromUtf8(file);
  bool ok = reader.open(nullptr, name.c_str(), 0) && reader.openArchive(false);
  if (opened != nullptr) *opened = ok;
  if (!ok) return blocks;
  while (reader.readHeader() != 0) {
    SeenBlock b;
    b.type = reader.currentType;
    b.computedCheck = reader.computedCheck;
    b.headerStart = reader.headerStart;
    if (b.type == kBlockFile || b.type == kBlockSub) {
      const FileEntry& e = b.type == kBlockFile ? reader.fileEntry : reader.subEntry;
      b.flags = e.flags;
      b.storedCheck = e.headerCheck;
      b.packedSize = e.packedSize;
      b.unpackedSize = e.unpackedSize;
      b.dataCrc = e.dataCrc;
      b.attributes = e.attributes;
      b.unpackVersion = e.unpackVersion;
      b.method = e.method;
      b.hostSystem = e.hostSystem;
      b.name8 = e.name8;
      b.name16 = e.name16;
      b.modified = e.modificationTime;
      b.created = e.creationTime;
      b.accessed = e.accessTime;
    } else if (b.type == kBlockEnd) {
      b.flags = reader.endRecord.flags;
      b.storedCheck = reader.endRecord.headerCheck;
      b.dataCrc = reader.endRecord.dataCrc;
      b.endVolume = reader.endRecord.volumeNumber;
    }
    blocks.push_back(b);
    reader.seekToNextBlock();
  }
  return blocks;
}

class QuietEvents : public zop::WriterEvents {
public:
  void warning(const std::string& message) override { warnings.push_back(message); }
  void adding(const ScanEntry&) override {}
  bool cancelled() override { return false; }
  std::vector<std::string> warnings;
};

// A folder entry needs no file on disk: handy for names and times.
ScanEntry folderEntry(const std::u16string& name, const zop::EntryTimes& times = {}) {
  ScanEntry e;
  e.archiveName = name;
  e.isDirectory = true;
  e.attributes = 0x10;
  e.times = times;
  if (e.times.modification == 0) e.times.modification = zop::ticksFromUnix(1600000000, 0);
  return e;
}

class ZopWriter : public ArchiveFixture {
protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    const char* tz = getenv("TZ");
    savedTz = tz != nullptr ? tz : "";
    hadTz = tz != nullptr;
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", savedTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    ArchiveFixture::TearDown();
  }
  void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

  // Writes `entries` as archive `name` (in the temporary folder) with the
  // stored method; returns the volume names.
  std::vector<std::string> write(const std::string& name, const std::vector<ScanEntry>& entries,
                                 zop::WriterSettings settings = {}) {
    settings.layout.archive = path(name);
    settings.method = &stored;
    zop::ArchiveWriter writer(settings, events);
    writer.write(entries);
    return writer.volumeNames();
  }
  // A file in the temporary folder with `size` bytes of a fixed pattern.
  ScanEntry fileOnDisk(const std::string& name, size_t size, uint32_t seed = 1) {
    std::string data(size, 0);
    std::mt19937 gen(seed);
    for (char& c : data) c = (char)gen();
    std::string file = path(name);
    Bytes bytes(data.begin(), data.end());
    saveBytes(file, bytes);
    ScanEntry e;
    e.diskPath = file;
    bool lossy = false;
    e.archiveName = zop::archiveNameOf(name, &lossy);
    e.size = size;
    e.attributes = 0x20;
    e.times.modification = zop::ticksFromUnix(1650000000, 123456700);
    return e;
  }

  zop::StoredMethod stored;
  QuietEvents events;
  std::string savedTz;
  bool hadTz = false;
};

// ===========================================================================
// The compact Unicode name
// ===========================================================================

// Random names of each kind, each against 8-bit names of each kind: the
// decoder always gives the name back.
TEST(ZopNameEncoding, EncoderIsTheExactInverseOfTheDecoder) {
  std::mt19937 gen(20240501);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(gen); };
  struct Kind {
    const char* what;
    uint32_t lo, hi; // code point range; above 0xFFFF: surrogate pairs
  } kinds[] = {
      {"ascii", 0x20, 0x7E},          {"latin", 0xA0, 0xFF},
      {"cjk", 0x4E00, 0x9FFF},        {"halfwidth", 0xFF61, 0xFFEF},
      {"supplementary", 0x10000, 0x10FFFF}, {"any unit", 0x0001, 0xFFFF},
  };
  for (int round = 0; round < 3000; round++) {
    // A name of up to 1023 units mixing one to three kinds.
    size_t target = round % 10 == 0 ? pick(900, 1023) : pick(1, 60);
    std::u16string name;
    int kindCount = (int)pick(1, 3);
    std::vector<const Kind*> mix;
    for (int k = 0; k < kindCount; k++) mix.push_back(&kinds[pick(0, 5)]);
    while (name.size() < target) {
      const Kind* kind = mix[pick(0, (uint32_t)mix.size() - 1)];
      uint32_t c = pick(kind->lo, kind->hi);
      if (c > 0xFFFF && name.size() + 2 > target) c = 0x4E00; // no room for a pair
      if (c > 0xFFFF) {
        c -= 0x10000;
        name.push_back((char16_t)(0xD800 + (c >> 10)));
        name.push_back((char16_t)(0xDC00 + (c & 0x3FF)));
      } else {
        name.push_back((char16_t)c);
      }
    }
    // 8-bit names: the low bytes of the name, random bytes, a rendering with
    // some bytes changed, and none at all.
    std::string low, random, near;
    for (char16_t c : name) low.push_back((char)((c & 0xFF) == 0 ? '?' : c & 0xFF));
    for (size_t i = pick(0, (uint32_t)name.size() + 5); i > 0; i--) random.push_back((char)pick(1, 255));
    near = low;
    for (char& c : near)
      if (pick(0, 7) == 0) c = (char)pick(1, 255);
    for (const std::string& name8 : {low, random, near, std::string()}) {
      std::vector<uint8_t> encoded = zop::encodeUnicodeName(name8, name);
      std::u16string back = decodeField(name8, encoded);
      ASSERT_EQ(back, name) << "round " << round << ", 8-bit name of " << name8.size() << " bytes";
    }
  }
}

TEST(ZopNameEncoding, CloseRenderingsEncodeCompactly) {
  std::u16string longAscii(300, u'x');
  std::u16string cyrillic;
  for (int i = 0; i < 40; i++) cyrillic.push_back((char16_t)(0x0410 + i % 32));
  std::string cyrillic8;
  for (char16_t c : cyrillic) cyrillic8.push_back((char)(0xC0 + (c - 0x0410))); // as in code page 1251
  struct Case {
    const char* what;
    std::string name8;
    std::u16string name16;
    size_t maxBytes;
  } cases[] = {
      // runs of up to 129 copied characters: H, a flag byte, three length bytes
      {"identical ascii", std::string(300, 'x'), longAscii, 5},
      // one corrected run: H, flag, length and correction
      {"cyrillic against its single-byte page", cyrillic8, cyrillic, 4},
      // nothing in common: one byte per character sharing the high byte, plus flags
      {"cjk without rendering", "", u"\u4E00\u4E8C\u4E09\u4E2D", 1 + 1 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> encoded = zop::encodeUnicodeName(c.name8, c.name16);
    EXPECT_LE(encoded.size(), c.maxBytes);
    EXPECT_EQ(decodeField(c.name8, encoded), c.name16);
  }
}

// ===========================================================================
// Name fields through the reader
// ===========================================================================

TEST_F(ZopWriter, NameFieldsReadBackInEveryForm) {
  struct Case {
    const char* pages;
    std::u16string name;
    zop::NameForm form;
    const char* name8; // what the reader's 8-bit (OEM) name must be; null: not checked
  } cases[] = {
      {"1252,437", u"dir\\plain.txt", zop::kNamePlain, "dir\\plain.txt"},
      {"1252,437", u"caf\u00E9\\r\u00E9sum\u00E9.txt", zop::kNameCompact, "caf\x82\\r\x82sum\x82.txt"},
      {"1252,437", u"\u6587\u4EF6\\\u4E2D\u6587.txt", zop::kNameUtf8, nullptr},
      {"1252,437", u"emoji \U0001F600.txt", zop::kNameUtf8, nullptr},
      {"936,936", u"\u6587\u4EF6\\\u4E2D\u6587.txt", zop::kNameCompact, "\xCE\xC4\xBC\xFE\\\xD6\xD0\xCE\xC4.txt"},
      {"1251,866", u"\u041F\u0440\u0438\u0432\u0435\u0442.txt", zop::kNameCompact, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages + std::string(" ") + toUtf8(c.name));
    useCodePages(c.pages);
    zop::NameField field = zop::makeNameField(c.name);
    EXPECT_EQ(field.form, c.form);
    write("names.zop", {folderEntry(c.name)});
    std::vector<SeenBlock> blocks = readBlocks(path("names.zop"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].computedCheck, blocks[0].storedCheck);
    EXPECT_EQ((blocks[0].flags & 0x0200) != 0, c.form != zop::kNamePlain);
    if (c.form == zop::kNamePlain)
      EXPECT_EQ(fromUtf8(blocks[0].name8), c.name);
    else
      EXPECT_EQ(blocks[0].name16, c.name);
    if (c.name8 != nullptr) EXPECT_EQ(blocks[0].name8, c.name8);
  }
}

// ===========================================================================
// Times
// ===========================================================================

TEST_F(ZopWriter, ExtendedTimesRoundTripTo100Nanoseconds) {
  std::mt19937_64 gen(77);
  // 1980-01-02 to 2107-12-30 UTC, so every zone stays inside the DOS range.
  const uint64_t first = zop::ticksFromUnix(315619200, 0), last = zop::ticksFromUnix(4354646400LL, 0);
  std::uniform_int_distribution<uint64_t> anyTime(first, last);
  for (const char* zone : {"UTC0", "CST-8", "NST+3:30"}) {
    SCOPED_TRACE(zone);
    useZone(zone);
    std::vector<ScanEntry> entries;
    std::vector<zop::EntryTimes> expected;
    for (int i = 0; i < 200; i++) {
      zop::EntryTimes t;
      t.modification = anyTime(gen);
      t.hasCreation = i % 3 != 0;
      t.creation = anyTime(gen);
      t.hasAccess = i % 4 != 1;
      t.access = anyTime(gen);
      // Whole seconds, even seconds and zero low bytes take the short forms.
      if (i % 5 == 0) t.modification -= t.modification % zop::kTicksPerSecond;
      if (i % 7 == 0) t.access -= t.access % (2 * zop::kTicksPerSecond);
      if (i % 11 == 0) t.creation -= t.creation % 0x10000;
      entries.push_back(folderEntry(u"t" + fromUtf8(std::to_string(1000 + i)), t));
      expected.push_back(t);
    }
    write("times.zop", entries);
    std::vector<SeenBlock> blocks = readBlocks(path("times.zop"));
    ASSERT_EQ(blocks.size(), entries.size() + 1);
    for (size_t i = 0; i < entries.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(blocks[i].modified.toTicks(), expected[i].modification);
      EXPECT_EQ(blocks[i].created.hasValue(), expected[i].hasCreation);
      if (expected[i].hasCreation) EXPECT_EQ(blocks[i].created.toTicks(), expected[i].creation);
      EXPECT_EQ(blocks[i].accessed.hasValue(), expected[i].hasAccess);
      if (expected[i].hasAccess) EXPECT_EQ(blocks[i].accessed.toTicks(), expected[i].access);
    }
  }
}

// The fraction takes the fewest bytes that keep it exact; the group says how many.
TEST(ZopTimes, FractionBytesAreTheFewestExactOnes) {
  struct Case {
    int32_t second, fraction;
    uint8_t group;     // the modification time's 4-bit group
    size_t recordSize; // bytes after the flags word
  } cases[] = {
      {10, 0, 0x8, 0},        {11, 0, 0xC, 0},        {10, 0x120000, 0x9, 1},
      {10, 0x123400, 0xA, 2}, {13, 0x123456, 0xF, 3}, {58, 9999999, 0xB, 3},
  };
  for (const Case& c : cases) {
    FileStamp s{2020, 6, 1, 12, 0, c.second, c.fraction};
    zop::EncodedTimes e = zop::encodeStamps(s, nullptr, nullptr);
    ASSERT_GE(e.extended.size(), 2u);
    EXPECT_EQ(e.extended[1] >> 4, c.group) << c.fraction;
    EXPECT_EQ(e.extended.size() - 2, c.recordSize) << c.fraction;
  }
}

TEST_F(ZopWriter, TimesOutsideTheDosRangeAreClampedAndSourceDateEpochLimits) {
  useZone("UTC0");
  zop::EntryTimes early, late, recent;
  early.modification = zop::ticksFromUnix(100000000, 0); // 1973
  late.modification = zop::ticksFromUnix(4500000000LL, 0); // 2112
  recent.modification = zop::ticksFromUnix(1700000500, 5000);
  recent.hasAccess = true;
  recent.access = zop::ticksFromUnix(1500000000, 700);
  zop::WriterSettings settings;
  settings.clampTimes = true;
  settings.timeLimit = zop::ticksFromUnix(1700000000, 0);
  write("clamp.zop", {folderEntry(u"a", recent)}, settings);
  write("range.zop", {folderEntry(u"a", early), folderEntry(u"b", late)});

  std::vector<SeenBlock> clamped = readBlocks(path("clamp.zop"));
  ASSERT_EQ(clamped.size(), 2u);
  EXPECT_EQ(clamped[0].modified.toTicks(), settings.timeLimit);
  EXPECT_EQ(clamped[0].accessed.toTicks(), recent.access); // earlier than the limit: kept

  std::vector<SeenBlock> range = readBlocks(path("range.zop"));
  ASSERT_EQ(range.size(), 3u);
  EXPECT_TRUE(range[0].modified.sameAs(FileStamp{1980, 1, 1, 0, 0, 0, 0}));
  EXPECT_TRUE(range[1].modified.sameAs(FileStamp{2107, 12, 31, 23, 59, 59, 0}));
}

// ===========================================================================
// Header checks, attributes, flags
// ===========================================================================

TEST_F(ZopWriter, EveryHeaderCheckIsAcceptedAndADamagedByteIsNot) {
  zop::WriterSettings settings;
  settings.hasComment = true;
  size_t bad = 0;
  ASSERT_TRUE(zop::commentToUtf16le("Title=\xE5\xAE\x89\xE8\xA3\x85\n", &settings.commentData, &bad));
  settings.layout.solid = true;
  std::vector<ScanEntry> entries = {folderEntry(u"d"), fileOnDisk("a.bin", 1000), fileOnDisk("empty", 0),
                                    folderEntry(u"d\\\u4E2D\u6587")};
  write("checks.zop", entries, settings);
  Bytes image = loadBytes(path("checks.zop"));
  std::vector<SeenBlock> blocks = readBlocks(path("checks.zop"));
  ASSERT_EQ(blocks.size(), 6u); // comment, four entries, end
  for (const SeenBlock& b : blocks) {
    SCOPED_TRACE((int)b.type);
    // The reader compares file and sub-block checks itself; the end block's
    // check is taken with the core's headerCheck16 over its own bytes.
    size_t size = image[b.headerStart + 5] | image[b.headerStart + 6] << 8;
    uint16_t stored = (uint16_t)(image[b.headerStart] | image[b.headerStart + 1] << 8);
    EXPECT_EQ(stored, (uint16_t)~headerCheck16(&image[b.headerStart], size, size));
    if (b.type != kBlockEnd) EXPECT_EQ(b.computedCheck, b.storedCheck);
  }
  // The main header, checked strictly by the reader at open.
  EXPECT_TRUE(testHost().errorLines.empty());

  // One flipped byte in the name of the file header: the reader sees it.
  Bytes damaged = image;
  damaged[blocks[2].headerStart + 32] ^= 0x01;
  saveBytes(path("damaged.zop"), damaged);
  std::vector<SeenBlock> seen = readBlocks(path("damaged.zop"));
  ASSERT_GT(seen.size(), 2u);
  EXPECT_NE(seen[2].computedCheck, seen[2].storedCheck);
}

TEST_F(ZopWriter, EntriesCarryHostAttributesSolidAndDirectoryFlags) {
  zop::WriterSettings settings;
  settings.layout.solid = true;
  ScanEntry readOnly = fileOnDisk("ro.txt", 10);
  readOnly.attributes = zop::attributesFromMode(S_IFREG | 0444);
  write("flags.zop", {folderEntry(u"d"), fileOnDisk("a.txt", 5), readOnly}, settings);
  bool opened = false;
  std::vector<SeenBlock> blocks = readBlocks(path("flags.zop"), &opened);
  ASSERT_TRUE(opened);
  ASSERT_EQ(blocks.size(), 4u);
  struct Expect {
    uint16_t flagsSet, flagsClear;
    uint32_t attributes;
  } expect[] = {
      {0x8000 | 0x00E0, 0x0010, 0x10},       // the first entry is not solid; a folder
      {0x8000 | 0x0010 | 0x1000, 0x00E0, 0x20}, // later ones are; a file
      {0x8000 | 0x0010, 0x00E0, 0x21},        // read-only file
  };
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blocks[i].flags & expect[i].flagsSet, expect[i].flagsSet);
    EXPECT_EQ(blocks[i].flags & expect[i].flagsClear, 0);
    EXPECT_EQ(blocks[i].attributes, expect[i].attributes);
    EXPECT_EQ(blocks[i].hostSystem, 2);
    EXPECT_EQ(blocks[i].method, 0x30);
    EXPECT_EQ(blocks[i].unpackVersion, 20);
  }
  Bytes image = loadBytes(path("flags.zop"));
  EXPECT_EQ(image[10] | image[11] << 8, 0x0008); // main flags: solid
}

TEST(ZopBlocks, HighSizeFieldsFromFourGibibytesLessOne) {
  struct Case {
    uint64_t packed, unpacked;
    bool large;
  } cases[] = {
      {0, 0, false},
      {0xFFFFFFFEull, 0xFFFFFFFEull, false},
      {0, 0xFFFFFFFFull, true}, // without the high fields this would read as "size not recorded"
      {0x100000000ull, 0x100000000ull, true},
      {1, 0x123456789ABull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unpacked);
    EXPECT_EQ(zop::needsLargeSizes(c.packed, c.unpacked), c.large);
    zop::EntryHeader h;
    h.packedSize = c.packed;
    h.unpackedSize = c.unpacked;
    h.nameField = {'b', 'i', 'g'};
    zop::Bytes header = zop::entryHeaderBlock(h);
    EXPECT_EQ(header.size(), zop::entryHeaderSize(h));
    EXPECT_EQ((header[4] & 0x01) != 0, c.large); // flag 0x0100
  }
}

TEST_F(ZopWriter, HugeEntryHeaderReadsBackWithSixtyFourBitSizes) {
  // Only the header: the reader reads it without touching the data area.
  zop::EntryHeader h;
  h.packedSize = h.unpackedSize = 0x1234567890ull;
  h.nameField = {'h', 'u', 'g', 'e'};
  zop::Bytes image = zop::markerBlock(), main = zop::mainHeaderBlock(0), header = zop::entryHeaderBlock(h);
  image.insert(image.end(), main.begin(), main.end());
  image.insert(image.end(), header.begin(), header.end());
  saveBytes(path("huge.zop"), image);
  ArchiveReader reader(&options.get());
  std::u16string name = path16("huge.zop");
  ASSERT_TRUE(reader.open(nullptr, name.c_str(), 0));
  ASSERT_TRUE(reader.openArchive(false));
  ASSERT_NE(reader.readHeader(), 0u);
  EXPECT_EQ(reader.computedCheck, reader.fileEntry.headerCheck);
  EXPECT_EQ(reader.fileEntry.packedSize, h.packedSize);
  EXPECT_EQ(reader.fileEntry.unpackedSize, h.unpackedSize);
}

// ===========================================================================
// Volumes
// ===========================================================================

TEST_F(ZopWriter, SplitEntriesCarryPartCrcsAndContinuationFlags) {
  const uint64_t volumeSize = 3000;
  for (bool oldNames : {false, true}) {
    SCOPED_TRACE(oldNames);
    zop::WriterSettings settings;
    settings.layout.volumeSize = volumeSize;
    settings.layout.oldNumbering = oldNames;
    ScanEntry big = fileOnDisk("big.bin", 7000, 5);
    Bytes data = loadBytes(big.diskPath);
    std::vector<std::string> names =
        write(oldNames ? "old" : "parts", {fileOnDisk("small.txt", 100), big, folderEntry(u"z")}, settings);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], path(oldNames ? "old.zop" : "parts.part1.zop"));

    size_t dataOffset = 0;
    bool sawEnd = false;
    for (size_t v = 0; v < names.size(); v++) {
      SCOPED_TRACE(names[v]);
      struct stat st;
      ASSERT_EQ(stat(names[v].c_str(), &st), 0);
      EXPECT_LE((uint64_t)st.st_size, volumeSize);
      if (v + 1 < names.size()) EXPECT_EQ(zop::nextVolumeName(names[v], oldNames), names[v + 1]);
      Bytes image = loadBytes(names[v]);
      uint16_t mainFlags = image[10] | image[11] << 8;
      EXPECT_EQ(mainFlags & 0x0001, 0x0001);
      EXPECT_EQ((mainFlags & 0x0010) != 0, !oldNames);
      EXPECT_EQ((mainFlags & 0x0100) != 0, v == 0);
      for (const SeenBlock& b : readBlocks(names[v])) {
        if (b.type == kBlockEnd) {
          EXPECT_EQ((b.flags & 0x0001) != 0, v + 1 < names.size());
          EXPECT_EQ(b.flags & 0x000A, 0x000A);
          EXPECT_EQ(b.endVolume, v);
          sawEnd = v + 1 == names.size();
          continue;
        }
        if (b.name8 != "big.bin") continue;
        EXPECT_EQ(b.computedCheck, b.storedCheck);
        EXPECT_EQ(b.unpackedSize, data.size());
        EXPECT_EQ((b.flags & 0x0001) != 0, dataOffset > 0);
        Bytes part(data.begin() + (long)dataOffset, data.begin() + (long)(dataOffset + b.packedSize));
        dataOffset += b.packedSize;
        bool last = dataOffset == data.size();
        EXPECT_EQ((b.flags & 0x0002) != 0, !last);
        EXPECT_EQ(b.dataCrc, last ? referenceCrc(data) : referenceCrc(part));
      }
    }
    EXPECT_EQ(dataOffset, data.size());
    EXPECT_TRUE(sawEnd);
  }
}

TEST_F(ZopWriter, VolumeTooSmallForAHeaderIsAnErrorAndLeavesNothing) {
  zop::WriterSettings settings;
  settings.layout.volumeSize = 40; // marker, main header and end block, and no room for more
  try {
    write("tiny", {fileOnDisk("a.txt", 10)}, settings);
    ADD_FAILURE() << "no error";
  } catch (const zop::WriterError& e) {
    EXPECT_EQ(e.exitCode, static_cast<int>(kExitFatal));
  }
  struct stat st;
  EXPECT_NE(stat(path("tiny.part1.zop").c_str(), &st), 0);
}


// ===========================================================================
// Interrupted writes and files that do not shrink
// ===========================================================================

// Kills the process with SIGKILL once `victim` has had its first piece of
// data packed: what is on the disk then is what a killed create leaves.
class KillingEvents : public QuietEvents {
public:
  explicit KillingEvents(std::string victim) : victim(std::move(victim)) {}
  void adding(const ScanEntry& entry) override { current = entry.diskPath; }
  void progressed(uint64_t) override {
    if (current == victim) raise(SIGKILL);
  }
  std::string victim, current;
};

TEST_F(ZopWriter, AKilledWriteLeavesThePreviousArchiveAndNoEntryThatPassesItsCheck) {
  Bytes previous = {'o', 'l', 'd'};
  saveBytes(path("cut.zop"), previous);
  // 3 MiB: the first piece (1 MiB) overflows the output buffer, so the
  // entry's header is on the disk when the process dies.
  std::vector<ScanEntry> entries = {fileOnDisk("a.bin", 1000), fileOnDisk("b.bin", 3u << 20, 2)};
  // "fast": the child is a fork of this process and writes into this
  // test's folder (a re-executed child would make a folder of its own).
  std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        KillingEvents killer(entries[1].diskPath);
        zop::WriterSettings settings;
        settings.layout.archive = path("cut.zop");
        settings.method = &stored;
        zop::ArchiveWriter writer(settings, killer);
        writer.write(entries);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  GTEST_FLAG_SET(death_test_style, style);
  EXPECT_EQ(loadBytes(path("cut.zop")), previous);
  // The partial archive is the temporary file beside it.
  std::string partial;
  if (DIR* dir = opendir(root.c_str())) {
    while (struct dirent* d = readdir(dir))
      if (std::string(d->d_name).rfind("cut.zop.incomplete-", 0) == 0) partial = path(d->d_name);
    closedir(dir);
  }
  ASSERT_FALSE(partial.empty());
  EXPECT_GT(loadBytes(partial).size(), 1u << 20);
  // (What the reader makes of the data after the damaged header does not
  // matter here: it is not a header it can trust either.)
  std::vector<SeenBlock> blocks = readBlocks(partial);
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].name8, "a.bin");
  EXPECT_EQ(blocks[0].computedCheck, blocks[0].storedCheck); // finished before the kill
  EXPECT_EQ(blocks[1].name8, "b.bin");
  EXPECT_NE(blocks[1].computedCheck, blocks[1].storedCheck); // never finished: never passes
  std::remove(partial.c_str());
}

TEST_F(ZopWriter, AFailedWriteLeavesThePreviousArchiveAndNoTemporaryFile) {
  Bytes previous = {'o', 'l', 'd'};
  saveBytes(path("fail.zop"), previous);
  struct CancelSecond : QuietEvents {
    int added = 0;
    void adding(const ScanEntry&) override { added++; }
    bool cancelled() override { return added >= 2; }
  } events;
  zop::WriterSettings settings;
  settings.layout.archive = path("fail.zop");
  settings.method = &stored;
  zop::ArchiveWriter writer(settings, events);
  try {
    writer.write({fileOnDisk("a.bin", 2u << 20), fileOnDisk("b.bin", 2u << 20, 2)});
    ADD_FAILURE() << "no error";
  } catch (const zop::WriterError& e) {
    EXPECT_EQ(e.exitCode, kExitUserBreak);
  }
  EXPECT_EQ(loadBytes(path("fail.zop")), previous);
  std::vector<std::string> left;
  if (DIR* dir = opendir(root.c_str())) {
    while (struct dirent* d = readdir(dir))
      if (std::string(d->d_name).find("incomplete") != std::string::npos) left.push_back(d->d_name);
    closedir(dir);
  }
  EXPECT_TRUE(left.empty());
}

TEST_F(ZopWriter, FilesThatDoNotShrinkAreStored) {
  std::string note;
  std::unique_ptr<zop::Method> lz = zop::methodForLevel(3, true, &note);
  const uint8_t lzCode = lz->methodCode();
  std::string text;
  while (text.size() < 100000) text += "a line of text that repeats, ";
  saveBytes(path("text.txt"), Bytes(text.begin(), text.end()));
  ScanEntry textEntry = fileOnDisk("random.bin", 100000);
  textEntry.diskPath = path("text.txt");
  textEntry.archiveName = u"text.txt";
  textEntry.size = text.size();
  ScanEntry random = fileOnDisk("random.bin", 100000);
  ScanEntry other = fileOnDisk("other.bin", 70000, 3);
  struct Case {
    std::vector<ScanEntry> entries;
    bool solid;
    std::vector<uint8_t> methods; // expected, per entry
  } cases[] = {
      {{random}, false, {kMethodStored}},
      {{fileOnDisk("one.bin", 1)}, false, {kMethodStored}},
      {{fileOnDisk("empty.bin", 0)}, false, {kMethodStored}},
      {{textEntry}, false, {lzCode}},
      // Several entries in the packer at once (with threads): each decides alone.
      {{random, textEntry, other, textEntry}, false, {kMethodStored, lzCode, kMethodStored, lzCode}},
      // A solid archive keeps the method: the next file continues its state.
      {{random}, true, {lzCode}},
      {{random, textEntry}, true, {lzCode, lzCode}},
  };
  for (uint32_t threads : {1u, 2u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.entries[0].diskPath + (c.solid ? " solid" : "") + ", threads " + std::to_string(threads));
      zop::WriterSettings settings;
      settings.layout.archive = path("shrink.zop");
      settings.layout.solid = c.solid;
      settings.method = lz.get();
      settings.threads = threads;
      zop::ArchiveWriter writer(settings, events);
      writer.write(c.entries);
      std::vector<SeenBlock> blocks = readBlocks(path("shrink.zop"));
      ASSERT_EQ(blocks.size(), c.entries.size() + 1);
      for (size_t i = 0; i < c.entries.size(); i++) {
        const ScanEntry& e = c.entries[i];
        EXPECT_EQ(blocks[i].method, c.methods[i]) << i;
        EXPECT_EQ(blocks[i].computedCheck, blocks[i].storedCheck) << i;
        Bytes data = loadBytes(e.diskPath);
        EXPECT_EQ(blocks[i].dataCrc, ~crcExtend(0xFFFFFFFFu, data.data(), data.size())) << i;
        if (c.methods[i] == kMethodStored) {
          EXPECT_EQ(blocks[i].packedSize, e.size) << i;
          EXPECT_EQ(blocks[i].unpackVersion, kUnpackVersion20) << i;
        } else if (!c.solid) {
          EXPECT_LT(blocks[i].packedSize, e.size) << i;
        }
      }
      EXPECT_EQ(blocks.back().type, kBlockEnd);
    }
  }
}

// Storing reads the file a second time after its packed bytes are written;
// when the file read first is no longer there, those packed bytes stay.
TEST_F(ZopWriter, AFileGoneBeforeItCouldBeStoredKeepsItsPackedData) {
  std::string note;
  std::unique_ptr<zop::Method> lz = zop::methodForLevel(3, true, &note);
  struct Change : QuietEvents {
    std::string file;
    bool replace = false;
    bool done = false;
    void progressed(uint64_t) override {
      if (done) return;
      done = true;
      if (replace) {
        // Made before the old one goes, so that it cannot reuse its inode.
        saveBytes(file + ".new", Bytes(100000, 'x'));
        std::rename((file + ".new").c_str(), file.c_str());
      } else {
        std::remove(file.c_str());
      }
    }
  };
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "removed");
    ScanEntry random = fileOnDisk("random.bin", 100000);
    Bytes data = loadBytes(random.diskPath);
    Change change;
    change.file = random.diskPath;
    change.replace = replace;
    zop::WriterSettings settings;
    settings.layout.archive = path("gone.zop");
    settings.method = lz.get();
    zop::ArchiveWriter writer(settings, change);
    writer.write({random});
    ASSERT_TRUE(change.done);
    std::vector<SeenBlock> blocks = readBlocks(path("gone.zop"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].method, lz->methodCode());
    EXPECT_EQ(blocks[0].computedCheck, blocks[0].storedCheck);
    EXPECT_GE(blocks[0].packedSize, random.size);
    EXPECT_EQ(blocks[0].dataCrc, ~crcExtend(0xFFFFFFFFu, data.data(), data.size()));
  }
}

TEST(ZopVolumeNames, FirstNames) {
  using zop::VolumeNaming;
  struct Case {
    const char* archive;
    VolumeNaming naming;
    bool installer;
    const char* first;
  } cases[] = {
      {"backup", VolumeNaming::Single, false, "backup.zop"},
      {"setup", VolumeNaming::Single, true, "setup.exe"},
      {"dist/setup.exe", VolumeNaming::Single, true, "dist/setup.exe"},
      {"backup.zop", VolumeNaming::PartNumbers, false, "backup.part1.zop"},
      {"setup", VolumeNaming::PartNumbers, true, "setup.part1.exe"},
      {"setup.part1.exe", VolumeNaming::PartNumbers, true, "setup.part1.exe"},
      {"v1.2/backup", VolumeNaming::PartNumbers, false, "v1.2/backup.part1.zop"},
      {"setup", VolumeNaming::OldNumbers, true, "setup.exe"},
      {"backup", VolumeNaming::OldNumbers, false, "backup.zop"},
  };
  for (const Case& c : cases) EXPECT_EQ(zop::firstVolumeName(c.archive, c.naming, c.installer), c.first);
}

// The writer names each volume as the reader will look for it.
TEST(ZopVolumeNames, NextNamesAgreeWithTheReaderOverLongChains) {
  codePageInfo.fill();
  struct Start {
    const char* name;
    bool oldNumbering;
  } starts[] = {
      {"setup.part1.exe", false}, {"backup.part1.zop", false}, {"dir.v2/a.part1.zop", false},
      {"setup.exe", true},        {"backup.zop", true},        {"data.bin", true},
      {"x.part1.SFX", false},
  };
  for (const Start& s : starts) {
    std::string mine = s.name;
    char name8[kNameSize];
    WChar name16[kNameSize];
    copyBounded(name8, s.name, kNameSize);
    name16[0] = 0;
    for (int step = 0; step < 120; step++) {
      SCOPED_TRACE(mine);
      mine = zop::nextVolumeName(mine, s.oldNumbering);
      nextVolumeName(name8, name16, kNameSize, s.oldNumbering);
      ASSERT_EQ(mine, name8);
    }
  }
  EXPECT_EQ(zop::nextVolumeName("setup.part9.zop", false), "setup.part10.zop");
  EXPECT_EQ(zop::nextVolumeName("setup.z09", true), "setup.z10");
}

// ===========================================================================
// Comment
// ===========================================================================

TEST(ZopComment, Utf8TextBecomesUtf16WithCrLf) {
  struct Case {
    std::string utf8;
    std::u16string text; // expected units
    bool ok;
  } cases[] = {
      {"a\nb", u"a\r\nb", true},
      {"a\r\nb\n", u"a\r\nb\r\n", true},
      {"\xEF\xBB\xBFPath=x", u"Path=x", true},
      {"\xE5\xAE\x89\xE8\xA3\x85", u"\u5B89\u88C5", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"ok\xC3", u"", false},         // cut sequence
      {"\xC0\x80", u"", false},       // overlong
      {"\xED\xA0\x80", u"", false},   // surrogate
      // UTF-16 with its byte-order mark, either byte order
      {std::string("\xFF\xFEP\0=\0\x89\x5B\n\0", 10), u"P=\u5B89\r\n", true},
      {std::string("\xFE\xFF\0P\0=\xD8\x3D\xDE\x00\0\r\0\n", 14), u"P=\U0001F600\r\n", true},
      {std::string("\xFF\xFEP\0=", 5), u"", false},             // a lone last byte
      {std::string("\xFF\xFE\x3D\xD8P\0", 6), u"", false},       // a high surrogate alone
      {std::string("\xFF\xFE\x00\xDCP\0", 6), u"", false},       // a low surrogate first
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    size_t bad = 0;
    bool ok = zop::commentToUtf16le(c.utf8, &data, &bad);
    EXPECT_EQ(ok, c.ok) << c.utf8;
    if (!ok) continue;
    ASSERT_EQ(data.size(), c.text.size() * 2);
    for (size_t i = 0; i < c.text.size(); i++)
      EXPECT_EQ(data[2 * i] | data[2 * i + 1] << 8, c.text[i]);
  }
}

TEST_F(ZopWriter, CommentReadsBackThroughGetArchiveComment) {
  std::u16string script = u";\u5B89\u88C5\u811A\u672C\r\nTitle=Ostrel \U0001F600\r\nSilent=1\r\n";
  zop::WriterSettings settings;
  settings.hasComment = true;
  size_t bad = 0;
  ASSERT_TRUE(zop::commentToUtf16le(toUtf8(script), &settings.commentData, &bad));
  settings.layout.module.assign(70000, 0x90);
  std::vector<std::string> names = write("setup", {fileOnDisk("f.txt", 3)}, settings);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], path("setup.exe"));
  WChar* text = nullptr;
  size_t length = getArchiveComment(fromUtf8(names[0]).c_str(), &text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, length), script);
  memFree(text);
}

// ===========================================================================
// Small parts: sizes, scanned names and attributes
// ===========================================================================

TEST(ZopArguments, VolumeSizes) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  } cases[] = {
      {"1000", true, 1000},       {"64k", true, 65536},     {"64K", true, 65536},
      {"700M", true, 700ull << 20}, {"4G", true, 4ull << 30}, {"0", false, 0},
      {"", false, 0},             {"k", false, 0},          {"10x", false, 0},
      {"10kB", false, 0},         {"-5", false, 0},         {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(zop::parseSize(c.text, &bytes), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

TEST(ZopScan, StoredNamesOrderAndAttributes) {
  struct NameCase {
    const char* path;
    const char16_t* name;
  } names[] = {
      {"dist", u"dist"},           {"./dist/", u"dist"},        {"/srv/app/bin", u"srv\\app\\bin"},
      {"../x/./y", u"x\\y"},       {"a/../b", u"b"},            {".", u""},
      {"/", u""},                  {"we\\ird", u"we_ird"},
  };
  for (const NameCase& c : names) {
    bool lossy = false;
    EXPECT_EQ(zop::archiveNameOf(c.path, &lossy), c.name) << c.path;
  }
  // A folder's contents follow it directly, before names that merely share its prefix.
  std::vector<std::u16string> sorted = {u"a", u"a\\b", u"a\\c\\d", u"a-b", u"a.txt", u"b"};
  for (size_t i = 0; i + 1 < sorted.size(); i++) {
    EXPECT_TRUE(zop::nameLess(sorted[i], sorted[i + 1])) << i;
    EXPECT_FALSE(zop::nameLess(sorted[i + 1], sorted[i])) << i;
  }
  struct ModeCase {
    uint32_t mode, attributes;
  } modes[] = {
      {S_IFDIR | 0755, 0x10}, {S_IFDIR | 0555, 0x10}, {S_IFREG | 0644, 0x20},
      {S_IFREG | 0444, 0x21}, {S_IFREG | 0400, 0x21}, {S_IFREG | 0420, 0x20},
  };
  for (const ModeCase& m : modes) EXPECT_EQ(zop::attributesFromMode(m.mode), m.attributes) << std::oct << m.mode;
}

} // namespace
