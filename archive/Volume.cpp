// Volumes: the name of the next volume (part numbering or the old extension
// numbering) and the switch from one volume file to the next during
// extraction.
#include "archive/Volume.h"

#include "archive/ArchiveReader.h"
#include "crypt/Crc32.h"
#include "extract/PackedStream.h"
#include "platform/ErrorState.h"
#include "platform/Host.h"
#include "platform/PathNames.h"
#include "platform/Prompts.h"
#include "platform/Strings.h"

// ===========================================================================
// Next volume name
// ===========================================================================
namespace {

// The extensions of a self-extracting first volume.
bool isModuleExtension(const char* ext) {
  return compareNoCase(ext, "exe") == 0 || compareNoCase(ext, "sfx") == 0;
}
bool isModuleExtension(const WChar* ext) {
  return compareNoCase(ext, u"exe") == 0 || compareNoCase(ext, u"sfx") == 0;
}

template <class C>
void putText(C* dst, const char* src) {
  while ((*dst++ = (C)(uint8_t)*src++) != 0) {
  }
}

// One form of the name; `capacity` units including the terminator.
template <class C>
void advanceName(C* name, size_t capacity, bool oldNumbering) {
  size_t length = strLength(name);
  C* dot = extensionOf(name);
  if (dot != nullptr) {
    if (dot[1] == 0) {
      if (length + 3 < capacity) putText(dot + 1, "zop");
    } else if (isModuleExtension(dot + 1)) {
      putText(dot + 1, "zop");
    }
  } else {
    if (length + 1 >= capacity) return;
    C zop[5];
    putText(zop, ".zop");
    appendBounded(name, zop, capacity);
    dot = name + length;
  }

  if (oldNumbering) {
    C* ext = dot + 1;
    if (ext[0] != 0 && isDigit(ext[1]) && isDigit(ext[2])) {
      // Count up from the last character of the extension.
      C* p = ext + strLength(ext) - 1;
      for (;;) {
        if (*p != '9') {
          (*p)++;
          break;
        }
        if (p == ext) {
          *p = 'A';
          break;
        }
        *p = '0';
        p--;
      }
    } else if ((size_t)(ext - name) + 1 + 3 <= capacity && ext[0] != 0) {
      putText(ext + 1, "00");
    }
    return;
  }

  // Part numbering: count up the last number before the extension.
  C* p = const_cast<C*>(findVolumeDigits(name));
  for (;;) {
    if (*p != '9') {
      (*p)++;
      return;
    }
    *p = '0';
    if (p > name && isDigit(p[-1])) {
      p--;
      continue;
    }
    // The carry left the run of digits: a new leading "1".
    size_t total = strLength(name);
    if (total + 2 > capacity) return;
    size_t at = (size_t)(p - name);
    for (size_t i = total + 1; i > at; i--) name[i] = name[i - 1];
    name[at] = '1';
    return;
  }
}

} // namespace

void nextVolumeName(char* name8, WChar* name16, size_t capacity, bool oldNumbering) {
  if (name8 != nullptr && name8[0] != 0) advanceName(name8, capacity, oldNumbering);
  if (name16 != nullptr && name16[0] != 0) advanceName(name16, capacity, oldNumbering);
}

// ===========================================================================
// Switching volumes
// ===========================================================================
namespace {

// The plain log line naming the volume now being read.
void showVolumeLine(const WChar* path) {
  WChar line[1536];
  formatText(line, 1536, loadString(121), namePart(path));
  host::showInfoLine(line);
}

// The name of an entry as the user sees it.
const WChar* entryDisplayName(const FileEntry& e) {
  if (e.name16[0] != 0) return e.name16;
  return transientWide(oemToAnsiTransient(e.name8));
}

} // namespace

bool switchVolume(ArchiveReader& archive, PackedStream* stream, char command) {
  (void)command;
  uint8_t type = archive.currentType;
  FileEntry& entry = type == kBlockSub ? archive.subEntry : archive.fileEntry;
  bool continues =
      (type == kBlockFile || type == kBlockSub) && (entry.flags & kFileContinuesInNext) != 0;

  // The packed bytes of the part just finished carry their own CRC.
  if (stream != nullptr && continues && entry.unpackVersion >= 20 &&
      entry.dataCrc != 0xFFFFFFFFu && ~stream->packedCrc != entry.dataCrc)
    reportId(114, entryDisplayName(entry));

  uint64_t position = archive.tell();
  if (stream != nullptr) stream->completedBytes += archive.length();
  archive.close();

  bool partNumbering = (archive.mainHeader.flags & kMainPartNumbering) != 0;
  char current8[kNameSize], next8[kNameSize];
  WChar current16[kNameSize], next16[kNameSize];
  copyBounded(current8, archive.name8, kNameSize);
  copyBounded(current16, archive.name16, kNameSize);
  copyBounded(next8, current8, kNameSize);
  copyBounded(next16, current16, kNameSize);
  nextVolumeName(next8, next16, kNameSize, !partNumbering);

  bool oldNameTried = false;
  while (!archive.open(next8, next16, 0)) {
    if (stream != nullptr) stream->totalSize = 0;
    if (!oldNameTried) {
      oldNameTried = true;
      char old8[kNameSize];
      WChar old16[kNameSize];
      copyBounded(old8, current8, kNameSize);
      copyBounded(old16, current16, kNameSize);
      nextVolumeName(old8, old16, kNameSize, true);
      if (archive.open(old8, old16, 0)) break;
    }
    if (askNextVolume(next8, next16) == 0) {
      reportId(119);
      archive.open(current8, current16, 0);
      archive.seek((int64_t)position, sys::kSeekBegin);
      return false;
    }
  }

  archive.openVolumeArchive(true);
  showVolumeLine(archive.displayName());

  size_t headerSize = continues ? archive.findBlock(type) : archive.readHeader();

  if (headerSize != 0 && archive.currentType == kBlockFile) {
    FileEntry& file = archive.fileEntry;
    if (file.hostSystem > kLastWindowsHost)
      file.attributes = file.isDirectory() ? kAttrDirectory : kAttrArchive;
    archive.seek((int64_t)(archive.nextBlock - file.packedSize), sys::kSeekBegin);
  }
  if (stream == nullptr) return true;

  if (type == kBlockEnd) {
    stream->continuesInNext = false;
  } else {
    const FileEntry& now = archive.currentType == kBlockSub ? archive.subEntry : archive.fileEntry;
    stream->continuesInNext = (now.flags & kFileContinuesInNext) != 0;
    stream->startPart((int64_t)now.packedSize);
  }
  stream->archiveLength = archive.length();
  stream->packedRead = 0;
  stream->packedCrc = 0xFFFFFFFFu;
  return true;
}
