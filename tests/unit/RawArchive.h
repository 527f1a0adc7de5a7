// A raw archive builder for hand-crafted edge cases of the archive reader:
// marker, main header, file headers, sub-blocks, end blocks and arbitrary
// blocks, each with a correct or a deliberately wrong header check, optional
// header encryption, and a module-like prefix before the marker. The real
// writer is zop; this builder exists to produce what zop never would.
//
// Also here: the fixture shared by the archive tests (a temporary folder, a
// clean error state and test host, the process-wide options) and the key
// derivation used to encrypt headers the way the reader decrypts them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// CRC-32 (reflected 0xEDB88320) computed independently of the core.
uint32_t referenceCrc(const Bytes& data);

// Little-endian appends.
void put8(Bytes& b, uint32_t v);
void put16(Bytes& b, uint32_t v);
void put32(Bytes& b, uint32_t v);
void putBytes(Bytes& b, const Bytes& more);
void putText(Bytes& b, const std::string& text);
// UTF-16 little-endian bytes of a text, no terminator.
Bytes utf16Bytes(const std::u16string& text);

// One file header (type 0x74) or new-style sub-block (type 0x7A).
struct RawEntry {
  uint8_t type = 0x74;
  uint16_t flags = 0x8000;
  int64_t packedSize = -1;   // -1: the size of `data`
  int64_t unpackedSize = -1; // -1: the size of `data`
  uint8_t hostSystem = 2;
  int64_t dataCrc = -1;      // -1: the CRC-32 of `data`
  uint32_t dosTime = 0x5A8C6B2E; // 2025-04-12 13:25:28
  uint8_t unpackVersion = 29;
  uint8_t method = 0x30;
  uint32_t attributes = 0x20;
  std::string name;          // the raw name field
  Bytes subData;             // sub-block data (type 0x7A)
  Bytes salt;                // 8 bytes, written when flag 0x0400 is set
  Bytes times;               // extended-time bytes, written when flag 0x1000 is set
  Bytes tail;                // extra header bytes after every parsed field
  Bytes data;                // the data area after the header
  int checkDelta = 0;        // added to the correct header check
  int checkedLength = -1;    // bytes the check covers; -1: as flag 0x0008 says
};

// A sub-block named "CMT" holding `text` stored (method 0x30); sub-block
// flag 0x01 marks UTF-16 data.
RawEntry commentBlock(const Bytes& text, bool utf16);

class RawArchive {
public:
  // Bytes before the marker (a module image); `fill` must not be 'Z'.
  RawArchive& prefix(size_t count, uint8_t fill = 0x90);
  RawArchive& marker(uint8_t generation = 0);
  // The main header; the encryption version byte is written when flag 0x0200
  // is set. `extra` bytes are appended inside the header.
  RawArchive& main(uint16_t flags = 0, uint8_t encryptionVersion = 0, int checkDelta = 0,
                   const Bytes& extra = {});
  RawArchive& entry(const RawEntry& e);
  RawArchive& end(uint16_t flags = 0, uint32_t dataCrc = 0, uint16_t volume = 0,
                  int checkDelta = 0);
  // Any block: the common part with the given flags and `body` after it,
  // then `dataArea`. `sizeField` overrides the header size when >= 0.
  RawArchive& block(uint8_t type, uint16_t flags, const Bytes& body, const Bytes& dataArea = {},
                    int checkDelta = 0, int sizeField = -1);
  RawArchive& raw(const Bytes& more);
  // Headers added from now on are encrypted with this password and salt
  // (the data areas are not).
  RawArchive& encryptHeaders(const std::u16string& password, const Bytes& salt);

  const Bytes& bytes() const { return data; }
  size_t size() const { return data.size(); }
  // Offset where the next block will begin.
  size_t offset() const { return data.size(); }
  void save(const std::string& path) const;

private:
  // Finishes a header (check, encryption) and appends it.
  void appendHeader(Bytes header, size_t checkedLength, int checkDelta);

  Bytes data;
  bool encrypting = false;
  Bytes key, iv, headerSalt; // set by encryptHeaders
};

void saveBytes(const std::string& path, const Bytes& bytes);
Bytes loadBytes(const std::string& path);

// ---------------------------------------------------------------------------
// Header encryption as the reader expects it (copy-mode key derivation).
// ---------------------------------------------------------------------------
struct DerivedKey {
  Bytes key, iv; // 16 bytes each
};
DerivedKey deriveHeaderKey(const std::u16string& password, const Bytes& salt);
Bytes aesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain); // multiple of 16
Bytes aesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);
// True when the core's ArchiveCipher derives keys and decrypts like the
// reference above (tests of encrypted headers are skipped until it does).
bool archiveCipherReady();

// ---------------------------------------------------------------------------
// The fixture of the archive tests.
// ---------------------------------------------------------------------------
class ArchiveFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Switches the ANSI and OEM code pages of the POSIX platform layer for the
  // rest of the test ("1252,437" is the default).
  void useCodePages(const char* pages);
  // A path inside the temporary folder.
  std::string path(const std::string& name) const { return root + "/" + name; }
  std::u16string path16(const std::string& name) const;
  // Saves `archive` as `name` and returns its UTF-16 path.
  std::u16string save(const RawArchive& archive, const std::string& name) const;
  // The highlighted log lines, and what the module's string `id` becomes
  // with the given argument.
  std::vector<std::u16string> errors() const;
  static std::u16string message(uint32_t id, const std::u16string& argument = u"");

  std::string root; // the temporary folder (absolute, no trailing '/')
  bool pagesChanged = false; // useCodePages was called
};
