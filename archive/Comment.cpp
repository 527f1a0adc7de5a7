// Archive comments and sub-block data: unpacking the data area of a
// new-style sub-block through the archive's own PackedStream, reading it as
// 8-bit or UTF-16 text, and the comment reader used by the start dialog.
#include "archive/Comment.h"

#include "archive/ArchiveReader.h"
#include "extract/Options.h"
#include "extract/PackedStream.h"
#include "platform/ErrorState.h"
#include "platform/Strings.h"
#include "unpack/LzDecoder.h"

// ===========================================================================
// Compressed sub-block data
// ===========================================================================
namespace {

// Decodes the packed data of `entry` (methods 0x31 to 0x35) through `stream`
// into its output with a decoder of its own: the sub-block does not disturb
// the state of an extraction in progress. The decoder and its window live
// for this call only. Damaged data shows in the CRC check that follows.
void unpackSubBlock(PackedStream& stream, const FileEntry& entry) {
  LzDecoder decoder(stream);
  decoder.setUnpackedLimit((uint32_t)entry.unpackedSize);
  decoder.decode(entry.unpackVersion, false);
}

} // namespace

// ===========================================================================
// Sub-block data
// ===========================================================================

bool readSubBlockData(ArchiveReader& archive, GrowArray<uint8_t>* bytes, DiskFile* output) {
  FileEntry& sub = archive.subEntry;
  if (archive.computedCheck != sub.headerCheck) {
    reportId(1135);
    errorState.recordExit(kExitDamagedData);
    return false;
  }
  if (sub.method < kMethodStored || sub.method > kMethodBest ||
      sub.unpackVersion > kUnpackVersion36) {
    reportId(1136);
    return false;
  }
  // Only the low 32 bits of the sizes count for sub-block data.
  uint32_t packedSize = (uint32_t)sub.packedSize;
  uint32_t unpackedSize = (uint32_t)sub.unpackedSize;
  if (packedSize == 0 && (sub.flags & kFileContinuesInNext) == 0) return true;

  PackedStream& stream = archive.stream;
  stream.reset();
  if (output == nullptr) {
    bytes->resize(unpackedSize);
    stream.setMemoryOutput(bytes->data(), unpackedSize);
  }
  if (sub.flags & kFileEncrypted) {
    // No password known (the comment reader): the data is left alone.
    if (!archive.options->password.isSet()) return false;
    stream.setDecryption(sub.unpackVersion, archive.options->password,
                         (sub.flags & kFileSalt) ? sub.salt : nullptr,
                         sub.unpackVersion >= kUnpackVersion36);
  }
  stream.startPart(packedSize);
  stream.progressEnabled = false;
  stream.bindFiles(&archive, output);
  stream.continuesInNext = (sub.flags & kFileContinuesInNext) != 0;
  stream.entryOverride = &sub;

  if (sub.method == kMethodStored)
    stream.copyStored(unpackedSize);
  else
    unpackSubBlock(stream, sub);
  stream.dropKey();

  if (~stream.unpackedCrc != sub.dataCrc) {
    reportId(1137, transientWide(oemToAnsiTransient(sub.name8)));
    errorState.recordExit(kExitDamagedData);
    if (bytes != nullptr) bytes->clear();
    return false;
  }
  return true;
}

// ===========================================================================
// Sub-block text
// ===========================================================================

size_t readSubBlockText(ArchiveReader& archive, GrowArray<uint8_t>& bytes, GrowArray<WChar>* wide) {
  if (!readSubBlockData(archive, &bytes, nullptr)) return 0;
  size_t n = bytes.size();

  if (archive.subEntry.attributes & 0x01) {
    // UTF-16 text, low byte first; it stops at the first zero unit.
    size_t units = n / 2;
    GrowArray<WChar> text;
    text.resize(units + 1);
    text[units] = 0;
    readWideLe(bytes.data(), text.data(), units);
    size_t room = units * 4 + 1;
    bytes.resize(room);
    wideToAnsi(text.data(), reinterpret_cast<char*>(bytes.data()), room);
    bytes.resize(strLength(reinterpret_cast<const char*>(bytes.data())));
    if (wide != nullptr) {
      size_t length = strLength(text.data());
      wide->resize(length + 1);
      memCopy(wide->data(), text.data(), (length + 1) * sizeof(WChar));
      wide->resize(length);
    }
    return bytes.size();
  }

  // 8-bit text in the ANSI code page; terminated just beyond its n bytes.
  bytes.resize(n + 1);
  bytes[n] = 0;
  bytes.resize(n);
  if (wide != nullptr) {
    wide->resize(n + 1);
    ansiToWide(reinterpret_cast<const char*>(bytes.data()), wide->data(), n + 1);
    (*wide)[n] = 0;
    wide->resize(strLength(wide->data()));
  }
  return n;
}

// ===========================================================================
// The comment
// ===========================================================================

bool readComment(ArchiveReader& archive, GrowArray<uint8_t>& bytes, GrowArray<WChar>* wide) {
  if (!archive.hasComment) return false;
  SavedPosition saved(archive);
  bool result = false;
  if (archive.mainHeader.flags & kMainOldComment) {
    // An old-style comment inside the main header is not extracted.
    archive.seek((int64_t)archive.archiveStart + 20, sys::kSeekBegin);
    archive.readHeader();
  } else {
    archive.seek((int64_t)archive.archiveStart + 7 + archive.mainHeader.headerSize,
                 sys::kSeekBegin);
    if (archive.findSubBlock("CMT") != 0) result = readSubBlockText(archive, bytes, wide) > 0;
  }
  saved.restore();
  return result;
}

size_t getArchiveComment(const WChar* path, WChar** text) {
  *text = nullptr;
  size_t length = 0;
  GrowArray<uint8_t> bytes;
  GrowArray<WChar> wide;
  ArchiveReader archive(nullptr);
  if (archive.openArchiveFile(nullptr, path) && readComment(archive, bytes, &wide)) {
    WChar* copy = static_cast<WChar*>(memAlloc((wide.size() + 1) * sizeof(WChar)));
    if (copy != nullptr) {
      memCopy(copy, wide.data(), wide.size() * sizeof(WChar));
      copy[wide.size()] = 0;
      *text = copy;
      length = wide.size();
    }
  }
  bytes.release();
  wide.release();
  return length;
}
