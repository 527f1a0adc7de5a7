// PackedStream: between the archive and the decoder. The input side hands out
// the packed bytes of the current entry (following it into the next volume,
// checksumming a split part's packed bytes, decrypting them); the output side
// checksums the decoded bytes and writes them to a file, into memory, or
// nowhere. It also drives the progress bar.
#pragma once

#include "archive/BlockHeader.h"
#include "crypt/ArchiveCipher.h"
#include "platform/Types.h"

class ArchiveReader;
class DiskFile;
class ProtectedPassword;

class PackedStream {
public:
  PackedStream();
  ~PackedStream();
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;
  // Everything back to the start; the decryption key is wiped.
  void reset();
  void bindFiles(ArchiveReader* src, DiskFile* dst);
  void setMemoryOutput(uint8_t* target, size_t room);
  void setDecryption(uint32_t version, const ProtectedPassword& password, const uint8_t* salt,
                     bool version36);
  // The entry's data is read: its key schedule is wiped and decryption ends.
  void dropKey();
  // A new part of the entry's packed data starts: `packedSize` bytes at the
  // archive file's position.
  void startPart(int64_t packedSize);
  // Bytes placed in the buffer, 0 at the end of the packed data, -1 on failure.
  int32_t readPacked(uint8_t* buffer, uint32_t count);
  void writeUnpacked(const uint8_t* data, size_t count);
  void copyStored(uint64_t unpackedSize);
  void reportProgress(uint64_t position, uint64_t length);

  ArchiveReader* source;       // not owned; null: none
  DiskFile* destination;       // not owned; null: none
  int64_t packedLeft;          // packed bytes of the current part still to read
  bool sourceEnded;            // the archive file ended inside the current part;
                               // nothing more is read until the next part
  uint64_t packedRead;         // packed bytes read from the current part
  uint32_t packedCrc;          // over a split part's packed bytes; starts 0xFFFFFFFF
  uint64_t unpackedWritten;    // bytes passed to the output side
  uint32_t unpackedCrc;        // over those bytes; starts 0xFFFFFFFF
  bool noOutput;               // decoded bytes are dropped
  bool noCrc;                  // unpackedCrc is not updated
  bool toMemory;               // output goes to memoryTarget
  uint8_t* memoryTarget;       // next byte of the memory output
  size_t memoryRoom;           // bytes left at memoryTarget
  bool continuesInNext;        // the entry's data goes on in the next volume
  bool volumeSwitchFailed;
  const FileEntry* entryOverride; // decides packedCrc instead of the archive's file entry
  uint32_t decryptVersion;     // 0: no decryption
  ArchiveCipher cipher;
  bool progressEnabled;
  uint64_t archiveLength;      // length of the current archive or volume file
  uint64_t totalSize;          // of all archives and volumes; 0 when unknown
  uint64_t completedBytes;     // archive files already finished
  char command;                // the command letter
};
