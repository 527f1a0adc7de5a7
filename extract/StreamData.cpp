// NTFS streams and security data restored from "STM" and "ACL" sub-blocks.
#include "extract/StreamData.h"

#include "archive/ArchiveReader.h"
#include "archive/Comment.h"
#include "extract/Options.h"
#include "platform/DiskFile.h"
#include "platform/FileSystem.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "ui/ErrorState.h"

NotRestoredData notRestored;

namespace {

// Set once enablePrivileges has run (it runs once per process).
bool privilegesTried;
// "SeSecurityPrivilege" was granted: the SACL is applied too.
bool securityPrivilegeHeld;

// Security information flags of a descriptor.
const uint32_t kOwnerGroupDacl = 7;
const uint32_t kSacl = 8;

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
                   const WChar* name16) {
  const char* kind = archive.subEntry.name8;
  if (options.restoreSecurity && strEqual(kind, "ACL") == 0)
    restoreSecurity(archive, name8, name16);
  else if (strEqual(kind, "STM") == 0)
    restoreStream(archive, name8, name16);
}

void enablePrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  securityPrivilegeHeld = sys::enablePrivilege(u"SeSecurityPrivilege");
  sys::enablePrivilege(u"SeRestorePrivilege"); // helps where allowed; not required
}

// ===========================================================================
// Security data
// ===========================================================================

void restoreSecurity(ArchiveReader& archive, const char* name8, const WChar* name16) {
  if (!sys::hasNtfsStreams()) {
    noteNotRestored(&notRestored.securityDescriptors, name8, name16);
    return;
  }
  GrowArray<uint8_t> descriptor;
  if (!readSubBlockData(archive, &descriptor, nullptr)) return; // recorded there
  enablePrivileges();
  uint32_t information = kOwnerGroupDacl | (securityPrivilegeHeld ? kSacl : 0);
  const WChar* name = preferWide(name8, name16);
  if (!sys::setFileSecurity(name, information, descriptor.data())) {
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
