// ArchiveReader: opening a file as an archive (the marker at its start or,
// for the self-extracting module, inside its first megabyte), the main
// header, the look-ahead for a comment, and the block-header reader that
// everything walking the archive goes through.
#include "archive/ArchiveReader.h"

#include <new>

#include "archive/Marker.h"
#include "extract/Options.h"
#include "platform/ErrorState.h"
#include "platform/Prompts.h"
#include "platform/Strings.h"

// ===========================================================================
// Construction and destruction
// ===========================================================================
namespace {

// Puts every field of an entry (but its data buffer) into its empty state.
void clearEntry(FileEntry& e) {
  e.headerCheck = 0;
  e.type = 0;
  e.flags = 0;
  e.headerSize = 0;
  e.packedSize = e.unpackedSize = 0;
  e.hostSystem = 0;
  e.dataCrc = 0;
  e.dosTime = 0;
  e.unpackVersion = e.method = 0;
  e.nameSize = 0;
  e.attributes = 0;
  e.name8[0] = 0;
  e.name16[0] = 0;
  memFill(e.salt, 0, sizeof e.salt);
  e.modificationTime.clear();
  e.creationTime.clear();
  e.accessTime.clear();
  e.archiveTime.clear();
}

// The name of an entry as the user sees it in a message.
const WChar* entryName8(const FileEntry& e) { return transientWide(oemToAnsiTransient(e.name8)); }

} // namespace

ArchiveReader::ArchiveReader(Options* opts)
    : options(opts),
      archiveStart(0),
      isVolume(false),
      isSolid(false),
      headersEncrypted(false),
      hasComment(false),
      headerStart(0),
      nextBlock(0),
      currentType(0),
      computedCheck(0),
      brokenHeader(false),
      stopReading(false),
      ownOptions(nullptr) {
  if (options == nullptr) {
    void* block = memAlloc(sizeof(Options));
    if (block == nullptr) failOutOfMemory();
    ownOptions = new (block) Options();
    options = ownOptions;
  }
  shareWrite = options->shareWrite;
  mainHeader.headerCheck = 0;
  mainHeader.type = kBlockMain;
  mainHeader.flags = 0;
  mainHeader.headerSize = kMainHeaderSize;
  mainHeader.reserved1 = 0;
  mainHeader.reserved2 = 0;
  mainHeader.encryptionVersion = 0;
  memFill(headerSalt, 0, sizeof headerSalt);
  clearEntry(fileEntry);
  clearEntry(subEntry);
  endRecord.headerCheck = 0;
  endRecord.type = 0;
  endRecord.flags = 0;
  endRecord.headerSize = 0;
  endRecord.dataCrc = 0;
  endRecord.volumeNumber = 0;
}

ArchiveReader::~ArchiveReader() {
  headerCipher.clear();
  fileEntry.subData.release();
  subEntry.subData.release();
  if (ownOptions != nullptr) {
    ownOptions->password.destroyPassword();
    ownOptions->~Options();
    memFree(ownOptions);
    ownOptions = nullptr;
  }
  options = nullptr;
  release();
}

// ===========================================================================
// Opening
// ===========================================================================

bool ArchiveReader::openArchive(bool tolerant) {
  headersEncrypted = false;
  uint8_t marker[kMarkerSize];
  if (read(marker, kMarkerSize) < (int32_t)kMarkerSize) return false;

  archiveStart = 0;
  MarkerKind kind = testMarker(marker, kMarkerSize);
  if (kind == MarkerKind::None) {
    // A self-extracting module: the archive is appended within its first
    // megabyte. The first marker found wins.
    size_t scanAllocation = 0;
    bool fresh = false; // (the bytes are read before they are looked at)
    uint8_t* scan = static_cast<uint8_t*>(memAllocKept(kScanBufferSize, &scanAllocation, &fresh));
    if (scan == nullptr) failOutOfMemory();
    uint32_t base = (uint32_t)tell();
    int32_t got = read(scan, kScanReadSize);
    uint32_t n = got > 0 ? (uint32_t)got : 0;
    for (uint32_t i = 0; i < n; i++) {
      if (scan[i] != kMarkerByte0) continue;
      kind = testMarker(scan + i, n - i);
      if (kind != MarkerKind::None) {
        archiveStart = base + i;
        seek(archiveStart, sys::kSeekBegin);
        read(marker, kMarkerSize);
        break;
      }
    }
    memFreeKept(scan, scanAllocation);
    if (archiveStart == 0) return false;
  }
  if (kind == MarkerKind::Newer) return false;

  // The 13 bytes of the main header must follow the marker: an archive cut
  // there has no header to read, which is reported as a damaged one.
  if (length() < tell() + kMainHeaderSize) {
    reportId(124, displayName());
    return false;
  }
  readHeader();
  seekToNextBlock();
  if (computedCheck != mainHeader.headerCheck) {
    reportId(124, displayName());
    if (!tolerant) return false;
  }

  isVolume = (mainHeader.flags & kMainVolume) != 0;
  isSolid = (mainHeader.flags & kMainSolid) != 0;
  headersEncrypted = (mainHeader.flags & kMainEncryptedHeaders) != 0;
  hasComment = (mainHeader.flags & kMainOldComment) != 0;

  if (mainHeader.encryptionVersion > kUnpackVersion36) {
    errorState.recordExit(kExitWarning);
    return false;
  }

  // Look ahead over the sub-blocks that follow the main header for a comment.
  uint64_t savedHeaderStart = headerStart;
  uint64_t savedNextBlock = nextBlock;
  {
    SavedPosition saved(*this);
    while (readHeader() != 0 && currentType == kBlockSub) {
      if (strEqual(subEntry.name8, "CMT") == 0) hasComment = true;
      seekToNextBlock();
    }
    headerStart = savedHeaderStart;
    nextBlock = savedNextBlock;
  }
  return true;
}

bool ArchiveReader::openArchiveFile(const char* n8, const WChar* n16) {
  if (!openOrReport(n8, n16)) return false;
  if (openArchive(false)) return true;
  reportId(120, displayName());
  close();
  return false;
}

bool ArchiveReader::openVolumeArchive(bool tolerant) {
  if (openArchive(tolerant)) return true;
  reportId(120, displayName());
  errorState.fatalExit(kExitFatal);
}

// ===========================================================================
// Reading block headers
// ===========================================================================

void ArchiveReader::readMainHeader(HeaderBuffer& hb) {
  mainHeader.reserved1 = hb.getWord();
  mainHeader.reserved2 = hb.getDword();
  mainHeader.encryptionVersion = (mainHeader.flags & kMainEncryptionVersion) ? hb.getByte() : 0;
}

void ArchiveReader::reportBrokenFileHeader(FileEntry& entry) {
  if (entry.type == kBlockSub && strLength(entry.name8) < kNameSize - 5)
    strAppend(entry.name8, "- ???");
  reportId(104, entryName8(entry));
}

// An end-of-archive block that may fail its check: the last 7 bytes before
// the current file position are all zero.
bool ArchiveReader::endsWithZeroTail() {
  SavedPosition saved(*this);
  seek(-7, sys::kSeekCurrent);
  for (int i = 0; i < 7; i++)
    if (readByte() != 0) return false;
  return true;
}

namespace {

// Wipes the header key when the header read ends, on every way out: each
// encrypted header derives its own key from its own salt.
class HeaderKeyWipe {
public:
  explicit HeaderKeyWipe(ArchiveCipher& c) : cipher(c) {}
  ~HeaderKeyWipe() { cipher.clear(); }

private:
  ArchiveCipher& cipher;
};

} // namespace

size_t ArchiveReader::readHeader() {
  if (stopReading) return 0;
  headerStart = tell();
  HeaderKeyWipe wipe(headerCipher);

  // The marker and the 13-byte main header are never encrypted.
  bool decrypt =
      headersEncrypted && headerStart >= (uint64_t)archiveStart + kMarkerSize + kMainHeaderSize;
  HeaderBuffer hb(*this, decrypt ? &headerCipher : nullptr);
  bool endOfFile = false;
  if (decrypt) {
    if (read(headerSalt, kSaltSize) < (int32_t)kSaltSize) {
      endOfFile = true;
    } else {
      if (!options->password.isSet() &&
          !askPassword(2, displayName(), options->password)) {
        close();
        errorState.fatalExit(kExitUserBreak);
      }
      headerCipher.deriveKey(options->password, headerSalt, false,
                             mainHeader.encryptionVersion >= kUnpackVersion36);
    }
  }
  if (!endOfFile) {
    hb.readMore(7);
    endOfFile = hb.validSize() == 0;
  }
  if (endOfFile) {
    uint64_t fileLength = length();
    if (fileLength < headerStart || fileLength < nextBlock) {
      reportId(103);
      errorState.recordExit(kExitWarning);
    }
    return 0;
  }

  BlockHeader common;
  common.headerCheck = hb.getWord();
  common.type = hb.getByte();
  common.flags = hb.getWord();
  common.headerSize = hb.getWord();
  if (common.headerSize < 7) {
    reportId(104, u"???");
    brokenHeader = true;
    errorState.recordExit(kExitDamagedData);
    return 0;
  }

  bool shortHeader = common.type == kBlockOldComment ||
                     (common.type == kBlockMain && (common.flags & kMainOldComment));
  hb.readMore(shortHeader ? 6 : (size_t)common.headerSize - 7);
  nextBlock = headerStart + common.headerSize;

  switch (common.type) {
    case kBlockMain:
      static_cast<BlockHeader&>(mainHeader) = common;
      readMainHeader(hb);
      break;
    case kBlockFile:
    case kBlockSub: {
      FileEntry& entry = common.type == kBlockFile ? fileEntry : subEntry;
      static_cast<BlockHeader&>(entry) = common;
      readFileFields(hb, entry);
      nextBlock += entry.packedSize;
      computedCheck = (uint16_t)~hb.check((entry.flags & kFileCheckParsedOnly) != 0);
      if (computedCheck != entry.headerCheck) {
        brokenHeader = true;
        errorState.recordExit(kExitWarning);
        // With encrypted headers a wrong password also fails the check; the
        // name is shown only when the header itself decrypted consistently.
        if (!decrypt || (uint16_t)~hb.check(false) == entry.headerCheck)
          reportBrokenFileHeader(entry);
      }
      break;
    }
    case kBlockEnd:
      static_cast<BlockHeader&>(endRecord) = common;
      endRecord.dataCrc = (common.flags & kEndDataCrc) ? hb.getDword() : 0;
      endRecord.volumeNumber = (common.flags & kEndVolumeNumber) ? hb.getWord() : 0;
      break;
    case kBlockOldComment:
      break;
    default:
      if (common.flags & kBlockHasData) nextBlock += hb.getDword();
      break;
  }

  computedCheck = (uint16_t)~hb.check(false);
  currentType = common.type;

  if (decrypt) {
    nextBlock += 8 + (hb.fileBytes() - hb.validSize());
    if (common.headerCheck != computedCheck) {
      bool accepted = common.type == kBlockEnd && (common.flags & kEndZeroTail) &&
                      endsWithZeroTail();
      if (!accepted) {
        reportId(112, displayName());
        stopReading = true;
        brokenHeader = true;
        errorState.recordExit(kExitDamagedData);
        return 0;
      }
    }
  }

  if (nextBlock <= headerStart) {
    reportId(104, u"???");
    brokenHeader = true;
    errorState.recordExit(kExitDamagedData);
    return 0;
  }
  return hb.validSize();
}

// ===========================================================================
// Searching blocks
// ===========================================================================

size_t ArchiveReader::findBlock(uint8_t type) {
  uint32_t count = 0;
  for (;;) {
    size_t size = readHeader();
    if ((++count & 127) == 0) pollUserBreak();
    if (size == 0) return 0;
    if (currentType == kBlockEnd && type != kBlockEnd) return 0;
    if (currentType == type) return size;
    seekToNextBlock();
  }
}

size_t ArchiveReader::findSubBlock(const char* name) {
  for (;;) {
    size_t size = readHeader();
    if (size == 0 || currentType == kBlockEnd) return 0;
    if (currentType == kBlockSub && strEqual(subEntry.name8, name) == 0) return size;
    seekToNextBlock();
  }
}
