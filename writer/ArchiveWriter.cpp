// Writing the archive: comment, entries, parts and volumes.
#include "writer/ArchiveWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "crypt/Crc32.h"
#include "writer/TimeEncoding.h"
#include "writer/WriterError.h"

namespace zop {

namespace {

const size_t kReadPiece = 1 << 20; // bytes read from an input file at a time

// An input file, closed on every path out.
struct InputFile {
  int fd = -1;
  ~InputFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to `size` bytes; returns the count (short only at the end of the file).
ssize_t readFully(int fd, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += (size_t)n;
  }
  return (ssize_t)done;
}

} // namespace

ArchiveWriter::ArchiveWriter(const WriterSettings& s, WriterEvents& e)
    : settings(s),
      events(e),
      sealer(s.password != nullptr && s.encryptHeaders ? new HeaderSealer(*s.password) : nullptr),
      volumes(s.layout, s.password != nullptr, sealer.get()) {}

void ArchiveWriter::checkCancel() {
  if (events.cancelled()) throw WriterError(kExitUserBreak, "cancelled");
}

// ===========================================================================
// The archive
// ===========================================================================
void ArchiveWriter::write(const std::vector<ScanEntry>& entries) {
  try {
    volumes.open();
    if (settings.hasComment) writeComment();
    packer = settings.method->packer(settings.threads);
    for (const ScanEntry& entry : entries) {
      checkCancel();
      const bool solid = settings.layout.solid && queued > 0;
      if (entry.isDirectory) {
        events.adding(entry);
        waiting.push_back({&entry, solid});
      } else if (!feedFile(entry, solid)) {
        continue;
      }
      queued++;
      writeReady(false);
    }
    packer->flush();
    writeReady(true);
    packer.reset();
    volumes.finish();
  } catch (...) {
    packer.reset();
    volumes.abandon();
    throw;
  }
}

// The comment goes whole into the first volume, before any file header,
// where the reader's look-ahead after the main header finds it. Its data is
// encrypted only together with the headers (see the header comment).
void ArchiveWriter::writeComment() {
  const std::vector<uint8_t>& text = settings.commentData;
  EntryHeader h;
  h.type = kBlockSub;
  h.packedSize = h.unpackedSize = text.size();
  h.dataCrc = ~crcExtend(0xFFFFFFFFu, text.data(), text.size());
  uint64_t time = settings.commentTime;
  if (settings.clampTimes && time > settings.timeLimit) time = settings.timeLimit;
  h.dosTime = stampFromTicks(time).toDosStamp();
  h.unpackVersion = kUnpackVersion20;
  h.method = kMethodStored;
  h.attributes = kSubFlagUtf16;
  h.nameField = {'C', 'M', 'T'};
  std::vector<uint8_t> data = text;
  if (sealer) {
    h.flags |= kFileEncrypted;
    h.salt = newSalt();
    h.unpackVersion = kEncryptionVersion;
    DataEncryptor cipher(*settings.password, h.salt);
    data.clear();
    cipher.encrypt(text.data(), text.size(), data);
    cipher.finish(data);
    h.packedSize = data.size();
  }
  Bytes header = entryHeaderBlock(h);
  if (volumes.headerRoom(header.size()) + h.packedSize > volumes.room())
    throw WriterError(kExitFatal, "the comment does not fit into the first volume");
  volumes.writeHeader(header);
  volumes.writeData(data.data(), data.size());
}

// ===========================================================================
// Entries
// ===========================================================================
EntryHeader ArchiveWriter::headerFor(const ScanEntry& entry, const NameField& name, bool solid, Method& method) {
  EntryHeader h;
  h.type = kBlockFile;
  h.flags = 0;
  if (name.unicode()) h.flags |= kFileUnicodeName;
  if (solid) h.flags |= kFileSolid;
  h.flags |= entry.isDirectory ? (uint16_t)kFileDictionaryMask : method.dictionaryBits();
  h.unpackedSize = entry.size;
  h.hostSystem = kHostWindows;
  h.unpackVersion = entry.isDirectory ? (uint8_t)kUnpackVersion20 : method.unpackVersion();
  h.method = entry.isDirectory ? (uint8_t)kMethodStored : method.methodCode();
  if (settings.password != nullptr && !entry.isDirectory) {
    // Stored entries too: the reader derives no key below version 29.
    h.flags |= kFileEncrypted;
    h.salt = newSalt();
    h.unpackVersion = kEncryptionVersion;
  }
  h.attributes = entry.attributes;
  h.nameField = name.bytes;
  EntryTimes times = settings.clampTimes ? clampTimes(entry.times, settings.timeLimit) : entry.times;
  EncodedTimes encoded = encodeTimes(times);
  h.dosTime = encoded.dosTime;
  h.extendedTimes = encoded.extended;
  return h;
}

// A file's data goes to the packer as it is read; its header is written
// when its packed bytes come out (at once when one thread packs, later
// when several do). The file waits from its first byte on, so that its
// packed bytes are written as they come rather than held until it ends.
bool ArchiveWriter::feedFile(const ScanEntry& entry, bool solid) {
  InputFile input;
  input.fd = ::open(entry.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) {
    events.warning("cannot open " + entry.diskPath + ": " + strerror(errno) + "; skipped");
    return false;
  }
  struct stat st;
  if (fstat(input.fd, &st) != 0) st = {};
  if (volumes.isOwnFile(st.st_dev, st.st_ino)) {
    events.warning("skipping " + entry.diskPath + ": it is the archive being written");
    return false;
  }
  events.adding(entry);
  // A reference into the deque stays valid while entries come and go at its ends.
  waiting.push_back({&entry, solid, 0, st.st_dev, st.st_ino});
  Waiting& w = waiting.back();
  packer->startEntry(solid);
  w.crc = readData(entry, input.fd, [&](const uint8_t* data, size_t size) {
    packer->write(data, size);
    writeReady(false);
    events.progressed(size);
  });
  packer->endEntry();
  return true;
}

template <typename Take>
uint32_t ArchiveWriter::readData(const ScanEntry& entry, int fd, Take take) {
  uint32_t fileCrc = 0xFFFFFFFFu;
  std::vector<uint8_t> piece((size_t)std::min<uint64_t>(entry.size, kReadPiece));
  uint64_t left = entry.size;
  bool shortRead = false;
  while (left > 0) {
    checkCancel();
    size_t want = (size_t)std::min<uint64_t>(left, piece.size());
    ssize_t got = shortRead ? 0 : readFully(fd, piece.data(), want);
    if (got < 0)
      throw WriterError(kExitFatal, "read error in file " + entry.diskPath + ": " + strerror(errno));
    if ((size_t)got < want) {
      // The file shrank since it was scanned: the size announced is kept and
      // the rest is filled with zero bytes.
      if (!shortRead)
        events.warning(entry.diskPath + " became shorter while it was archived; the missing bytes are stored as zeros");
      shortRead = true;
      std::memset(piece.data() + got, 0, want - (size_t)got);
    }
    fileCrc = crcExtend(fileCrc, piece.data(), want);
    take(piece.data(), want);
    left -= want;
  }
  if (!shortRead) {
    uint8_t extra;
    if (readFully(fd, &extra, 1) == 1)
      events.warning(entry.diskPath + " grew while it was archived; only its first " +
                     std::to_string(entry.size) + " bytes are stored");
  }
  std::fill(piece.begin(), piece.end(), 0);
  return ~fileCrc;
}

void ArchiveWriter::writeReady(bool all) {
  while (!waiting.empty()) {
    Waiting& w = waiting.front();
    if (w.entry->isDirectory) {
      // A folder has no data: the packer does not see it.
      startEntry(w, *settings.method);
      finishEntry(w);
      waiting.pop_front();
      continue;
    }
    if (!packer->take(output)) {
      if (all) throw std::logic_error("an entry's packed data did not come out of the packer");
      return;
    }
    if (output.entry != packedEntries) throw std::logic_error("packed data out of order");
    if (!entryOpen) startEntry(w, *settings.method);
    entryPacked += output.bytes.size();
    emitPacked(output.bytes, output.last);
    if (!output.last) continue;
    packedEntries++;
    storeIfNotSmaller(w);
    finishEntry(w);
    waiting.pop_front();
  }
}

// The packed bytes are already in the volume: they are dropped and the file
// is read once more, from the file that was packed. Where that is no longer
// there, the packed bytes stay.
void ArchiveWriter::storeIfNotSmaller(Waiting& w) {
  const ScanEntry& entry = *w.entry;
  if (settings.layout.solid || settings.method->methodCode() == kMethodStored) return;
  if (entryPacked < entry.size || volumes.volumeNumber() != entryVolume) return;
  InputFile input;
  input.fd = ::open(entry.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (input.fd < 0 || fstat(input.fd, &st) != 0 || st.st_dev != w.device || st.st_ino != w.inode) return;
  volumes.rewind(partOffset, entryState);
  startEntry(w, storedMethod);
  std::unique_ptr<MethodEncoder> encoder = storedMethod.startEntry(false);
  std::vector<uint8_t> packed;
  w.crc = readData(entry, input.fd, [&](const uint8_t* data, size_t size) {
    packed.clear();
    encoder->encode(data, size, packed);
    emitPacked(packed, false);
  });
  packed.clear();
  encoder->finish(packed);
  emitPacked(packed, true);
}

void ArchiveWriter::startEntry(const Waiting& w, Method& method) {
  const ScanEntry& entry = *w.entry;
  partName = entry.diskPath;
  NameField name = makeNameField(entry.archiveName);
  part = headerFor(entry, name, w.solid, method);
  // Every part carries the high sizes when the entry needs them. The header
  // is sized before any data is packed, so a part must never outgrow that
  // decision (endPart checks it; a stored part never exceeds the data size).
  partLarge = needsLargeSizes((part.flags & kFileEncrypted) ? paddedSize(entry.size) : 0, entry.size);
  encryptor.reset();
  if (part.flags & kFileEncrypted) encryptor.reset(new DataEncryptor(*settings.password, part.salt));
  startPart();
  entryOpen = true;
  entryPacked = 0;
  entryVolume = volumes.volumeNumber();
  entryState = volumes.dataState();
}

void ArchiveWriter::finishEntry(const Waiting& w) {
  part.dataCrc = w.crc;
  endPart(false);
  encryptor.reset();
  entryOpen = false;
  stored++;
}

void ArchiveWriter::emitPacked(std::vector<uint8_t>& packed, bool last) {
  if (!encryptor) {
    putPacked(packed);
    return;
  }
  encrypted.clear();
  encryptor->encrypt(packed.data(), packed.size(), encrypted);
  if (last) encryptor->finish(encrypted);
  std::fill(packed.begin(), packed.end(), 0);
  putPacked(encrypted);
}

// ===========================================================================
// Parts
// ===========================================================================
void ArchiveWriter::startPart() {
  uint64_t headerSize = volumes.headerRoom(entryHeaderSize(part, partLarge));
  // Room for the header and, when there is data, at least one byte of it.
  uint64_t need = headerSize + (part.unpackedSize > 0 ? 1 : 0);
  if (volumes.room() < need) {
    if (!volumes.atVolumeStart()) volumes.nextVolume();
    if (volumes.room() < need)
      throw WriterError(kExitFatal, "the volume size is too small for the header of " + partName);
  }
  partOffset = volumes.position();
  partBytes = 0;
  partCrc = 0xFFFFFFFFu;
  part.packedSize = 0;
  partHeaderSalt = volumes.headersSealed() ? newSalt() : std::vector<uint8_t>();
  // Until endPart patches it, the header holds sizes and a CRC that are not
  // the entry's (packed size 0 and CRC 0, which is the CRC of no data): its
  // header check is made to fail, so that a file cut off before the patch
  // can never show this entry as a good empty file.
  Bytes placeholder = entryHeaderBlock(part, partLarge);
  placeholder[0] ^= 0xFF;
  volumes.writeHeader(placeholder, partHeaderSalt);
}

void ArchiveWriter::endPart(bool continues) {
  if (!partLarge && needsLargeSizes(partBytes, 0))
    throw WriterError(kExitFatal, "the packed data of " + partName + " grew beyond 4 GiB");
  part.packedSize = partBytes;
  if (continues) {
    part.flags |= kFileContinuesInNext;
    part.dataCrc = ~partCrc;
  }
  volumes.patch(partOffset, entryHeaderBlock(part, partLarge), partHeaderSalt);
}

void ArchiveWriter::putPacked(const std::vector<uint8_t>& packed) {
  size_t offset = 0;
  while (offset < packed.size()) {
    uint64_t room = volumes.room();
    if (room == 0) {
      // The volume is full and data is left: this part continues.
      endPart(true);
      volumes.nextVolume();
      part.flags = (uint16_t)((part.flags & ~kFileContinuesInNext) | kFileContinuedFromPrev);
      startPart();
      continue;
    }
    size_t n = (size_t)std::min<uint64_t>(room, packed.size() - offset);
    volumes.writeData(packed.data() + offset, n);
    partCrc = crcExtend(partCrc, packed.data() + offset, n);
    partBytes += n;
    offset += n;
  }
}

} // namespace zop
