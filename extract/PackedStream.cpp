// PackedStream: the packed-data pump between the archive and the decoder.
//
// Input side: readPacked hands out the packed bytes of the current entry,
// reading them from the archive file, following the entry into the next
// volume when its data continues there, checksumming the packed bytes of a
// split part (before decryption), and decrypting them in place.
// Output side: writeUnpacked checksums the decoded bytes and writes them to
// the output file, into a memory buffer, or nowhere.
// copyStored is the whole "decoder" of a stored entry.
#include "extract/PackedStream.h"

#include "archive/ArchiveReader.h"
#include "archive/Volume.h"
#include "crypt/Crc32.h"
#include "crypt/ProtectedPassword.h"
#include "platform/DiskFile.h"
#include "platform/Host.h"
#include "platform/Memory.h"
#include "platform/Strings.h"

namespace {
// Chunk size of the stored-data copy.
const uint32_t kStoredChunk = 65536;
} // namespace

// ===========================================================================
// Set-up
// ===========================================================================

// `cipher()` value-initialises the cipher: without a key until the first
// setDecryption that carries a password.
PackedStream::PackedStream() : cipher() {
  command = 'X';
  reset();
}

PackedStream::~PackedStream() { cipher.clear(); }

void PackedStream::reset() {
  dropKey();
  source = nullptr;
  destination = nullptr;
  packedLeft = 0;
  sourceEnded = false;
  packedRead = 0;
  packedCrc = 0xFFFFFFFFu;
  unpackedWritten = 0;
  unpackedCrc = 0xFFFFFFFFu;
  noOutput = false;
  noCrc = false;
  toMemory = false;
  memoryTarget = nullptr;
  memoryRoom = 0;
  continuesInNext = false;
  volumeSwitchFailed = false;
  entryOverride = nullptr;
  progressEnabled = true;
  archiveLength = 0;
  totalSize = 0;
  completedBytes = 0;
}

void PackedStream::bindFiles(ArchiveReader* src, DiskFile* dst) {
  if (src != nullptr) source = src;
  if (dst != nullptr) destination = dst;
}

void PackedStream::setMemoryOutput(uint8_t* target, size_t room) {
  toMemory = true;
  memoryTarget = target;
  memoryRoom = room;
}

void PackedStream::setDecryption(uint32_t version, const ProtectedPassword& password,
                                 const uint8_t* salt, bool version36) {
  decryptVersion = password.isSet() ? version : 0;
  // Runs for every entry while a password is known, also when nothing is
  // decrypted (version 0); without a password it does nothing.
  cipher.deriveKey(password, salt, version < 29, version36);
}

void PackedStream::startPart(int64_t packedSize) {
  packedLeft = packedSize;
  sourceEnded = false;
}

void PackedStream::dropKey() {
  cipher.clear();
  decryptVersion = 0;
}

// ===========================================================================
// Input side
// ===========================================================================

int32_t PackedStream::readPacked(uint8_t* buffer, uint32_t count) {
  int32_t total = 0;
  bool failed = false;
  int64_t want = count;
  while (want > 0 && !sourceEnded) {
    int64_t n = want < packedLeft ? want : packedLeft;
    if (n < 0) n = 0;
    if (source == nullptr || !source->isOpen()) {
      failed = true;
      break;
    }
    int32_t got = source->read(buffer + total, (uint32_t)n);
    if (got < 0) {
      failed = true;
      break;
    }
    const FileEntry& entry = entryOverride != nullptr ? *entryOverride : source->fileEntry;
    if (entry.flags & kFileContinuesInNext) packedCrc = crcExtend(packedCrc, buffer + total, (size_t)got);
    packedRead += (uint64_t)got;
    total += got;
    want -= got;
    packedLeft -= got;
    // A cut archive ends inside the part: the file is not asked again (a
    // decoder that runs on past the end asks once per symbol).
    if (got < n) sourceEnded = true;
    if (packedLeft == 0 && continuesInNext) {
      if (!switchVolume(*source, this, command)) {
        volumeSwitchFailed = true;
        failed = true;
        break;
      }
      if (want > 0) continue;
      break;
    }
    // One file read per call while the part lasts.
    break;
  }
  if (source != nullptr) reportProgress(source->headerStart + packedRead, archiveLength);
  if (!failed && decryptVersion != 0 && total > 0)
    cipher.decryptBlocks(buffer, ((size_t)total + 15) & ~(size_t)15);
  pollUserBreak();
  return failed ? -1 : total;
}

// ===========================================================================
// Output side
// ===========================================================================

void PackedStream::writeUnpacked(const uint8_t* data, size_t count) {
  if (toMemory) {
    // Output that would overflow the room is dropped; the caller's CRC check
    // then fails.
    if (count <= memoryRoom) {
      memCopy(memoryTarget, data, count);
      memoryTarget += count;
      memoryRoom -= count;
    }
  } else if (!noOutput && destination != nullptr) {
    destination->write(data, (uint32_t)count);
  }
  unpackedWritten += count;
  if (!noCrc) unpackedCrc = crcExtend(unpackedCrc, data, count);
  pollUserBreak();
}

void PackedStream::copyStored(uint64_t unpackedSize) {
  uint8_t* buffer = static_cast<uint8_t*>(memAlloc(kStoredChunk));
  if (buffer == nullptr) failOutOfMemory();
  uint64_t left = unpackedSize;
  for (;;) {
    int32_t got = readPacked(buffer, kStoredChunk);
    if (got <= 0) break;
    // The packed data is read to its end; bytes beyond the unpacked size
    // are not written.
    uint64_t n = (uint64_t)got < left ? (uint64_t)got : left;
    writeUnpacked(buffer, (size_t)n);
    left -= n;
  }
  memFree(buffer);
}

// ===========================================================================
// Progress
// ===========================================================================

void PackedStream::reportProgress(uint64_t position, uint64_t length) {
  if (!progressEnabled || source == nullptr) return;
  if (totalSize != 0)
    host::showProgress(position + completedBytes, totalSize);
  else
    host::showProgress(position, length);
}
