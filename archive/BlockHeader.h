// Block headers: the common 7-byte part, the file / sub-block entry, the
// end-of-archive record, and the working buffer of one header read.
#pragma once

#include "platform/FileStamp.h"
#include "platform/Memory.h"
#include "platform/Types.h"

class ArchiveReader;
class ArchiveCipher;

enum BlockType : uint8_t {
  kBlockMain = 0x73,
  kBlockFile = 0x74,
  kBlockOldComment = 0x75,
  kBlockOldAuthenticity = 0x76,
  kBlockOldSubBlock = 0x77,
  kBlockOldRecovery = 0x78,
  kBlockOldSignature = 0x79,
  kBlockSub = 0x7A,
  kBlockEnd = 0x7B,
};

// Main header flags.
enum : uint16_t {
  kMainVolume = 0x0001,
  kMainOldComment = 0x0002,
  kMainLocked = 0x0004,
  kMainSolid = 0x0008,
  kMainPartNumbering = 0x0010,
  kMainAuthenticity = 0x0040,
  kMainEncryptedHeaders = 0x0080,
  kMainFirstVolume = 0x0100,
  kMainEncryptionVersion = 0x0200,
};

// File and sub-block flags.
enum : uint16_t {
  kFileContinuedFromPrev = 0x0001,
  kFileContinuesInNext = 0x0002,
  kFileEncrypted = 0x0004,
  kFileCheckParsedOnly = 0x0008,
  kFileSolid = 0x0010,
  kFileDictionaryMask = 0x00E0, // all three set: a directory
  kFileLargeSizes = 0x0100,
  kFileUnicodeName = 0x0200,
  kFileSalt = 0x0400,
  kFileVersionSuffix = 0x0800,
  kFileExtendedTimes = 0x1000,
  kBlockHasData = 0x8000,
};

// End-of-archive flags.
enum : uint16_t {
  kEndNextVolume = 0x0001,
  kEndDataCrc = 0x0002,
  kEndZeroTail = 0x0004,
  kEndVolumeNumber = 0x0008,
};

enum : uint32_t {
  kMaxNameField = 4095,
  kMainHeaderSize = 13, // the main header's fields up to the reserved ones
};

// The unpacked size of an entry whose header did not record it (low half
// 0xFFFFFFFF without the high-size fields).
const uint64_t kSizeNotRecorded = 0x7FFFFFFF7FFFFFFFull;

struct BlockHeader {
  uint16_t headerCheck;
  uint8_t type;
  uint16_t flags;
  uint16_t headerSize;
};

struct MainHeader : BlockHeader {
  uint16_t reserved1;
  uint32_t reserved2;
  uint8_t encryptionVersion;
};

// A file header (type 0x74) or a new-style sub-block (type 0x7A).
struct FileEntry : BlockHeader {
  uint64_t packedSize;
  uint64_t unpackedSize;
  uint8_t hostSystem;
  uint32_t dataCrc;
  uint32_t dosTime;
  uint8_t unpackVersion;
  uint8_t method;
  uint16_t nameSize;
  uint32_t attributes;    // Windows-style attributes; sub-block flags for 0x7A
  char name8[kNameSize];  // OEM code page
  WChar name16[kNameSize]; // empty without a Unicode name
  GrowArray<uint8_t> subData; // sub-block data (0x7A only)
  uint8_t salt[8];
  FileStamp modificationTime, creationTime, accessTime, archiveTime;

  bool isDirectory() const { return (flags & kFileDictionaryMask) == kFileDictionaryMask; }
};

struct EndRecord : BlockHeader {
  uint32_t dataCrc;
  uint16_t volumeNumber;
};

// The working buffer of one header read.
class HeaderBuffer {
public:
  HeaderBuffer(ArchiveReader& archive, ArchiveCipher* cipher);
  // Makes n more header bytes available (reading and, with a cipher,
  // decrypting whole 16-byte units).
  void readMore(size_t n);
  uint8_t getByte();
  uint16_t getWord();
  uint32_t getDword();
  void getBytes(void* out, size_t n);
  size_t validSize() const { return valid; }
  size_t position() const { return pos; }
  // Bytes read from the file for this header (with a cipher: whole units).
  size_t fileBytes() const { return data.size(); }
  // The header-check register over the whole valid size or up to the parse position.
  uint32_t check(bool parsedOnly) const;
  const uint8_t* bytes() const { return data.data(); }

private:
  GrowArray<uint8_t> data; // bytes read from the file (decrypted when ciphered)
  ArchiveReader& archive;
  ArchiveCipher* cipher;   // null: the header is not encrypted
  size_t valid;            // header bytes available; valid <= data.size()
  size_t pos;              // parse position; pos <= valid
};

// Decodes the compact Unicode form of a name field (the bytes after the zero
// byte) against the 8-bit name; always terminates the output.
void decodeUnicodeName(const char* name8, const uint8_t* encoded, size_t count, WChar* output,
                       size_t capacity);
