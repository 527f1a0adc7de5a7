// ArchiveReader: a DiskFile opened as an archive. It finds the marker (at the
// start of the file, or inside the first megabyte of a self-extracting
// module), reads the main header, records the archive's properties, and reads
// block headers one after another.
#pragma once

#include "archive/BlockHeader.h"
#include "crypt/ArchiveCipher.h"
#include "extract/PackedStream.h"
#include "platform/DiskFile.h"

struct Options;

class ArchiveReader : public DiskFile {
public:
  // With null options the archive uses a default Options instance of its own
  // (the comment reader: no password known).
  explicit ArchiveReader(Options* opts);
  ~ArchiveReader() override;

  // ---- opening -----------------------------------------------------------
  bool openArchive(bool tolerant);
  bool openArchiveFile(const char* name8, const WChar* name16);
  bool openVolumeArchive(bool tolerant);

  // ---- walking blocks ----------------------------------------------------
  // Reads the next block header; returns its valid size or 0 at the end / on
  // damage. Sets headerStart, nextBlock, currentType and computedCheck.
  size_t readHeader();
  void seekToNextBlock() { seek((int64_t)nextBlock, sys::kSeekBegin); }
  size_t findBlock(uint8_t type);
  size_t findSubBlock(const char* name);

  Options* options;         // the options in force (never null after construction)
  uint32_t archiveStart;    // file offset of the marker; 0 for a plain archive
  MainHeader mainHeader;
  bool isVolume, isSolid, headersEncrypted, hasComment;

  uint64_t headerStart;     // file position of the header being read / last read
  uint64_t nextBlock;       // file position of the next block
  uint8_t currentType;      // type of the last header read
  uint16_t computedCheck;   // check computed over the last header read
  bool brokenHeader;        // a damaged header was met
  bool stopReading;         // no further header of this archive is read
  ArchiveCipher headerCipher;
  uint8_t headerSalt[kSaltSize];

  FileEntry fileEntry;      // the last file header
  FileEntry subEntry;       // the last sub-block header
  EndRecord endRecord;      // the last end-of-archive block
  PackedStream stream;      // unpacks sub-block data such as the comment

private:
  Options* ownOptions;      // allocated when none was given; freed at destruction
  void readMainHeader(HeaderBuffer& hb);
  void readFileFields(HeaderBuffer& hb, FileEntry& entry);
  void reportBrokenFileHeader(FileEntry& entry);
  bool endsWithZeroTail();
};
