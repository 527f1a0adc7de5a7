// Encrypted archives from zop's writer, read back by the core: every method,
// solid and not, extracts byte for byte with the password; every file header
// carries the encrypted flag, a salt of its own and version 36; encrypted
// headers hide names and fail as a whole with a wrong password (and work
// with the right one afterwards in the same process); the comment is
// encrypted together with the headers and only then; split entries carry
// their salt into every volume; salts are fresh per entry, per header and
// per run. Also: the writer's cipher pieces against an independent AES
// (OpenSSL), and the POSIX protection of stored passwords.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/Comment.h"
#include "archive/Volume.h"
#include "crypt/ArchiveCipher.h"
#include "crypt/ProtectedPassword.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/Platform.h"
#include "tests/unit/ExtractFixture.h"
#include "writer/ArchiveWriter.h"
#include "writer/Encryption.h"
#include "writer/Methods.h"
#include "writer/Scan.h"
#include "writer/TimeEncoding.h"
#include "writer/ppm/MethodChoice.h"

namespace {

const char16_t kPassword[] = u"Geheim-密码-😀";

// ===========================================================================
// Helpers
// ===========================================================================

class QuietEvents : public zop::WriterEvents {
public:
  void warning(const std::string& message) override { warnings.push_back(message); }
  void adding(const zop::ScanEntry&) override {}
  bool cancelled() override { return false; }
  std::vector<std::string> warnings;
};

// One block as the core's reader saw it.
struct Seen {
  uint8_t type = 0;
  uint16_t flags = 0;
  uint8_t unpackVersion = 0;
  uint64_t packedSize = 0;
  std::string name;
  Bytes salt;       // the entry's data salt (file headers and sub-blocks)
  Bytes headerSalt; // the salt the header was sealed with (encrypted headers)
  bool checkOk = false;
};

struct SeenArchive {
  bool opened = false;
  uint16_t mainFlags = 0;
  uint8_t encryptionVersion = 0;
  std::vector<Seen> blocks;
};

// Every block of one volume file, through ArchiveReader::readHeader (with
// the password the test has set, when the headers need one).
SeenArchive readVolume(const std::string& file) {
  SeenArchive seen;
  ArchiveReader reader(&options.get());
  std::u16string name = fromUtf8(file);
  seen.opened = reader.open(nullptr, name.c_str(), 0) && reader.openArchive(false);
  if (!seen.opened) return seen;
  seen.mainFlags = reader.mainHeader.flags;
  seen.encryptionVersion = reader.mainHeader.encryptionVersion;
  while (reader.readHeader() != 0) {
    Seen b;
    b.type = reader.currentType;
    if (reader.headersEncrypted) b.headerSalt.assign(reader.headerSalt, reader.headerSalt + 8);
    if (b.type == kBlockFile || b.type == kBlockSub) {
      const FileEntry& e = b.type == kBlockFile ? reader.fileEntry : reader.subEntry;
      b.flags = e.flags;
      b.unpackVersion = e.unpackVersion;
      b.packedSize = e.packedSize;
      b.name = e.name8;
      b.salt.assign(e.salt, e.salt + 8);
      b.checkOk = reader.computedCheck == e.headerCheck;
    } else if (b.type == kBlockEnd) {
      b.flags = reader.endRecord.flags;
      b.checkOk = reader.computedCheck == reader.endRecord.headerCheck;
    }
    seen.blocks.push_back(b);
    reader.seekToNextBlock();
  }
  return seen;
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The methods zop offers, by the names of its command line.
std::unique_ptr<zop::Method> methodNamed(const std::string& name) {
  std::string problem;
  if (name == "stored") return zop::methodForLevel(0, true, &problem);
  if (name == "lz1") return zop::methodForLevel(1, true, &problem);
  if (name == "lz3") return zop::methodForLevel(3, true, &problem);
  if (name == "lz5") return zop::methodForLevel(5, true, &problem);
  zop::ppm::PpmSettings ppm;
  ppm.memoryMb = 16;
  return zop::methodForName(name, 3, true, ppm, &problem);
}

class EncryptedArchive : public ExtractFixture {
protected:
  void SetUp() override {
    ExtractFixture::SetUp();
    password = {};
    password.setPassword(kPassword);
  }
  void TearDown() override {
    password.destroyPassword();
    ExtractFixture::TearDown();
  }

  // A file under the temporary folder's "src" with `data`, as the scan
  // would list it (stored name "src\NAME").
  zop::ScanEntry sourceFile(const std::string& name, const std::string& data) {
    std::filesystem::create_directories(path("src"));
    std::string file = path("src/" + name);
    saveBytes(file, bytesOf(data));
    zop::ScanEntry e;
    e.diskPath = file;
    bool lossy = false;
    e.archiveName = zop::archiveNameOf("src/" + name, &lossy);
    e.size = data.size();
    e.attributes = 0x20;
    e.times.modification = zop::ticksFromUnix(1650000000, 0);
    return e;
  }
  // Text that compresses, random bytes that do not, sizes that are not
  // multiples of 16, one byte, an empty file and a folder.
  std::vector<zop::ScanEntry> sampleEntries() {
    std::string text;
    for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
    std::string noise(100003, 0);
    std::mt19937 gen(7);
    for (char& c : noise) c = (char)gen();
    std::vector<zop::ScanEntry> entries;
    zop::ScanEntry folder;
    folder.archiveName = u"src";
    folder.isDirectory = true;
    folder.attributes = 0x10;
    folder.times.modification = zop::ticksFromUnix(1650000000, 0);
    entries.push_back(folder);
    entries.push_back(sourceFile("a-text.txt", text));
    entries.push_back(sourceFile("b-noise.bin", noise));
    entries.push_back(sourceFile("c-odd.txt", "seventeen bytes!!"));
    entries.push_back(sourceFile("d-one.bin", "x"));
    entries.push_back(sourceFile("e-empty.txt", ""));
    return entries;
  }

  struct Settings {
    std::string method = "lz3";
    bool solid = false;
    bool encryptHeaders = false;
    uint64_t volumeSize = 0;
    std::u16string comment;
  };
  // Encrypted headers and the comment `comment`.
  static Settings sealedWith(const std::u16string& comment) {
    Settings s;
    s.encryptHeaders = true;
    s.comment = comment;
    return s;
  }
  // Writes the archive `name` from `entries` with this test's password;
  // returns the volume names.
  std::vector<std::string> write(const std::string& name, const std::vector<zop::ScanEntry>& entries,
                                 const Settings& s) {
    std::unique_ptr<zop::Method> method = methodNamed(s.method);
    EXPECT_TRUE(method) << s.method;
    zop::WriterSettings ws;
    ws.layout.archive = path(name);
    ws.layout.solid = s.solid;
    ws.layout.volumeSize = s.volumeSize;
    ws.method = method.get();
    ws.password = &password;
    ws.encryptHeaders = s.encryptHeaders;
    if (!s.comment.empty()) {
      ws.hasComment = true;
      ws.commentData = utf16Bytes(s.comment);
      ws.commentTime = zop::ticksFromUnix(1650000000, 0);
    }
    zop::ArchiveWriter writer(ws, events);
    writer.write(entries);
    return writer.volumeNames();
  }

  // Runs a fresh Extractor over the archive file (the first volume); the
  // exit code when the core ended the process, -1 otherwise.
  int64_t extractFile(const std::string& file) {
    options->archives.clear();
    std::u16string p = fromUtf8(file);
    options->archives.addPair(file.c_str(), p.c_str());
    extractor = std::make_unique<Extractor>();
    return catchExit([&] { extractor->extractAll(options.get()); });
  }

  // A new run over the same files: clean error state, answers, passwords
  // and an empty destination.
  void newRun() {
    errorState.reset();
    resetTestHost();
    sfx.cmdPassword.clearPassword();
    sfx.dialogPassword.clearPassword();
    options->password.clearPassword();
    sfx.cancelled = false;
    std::filesystem::remove_all(destRoot);
    std::filesystem::create_directory(destRoot);
  }
  // The password the core takes without asking (like the module's "-p").
  void givePassword(const std::u16string& text) { sfx.cmdPassword.setPassword(text.c_str()); }

  // Every source file has come out byte for byte.
  void expectExtracted(const std::vector<zop::ScanEntry>& entries, const std::string& what) {
    for (const zop::ScanEntry& e : entries) {
      std::string rel = toUtf8(e.archiveName);
      std::replace(rel.begin(), rel.end(), '\\', '/');
      if (e.isDirectory) {
        EXPECT_TRUE(std::filesystem::is_directory(out(rel))) << what << ": " << rel;
        continue;
      }
      ASSERT_TRUE(isFile(rel)) << what << ": " << rel;
      EXPECT_EQ(loadBytes(out(rel)), loadBytes(e.diskPath)) << what << ": " << rel;
    }
  }
  // Nothing at all in the destination.
  size_t destinationCount() const {
    size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(destRoot);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      n++;
    return n;
  }

  ProtectedPassword password;
  QuietEvents events;
};

// ===========================================================================
// Round trips
// ===========================================================================

// Every method, solid and not: the files come back exactly; every file
// header is encrypted with a salt of its own and version 36, its packed size
// in whole cipher units; the folder is not encrypted; no plain text of the
// files is left in the archive.
TEST_F(EncryptedArchive, EveryMethodSolidAndNotRoundTrips) {
  const char* methods[] = {"stored", "lz1", "lz3", "lz5", "ppm", "auto"};
  for (const char* method : methods) {
    for (bool solid : {false, true}) {
      std::string what = std::string(method) + (solid ? " solid" : "");
      fresh();
      std::vector<zop::ScanEntry> entries = sampleEntries();
      Settings s;
      s.method = method;
      s.solid = solid;
      std::vector<std::string> names = write("enc.zop", entries, s);
      ASSERT_EQ(names.size(), 1u) << what;

      SeenArchive seen = readVolume(names[0]);
      ASSERT_TRUE(seen.opened) << what;
      EXPECT_EQ(seen.mainFlags & 0x0080, 0) << what << ": headers stay plain";
      EXPECT_EQ(seen.mainFlags & 0x0200, 0x0200) << what;
      EXPECT_EQ(seen.encryptionVersion, 36) << what;
      size_t files = 0;
      for (const Seen& b : seen.blocks) {
        if (b.type != kBlockFile) continue;
        EXPECT_TRUE(b.checkOk) << what << ": " << b.name;
        if ((b.flags & 0x00E0) == 0x00E0) {
          EXPECT_EQ(b.flags & 0x0404, 0) << what << ": the folder is not encrypted";
          continue;
        }
        files++;
        EXPECT_EQ(b.flags & 0x0404, 0x0404) << what << ": " << b.name;
        EXPECT_EQ(b.unpackVersion, 36) << what << ": " << b.name;
        EXPECT_EQ(b.packedSize % 16, 0u) << what << ": " << b.name;
      }
      EXPECT_EQ(files, entries.size() - 1) << what;
      Bytes image = loadBytes(names[0]);
      EXPECT_FALSE(contains(image, bytesOf("line 919 of the sample text"))) << what;
      EXPECT_FALSE(contains(image, bytesOf("seventeen bytes"))) << what;

      givePassword(kPassword);
      EXPECT_EQ(extractFile(names[0]), -1) << what;
      EXPECT_EQ(errorState.exitCode, 0u) << what;
      EXPECT_TRUE(errors().empty()) << what << ": " << (errors().empty() ? "" : toUtf8(errors()[0]));
      expectExtracted(entries, what);
    }
  }
}

// A wrong password fails every file with message 112 (the outputs are
// deleted); only the empty file, which has no data to check, is made.
TEST_F(EncryptedArchive, WrongPasswordFailsEveryFileWithData) {
  for (bool solid : {false, true}) {
    fresh();
    std::vector<zop::ScanEntry> entries = sampleEntries();
    Settings s;
    s.solid = solid;
    std::vector<std::string> names = write("enc.zop", entries, s);
    givePassword(u"Geheim-密码-😀 ");
    extractFile(names[0]);
    EXPECT_EQ(errorState.exitCode, (uint32_t)kExitDamagedData) << solid;
    size_t failed = 0;
    for (const std::u16string& line : errors())
      if (line.find(message(112, u"").substr(0, 4)) == 0) failed++;
    EXPECT_EQ(failed, 4u) << solid;
    EXPECT_FALSE(isFile("src/a-text.txt"));
    EXPECT_FALSE(isFile("src/b-noise.bin"));
    EXPECT_FALSE(isFile("src/c-odd.txt"));
    EXPECT_FALSE(isFile("src/d-one.bin"));
    EXPECT_TRUE(isFile("src/e-empty.txt"));
  }
}

// ===========================================================================
// Encrypted headers
// ===========================================================================

// Names are not in the archive; a wrong password stops the archive at its
// first header with message 112 and leaves the destination empty; the right
// password then works in the same process (the key cache holds keys per
// password and salt).
TEST_F(EncryptedArchive, HeadersWrongPasswordThenRightOne) {
  std::vector<zop::ScanEntry> entries = sampleEntries();
  Settings s;
  s.encryptHeaders = true;
  s.solid = true;
  std::vector<std::string> names = write("hdr.zop", entries, s);
  Bytes image = loadBytes(names[0]);
  EXPECT_FALSE(contains(image, bytesOf("b-noise")));
  EXPECT_FALSE(contains(image, utf16Bytes(u"b-noise")));

  // The reader alone: the first header after the main header fails.
  givePassword(u"wrong");
  {
    ArchiveReader reader(&options.get());
    std::u16string name = fromUtf8(names[0]);
    ASSERT_TRUE(reader.open(nullptr, name.c_str(), 0));
    EXPECT_TRUE(reader.openArchive(false));
    EXPECT_TRUE(reader.headersEncrypted);
    EXPECT_EQ(reader.mainHeader.encryptionVersion, 36);
    EXPECT_EQ(reader.readHeader(), 0u);
    EXPECT_TRUE(reader.stopReading);
    EXPECT_EQ(errorState.exitCode, (uint32_t)kExitDamagedData);
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back(), message(112, fromUtf8(names[0])));
  }

  // The extraction: message 112, nothing written. Nothing was extracted, so
  // the run ends with exit code 10, which replaces the 3 of the header.
  newRun();
  givePassword(u"wrong");
  EXPECT_EQ(extractFile(names[0]), -1);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], message(112, fromUtf8(names[0])));
  EXPECT_EQ(errorState.exitCode, (uint32_t)kExitNothingExtracted);
  EXPECT_EQ(destinationCount(), 0u);

  newRun();
  givePassword(kPassword);
  EXPECT_EQ(extractFile(names[0]), -1);
  EXPECT_EQ(errorState.exitCode, 0u);
  EXPECT_TRUE(errors().empty());
  expectExtracted(entries, "right password");

  // Without a password and with the question cancelled, the run ends as a
  // user break.
  newRun();
  EXPECT_EQ(extractFile(names[0]), (int64_t)kExitUserBreak);
  EXPECT_EQ(testHost().passwordAsked, 1);
  EXPECT_EQ(destinationCount(), 0u);
}

// No key schedule outlives its use: the header key is wiped when its header
// is read, the data key when its entry is done (also the comment's), and the
// process-wide cache of derived keys is emptied by wipeKeyCache.
TEST_F(EncryptedArchive, KeysAreWipedWhenTheirHeaderOrEntryIsDone) {
  std::vector<zop::ScanEntry> entries = sampleEntries();
  std::vector<std::string> names = write("keys.zop", entries, sealedWith(u"Title=key\r\n"));
  givePassword(kPassword);

  {
    ArchiveReader reader(&options.get());
    std::u16string name = fromUtf8(names[0]);
    ASSERT_TRUE(reader.open(nullptr, name.c_str(), 0));
    ASSERT_TRUE(reader.openArchive(false));
    size_t headers = 0;
    while (reader.readHeader() != 0) {
      headers++;
      EXPECT_FALSE(reader.headerCipher.ready()) << "header " << headers;
      if (reader.currentType == kBlockSub && strEqual(reader.subEntry.name8, "CMT") == 0) {
        GrowArray<uint8_t> text;
        EXPECT_GT(readSubBlockText(reader, text, nullptr), 0u);
        EXPECT_FALSE(reader.stream.cipher.ready()) << "the comment's data key";
      }
      reader.seekToNextBlock();
    }
    EXPECT_GT(headers, entries.size());
  }

  EXPECT_EQ(extractFile(names[0]), -1);
  EXPECT_EQ(errorState.exitCode, 0u);
  expectExtracted(entries, "keys");
  EXPECT_FALSE(extractor->stream.cipher.ready()) << "the last entry's data key";

  // The cache answers the same derivation again until it is wiped.
  ArchiveCipher cipher;
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  cipher.deriveKey(password, salt, false, true);
  uint32_t derived = keyDerivationCount();
  cipher.deriveKey(password, salt, false, true);
  EXPECT_EQ(keyDerivationCount(), derived) << "taken from the cache";
  wipeKeyCache();
  cipher.deriveKey(password, salt, false, true);
  EXPECT_EQ(keyDerivationCount(), derived + 1) << "derived again after the wipe";
  cipher.clear();
  EXPECT_FALSE(cipher.ready());
}

// Every header after the main header is sealed with its own salt, the end
// block included; every block still passes its check with the password.
TEST_F(EncryptedArchive, EveryHeaderIsSealed) {
  std::vector<zop::ScanEntry> entries = sampleEntries();
  std::vector<std::string> names = write("hdr.zop", entries, sealedWith(u"Title=密码\r\n"));
  givePassword(kPassword);
  SeenArchive seen = readVolume(names[0]);
  ASSERT_TRUE(seen.opened);
  EXPECT_EQ(seen.mainFlags & 0x0280, 0x0280);
  ASSERT_EQ(seen.blocks.size(), entries.size() + 2); // comment, entries, end
  EXPECT_EQ(seen.blocks.front().type, kBlockSub);
  EXPECT_EQ(seen.blocks.back().type, kBlockEnd);
  std::set<Bytes> headerSalts;
  for (const Seen& b : seen.blocks) {
    EXPECT_TRUE(b.checkOk) << (int)b.type << " " << b.name;
    headerSalts.insert(b.headerSalt);
  }
  EXPECT_EQ(headerSalts.size(), seen.blocks.size());
  EXPECT_TRUE(errors().empty());
}

// ===========================================================================
// Comments
// ===========================================================================

// With encrypted headers the comment's data is encrypted too and comes back
// exactly with the password; without a password the question comes and a
// cancel ends the run. With plain headers the comment stays plain and is
// read without any password (the installer reads its script first).
TEST_F(EncryptedArchive, CommentIsEncryptedWithTheHeadersOnly) {
  const std::u16string script = u";The comment below is a script\r\nTitle=安装 😀\r\nText\r\n{\r\n密码\r\n}\r\n";
  for (bool headers : {true, false}) {
    fresh();
    std::vector<zop::ScanEntry> entries = {sourceFile("one.txt", "one")};
    Settings s;
    s.encryptHeaders = headers;
    s.comment = script;
    std::vector<std::string> names = write("c.zop", entries, s);
    std::u16string name = fromUtf8(names[0]);
    Bytes image = loadBytes(names[0]);
    EXPECT_EQ(contains(image, utf16Bytes(u"Title=安装")), !headers) << headers;

    if (headers) {
      WChar* text = nullptr;
      EXPECT_EQ(catchExit([&] { getArchiveComment(name.c_str(), &text); }), (int64_t)kExitUserBreak);
      EXPECT_EQ(testHost().passwordAsked, 1);
      if (text != nullptr) memFree(text);
      newRun();
      givePassword(kPassword);
    }
    WChar* text = nullptr;
    size_t length = getArchiveComment(name.c_str(), &text);
    ASSERT_NE(text, nullptr) << headers;
    EXPECT_EQ(std::u16string(text, length), script) << headers;
    memFree(text);

    SeenArchive seen = readVolume(names[0]);
    ASSERT_EQ(seen.blocks.size(), 3u);
    ASSERT_EQ(seen.blocks[0].type, kBlockSub);
    EXPECT_EQ(seen.blocks[0].flags & 0x0404, headers ? 0x0404 : 0) << headers;
    EXPECT_EQ(seen.blocks[1].flags & 0x0404, 0x0404) << headers << ": the file is encrypted";
  }
}

// ===========================================================================
// Volumes
// ===========================================================================

// Split entries carry the encrypted flag and their one salt into every part;
// every volume has the header flags of the archive; the whole set extracts
// exactly, with plain and with encrypted headers, stored and compressed.
TEST_F(EncryptedArchive, VolumesCarryTheSaltIntoEveryPart) {
  struct Case {
    const char* method;
    bool headers;
  } cases[] = {{"stored", false}, {"stored", true}, {"lz3", false}, {"lz3", true}};
  for (const Case& c : cases) {
    std::string what = std::string(c.method) + (c.headers ? " encrypted headers" : "");
    fresh();
    std::vector<zop::ScanEntry> entries = sampleEntries();
    Settings s;
    s.method = c.method;
    s.encryptHeaders = c.headers;
    s.volumeSize = 30000;
    s.comment = u"Title=volumes";
    std::vector<std::string> names = write("vol.zop", entries, s);
    ASSERT_GE(names.size(), 3u) << what;

    givePassword(kPassword);
    std::map<std::string, Bytes> saltOf;
    size_t continued = 0;
    for (const std::string& volume : names) {
      EXPECT_LE(loadBytes(volume).size(), 30000u) << what << ": " << volume;
      SeenArchive seen = readVolume(volume);
      ASSERT_TRUE(seen.opened) << what << ": " << volume;
      EXPECT_EQ(seen.mainFlags & 0x0081, c.headers ? 0x0081 : 0x0001) << what << ": " << volume;
      for (const Seen& b : seen.blocks) {
        EXPECT_TRUE(b.checkOk) << what << ": " << volume << " " << b.name;
        if (b.type != kBlockFile || (b.flags & 0x00E0) == 0x00E0) continue;
        EXPECT_EQ(b.flags & 0x0404, 0x0404) << what << ": " << b.name;
        if (b.flags & 0x0001) {
          continued++;
          ASSERT_TRUE(saltOf.count(b.name)) << what << ": " << b.name;
          EXPECT_EQ(saltOf[b.name], b.salt) << what << ": " << b.name << " keeps its salt";
        } else {
          saltOf[b.name] = b.salt;
        }
      }
    }
    EXPECT_GE(continued, 2u) << what;
    EXPECT_EQ(extractFile(names[0]), -1) << what;
    EXPECT_EQ(errorState.exitCode, 0u) << what;
    EXPECT_TRUE(errors().empty()) << what << ": " << (errors().empty() ? "" : toUtf8(errors()[0]));
    expectExtracted(entries, what);
  }
}

// ===========================================================================
// Salts
// ===========================================================================

// Every entry and every header gets a new salt, and the same input written
// twice gives two different archives with no salt in common.
TEST_F(EncryptedArchive, SaltsAreFreshPerEntryHeaderAndRun) {
  std::vector<zop::ScanEntry> entries = sampleEntries();
  Settings s;
  s.encryptHeaders = true;
  std::vector<std::string> first = write("one.zop", entries, s);
  std::vector<std::string> second = write("two.zop", entries, s);
  EXPECT_NE(loadBytes(first[0]), loadBytes(second[0]));

  givePassword(kPassword);
  std::vector<Bytes> dataSalts, headerSalts;
  for (const std::string& file : {first[0], second[0]}) {
    SeenArchive seen = readVolume(file);
    ASSERT_TRUE(seen.opened);
    for (const Seen& b : seen.blocks) {
      headerSalts.push_back(b.headerSalt);
      if (b.type == kBlockFile && (b.flags & 0x0400)) dataSalts.push_back(b.salt);
    }
  }
  EXPECT_EQ(dataSalts.size(), 2 * (entries.size() - 1));
  EXPECT_EQ(std::set<Bytes>(dataSalts.begin(), dataSalts.end()).size(), dataSalts.size());
  EXPECT_EQ(headerSalts.size(), 2 * (entries.size() + 1));
  EXPECT_EQ(std::set<Bytes>(headerSalts.begin(), headerSalts.end()).size(), headerSalts.size());
}

// ===========================================================================
// The cipher pieces against OpenSSL
// ===========================================================================

// The data stream gives the same bytes however its input is cut, and they
// are AES-128-CBC under the key of the password and salt (the reference
// derivation of the tests), over the data padded with zeros.
TEST_F(EncryptedArchive, DataStreamIsCbcOverPaddedDataInAnyPieces) {
  ASSERT_TRUE(archiveCipherReady());
  Bytes salt = {9, 8, 7, 6, 5, 4, 3, 2};
  std::mt19937 gen(11);
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 4099u}) {
    Bytes data(size);
    for (uint8_t& b : data) b = (uint8_t)gen();
    Bytes whole, pieces;
    {
      zop::DataEncryptor e(password, salt);
      e.encrypt(data.data(), data.size(), whole);
      e.finish(whole);
    }
    {
      zop::DataEncryptor e(password, salt);
      size_t at = 0;
      while (at < size) {
        size_t n = std::min<size_t>(size - at, gen() % 40);
        e.encrypt(data.data() + at, n, pieces);
        at += n;
      }
      e.finish(pieces);
    }
    EXPECT_EQ(pieces, whole) << size;
    ASSERT_EQ(whole.size(), zop::paddedSize(size)) << size;
    if (size == 0) continue;
    DerivedKey k = deriveHeaderKey(kPassword, salt);
    Bytes plain = aesCbcDecrypt(k.key, k.iv, whole);
    Bytes expected = data;
    expected.resize(whole.size(), 0);
    EXPECT_EQ(plain, expected) << size;
  }
}

// A sealed header is its salt, then the header zero-padded to whole units
// and encrypted under that salt's key.
TEST_F(EncryptedArchive, SealedHeaderIsSaltThenCbcOfThePaddedHeader) {
  ASSERT_TRUE(archiveCipherReady());
  struct Case {
    size_t headerSize, sealedSize;
  } cases[] = {{13, 24}, {16, 24}, {17, 40}, {32, 40}, {45, 56}};
  zop::HeaderSealer sealer(password);
  for (const Case& c : cases) {
    EXPECT_EQ(zop::HeaderSealer::sealedSize(c.headerSize), c.sealedSize) << c.headerSize;
    Bytes header(c.headerSize);
    for (size_t i = 0; i < header.size(); i++) header[i] = (uint8_t)(i * 13 + 1);
    Bytes salt = zop::newSalt();
    Bytes sealed = sealer.seal(header, salt);
    ASSERT_EQ(sealed.size(), c.sealedSize);
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 8), salt);
    DerivedKey k = deriveHeaderKey(kPassword, salt);
    Bytes plain = aesCbcDecrypt(k.key, k.iv, Bytes(sealed.begin() + 8, sealed.end()));
    Bytes expected = header;
    expected.resize(plain.size(), 0);
    EXPECT_EQ(plain, expected) << c.headerSize;
  }
}

// ===========================================================================
// Stored passwords on POSIX
// ===========================================================================

Bytes objectBytes(const ProtectedPassword& p) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
  return Bytes(b, b + sizeof p);
}

// The password comes back whole; its memory holds neither its UTF-16 nor
// its UTF-8 bytes (texts of 4 characters and more, so that a chance match
// in 256 random-looking bytes is out of the question) nor the zero tail
// after a short password; passwords that
// share a prefix share no 16-byte unit; in-process the form is stable.
TEST(PosixProtectedPassword, RoundTripsAndHidesTheText) {
  struct Case {
    std::u16string text;
  } cases[] = {{u"pw12"}, {u"password"}, {u"密码 with 😀 and more"}, {std::u16string(127, u'z')}};
  for (const Case& c : cases) {
    ProtectedPassword p = {};
    p.setPassword(c.text.c_str());
    WChar back[ProtectedPassword::kUnits];
    p.getPassword(back, ProtectedPassword::kUnits);
    EXPECT_EQ(std::u16string(back), c.text);
    Bytes stored = objectBytes(p);
    EXPECT_FALSE(contains(stored, utf16Bytes(c.text))) << toUtf8(c.text);
    EXPECT_FALSE(contains(stored, bytesOf(toUtf8(c.text)))) << toUtf8(c.text);
    EXPECT_FALSE(contains(stored, Bytes(16, 0))) << toUtf8(c.text) << ": no unit of zeros shows";
    ProtectedPassword again = {};
    again.setPassword(c.text.c_str());
    EXPECT_EQ(objectBytes(again), stored);
    EXPECT_TRUE(again.samePassword(p));
    memWipe(back, sizeof back);
    p.destroyPassword();
    again.destroyPassword();
  }

  ProtectedPassword a = {}, b = {};
  a.setPassword(u"the same long prefix, then A");
  b.setPassword(u"the same long prefix, then B");
  const uint8_t* ta = reinterpret_cast<const uint8_t*>(&a);
  const uint8_t* tb = reinterpret_cast<const uint8_t*>(&b);
  for (size_t unit = 0; unit < 2 * ProtectedPassword::kUnits / 16; unit++)
    EXPECT_FALSE(memEqual(ta + 16 * unit, tb + 16 * unit, 16)) << "unit " << unit;
  EXPECT_FALSE(a.samePassword(b));
  a.destroyPassword();
  b.destroyPassword();
}

// The memory protection itself: in place, undone exactly, only whole units.
// Its key lies in a page that is left out of core dumps and, where the
// process may lock memory, locked.
TEST(PosixProtectedPassword, KeyPageIsKeptOutOfDumpsAndSwap) {
  Bytes block(64);
  for (size_t i = 0; i < block.size(); i++) block[i] = (uint8_t)i;
  Bytes original = block;
  ASSERT_EQ(sys::protectMemory(block.data(), (uint32_t)block.size(), true), sys::kProtectDone);
  EXPECT_NE(block, original);
  ASSERT_EQ(sys::protectMemory(block.data(), (uint32_t)block.size(), false), sys::kProtectDone);
  EXPECT_EQ(block, original);
  EXPECT_EQ(sys::protectMemory(block.data(), 20, true), sys::kProtectUnavailable);
  EXPECT_EQ(block, original);

  std::ifstream smaps("/proc/self/smaps");
  if (!smaps) GTEST_SKIP() << "no /proc/self/smaps";
  struct rlimit limit = {};
  getrlimit(RLIMIT_MEMLOCK, &limit);
  bool mayLock = geteuid() == 0 || limit.rlim_cur >= (rlim_t)sysconf(_SC_PAGESIZE);
  // The key page: a one-page anonymous mapping marked "dd" (and "lo").
  std::string line, range;
  bool found = false;
  while (std::getline(smaps, line)) {
    if (!line.empty() && std::isxdigit((unsigned char)line[0]) && line.find('-') != std::string::npos)
      range = line;
    if (line.compare(0, 8, "VmFlags:") != 0) continue;
    std::istringstream flags(line.substr(8));
    std::set<std::string> set;
    for (std::string f; flags >> f;) set.insert(f);
    unsigned long lo = 0, hi = 0;
    std::sscanf(range.c_str(), "%lx-%lx", &lo, &hi);
    if (set.count("dd") && hi - lo == (unsigned long)sysconf(_SC_PAGESIZE) && set.count("rd") &&
        set.count("wr") && (!mayLock || set.count("lo")))
      found = true;
  }
  EXPECT_TRUE(found) << "a locked one-page mapping left out of dumps";
}

} // namespace
