// NTFS streams and security data restored from "STM" and "ACL" sub-blocks.
#include "extract/StreamData.h"

#include "archive/ArchiveReader.h"
#include "archive/Comment.h"
#include "extract/Options.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/FileSystem.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

NotRestoredData notRestored;

namespace {

// The parts of an archive's descriptor that are applied: group and DACL
// (GROUP_ and DACL_SECURITY_INFORMATION). The owner and the SACL are never
// taken from an archive: an installer often runs elevated, where they would
// let the archive hand its files to any account or change their auditing.
const uint32_t kGroupAndDacl = 2 | 4;

// A stream's full name is the base name, ":" and the stream name; together
// they stay below this many units.
const size_t kStreamNameLimit = 1026;

// Mode 5 of DiskFile::open: read and write, share writing.
const uint32_t kOpenReadWriteShared = DiskFile::kModeReadWrite | DiskFile::kModeShareWrite;

// Counts a sub-block that the system cannot take and keeps the first name.
void noteNotRestored(uint32_t* counter, const char* name8, const WChar* name16) {
  if (notRestored.streams == 0 && notRestored.securityDescriptors == 0)
    pickWideName(name8, name16, notRestored.firstName, kNameSize);
  (*counter)++;
}

} // namespace

// ===========================================================================
// Dispatch and privileges
// ===========================================================================

void applySubBlock(Options& options, ArchiveReader& archive, const char* name8,
                   const WChar* name16, bool outputIsNew) {
  const char* kind = archive.subEntry.name8;
  if (strEqual(kind, "ACL") == 0) {
    // Security data goes only onto what this run created, never onto a file
    // or folder that was there before (the destination above all).
    if (options.restoreSecurity && outputIsNew && !namesDestination(options, name8, name16))
      restoreSecurity(archive, name8, name16);
  } else if (strEqual(kind, "STM") == 0) {
    restoreStream(archive, name8, name16);
  }
}

bool namesDestination(const Options& options, const char* name8, const WChar* name16) {
  WChar name[kNameSize], output[kNameSize], destination[kNameSize];
  pickWideName(name8, name16, name, kNameSize);
  if (name[0] == 0) return true;
  pickWideName(options.destPrefix8, options.destPrefix16[0] != 0 ? options.destPrefix16 : nullptr,
               destination, kNameSize);
  if (destination[0] == 0) strCopy(destination, u".");
  toFullPath(name, output);
  toFullPath(destination, destination);
  WChar* paths[2] = {output, destination};
  for (WChar* path : paths) {
    size_t n = strLength(path);
    while (n > 1 && isSeparator(path[n - 1])) path[--n] = 0;
  }
  return compareNoCase(output, destination) == 0;
}

// ===========================================================================
// Security data
// ===========================================================================

namespace {

// Self-relative descriptor layout: revision, padding, control (16 bits),
// then the offsets of owner, group, SACL and DACL (32 bits each).
const size_t kDescriptorHeader = 20;
const uint16_t kSelfRelative = 0x8000;
const uint16_t kDaclPresent = 0x0004;
const uint16_t kSaclPresent = 0x0010;

uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// A SID at `offset`: revision 1, at most 15 sub-authorities, all inside.
bool sidFits(const uint8_t* data, size_t size, uint32_t offset) {
  if (offset < kDescriptorHeader || offset > size || size - offset < 8) return false;
  uint32_t count = data[offset + 1];
  return data[offset] == 1 && count <= 15 && size - offset >= 8 + 4 * (size_t)count;
}

// An ACL at `offset`: its stated size inside the data, every entry inside it.
bool aclFits(const uint8_t* data, size_t size, uint32_t offset) {
  if (offset < kDescriptorHeader || offset > size || size - offset < 8) return false;
  uint32_t revision = data[offset];
  uint32_t aclSize = le16(data + offset + 2);
  uint32_t count = le16(data + offset + 4);
  if (revision < 2 || revision > 4 || aclSize < 8 || aclSize > size - offset) return false;
  uint32_t at = 8;
  for (uint32_t i = 0; i < count; i++) {
    if (aclSize - at < 4) return false;
    uint32_t aceSize = le16(data + offset + at + 2);
    if (aceSize < 4 || aceSize > aclSize - at) return false;
    at += aceSize;
  }
  return true;
}

} // namespace

bool securityDescriptorFits(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kDescriptorHeader || data[0] != 1) return false;
  uint32_t control = le16(data + 2);
  if ((control & kSelfRelative) == 0) return false;
  uint32_t owner = le32(data + 4), group = le32(data + 8);
  uint32_t sacl = le32(data + 12), dacl = le32(data + 16);
  if (owner != 0 && !sidFits(data, size, owner)) return false;
  if (group != 0 && !sidFits(data, size, group)) return false;
  if ((control & kSaclPresent) && sacl != 0 && !aclFits(data, size, sacl)) return false;
  if ((control & kDaclPresent) && dacl != 0 && !aclFits(data, size, dacl)) return false;
  return true;
}

void restoreSecurity(ArchiveReader& archive, const char* name8, const WChar* name16) {
  if (!sys::hasNtfsStreams()) {
    noteNotRestored(&notRestored.securityDescriptors, name8, name16);
    return;
  }
  GrowArray<uint8_t> descriptor;
  if (!readSubBlockData(archive, &descriptor, nullptr)) return; // recorded there
  const WChar* name = preferWide(name8, name16);
  // A descriptor that does not fit its data is not handed to the system;
  // like one the system refuses, it leaves the file as it is.
  if (!securityDescriptorFits(descriptor.data(), descriptor.size()) ||
      !sys::setFileSecurity(name, kGroupAndDacl, descriptor.data())) {
    errorState.recordExit(kExitWarning);
    reportId(996, name); // a message id without text: nothing is shown
  }
}

// ===========================================================================
// Alternate data streams
// ===========================================================================

void restoreStream(ArchiveReader& archive, const char* name8, const WChar* name16) {
  if (!sys::hasNtfsStreams()) {
    noteNotRestored(&notRestored.streams, name8, name16);
    return;
  }
  // The base name; a one-letter name gets ".\" so that it is not read as a
  // drive letter before the colon.
  WChar full[kStreamNameLimit + 16];
  WChar base[kNameSize];
  pickWideName(name8, name16, base, kNameSize);
  full[0] = 0;
  if (base[0] != 0 && base[1] == 0) strCopy(full, u".\\");
  strAppend(full, base);

  size_t baseLength = strLength(full);
  size_t streamUnits = archive.subEntry.subData.size() / 2;
  if (baseLength + streamUnits >= kStreamNameLimit) {
    errorState.recordExit(kExitDamagedData);
    return;
  }
  WChar* stream = full + baseLength;
  readWideLe(archive.subEntry.subData.data(), stream, streamUnits);
  stream[streamUnits] = 0;
  if (stream[0] != ':') {
    errorState.recordExit(kExitDamagedData);
    return;
  }
  stripToRelative(stream + 1, stream + 1);

  // Writing a stream changes the main file's times: keep them, and make a
  // read-only file writable for the moment.
  WChar mainName[kNameSize];
  copyBounded(mainName, full, baseLength + 1 < kNameSize ? baseLength + 1 : (size_t)kNameSize);
  FoundEntry mainEntry;
  bool mainFound = findOne(nullptr, mainName, &mainEntry);
  if (mainFound && (mainEntry.attributes & kAttrReadOnly) != 0)
    setAttributes(nullptr, mainName, mainEntry.attributes & ~kAttrReadOnly);

  DiskFile streamFile;
  char full8[kNameSize];
  wideToAnsi(full, full8, kNameSize);
  if (streamFile.createOrReport(full8, full, DiskFile::kModeReadWrite | DiskFile::kModeShareRead)) {
    // A damaged stream stays unclosed and is deleted when released.
    if (readSubBlockData(archive, nullptr, &streamFile)) streamFile.close();
  }

  DiskFile mainFile;
  if (mainFound) {
    if (mainFile.open(nullptr, mainName, kOpenReadWriteShared))
      sys::setFileTime(mainFile.handle, &mainEntry.rawCreation, &mainEntry.rawAccess,
                       &mainEntry.rawWrite);
    setAttributes(nullptr, mainName, mainEntry.attributes);
  }
  streamFile.release();
  mainFile.release();
}
