// DiskFile: opening, creating, reading, writing and closing files with the
// error policy of the object, and the process-wide table of open files.
#include "platform/DiskFile.h"

#include "platform/ErrorState.h"
#include "platform/FileStamp.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

// ===========================================================================
// The open-file table
// ===========================================================================

namespace {
// The table holds up to 256 objects with open handles, so that closeAllFiles can reach files whose
// owners are elsewhere on the call stack. open and create enter an object once they have a handle,
// and close takes it out again. The slots store plain pointers and own nothing.
enum : uint32_t { kOpenFileSlots = 256 };
DiskFile* openFiles[kOpenFileSlots]; // each slot empty or an object holding an open handle
// While this is non-zero, a close that fails keeps its slot instead of leaving the table.
uint32_t closingAll;                 // non-zero while closeAllFiles runs
} // namespace

void DiskFile::enterTable() {
  for (uint32_t i = 0; i < kOpenFileSlots; i++) {
    if (openFiles[i] == nullptr) {
      openFiles[i] = this;
      return;
    }
  }
  // All slots taken: the file works but the fatal path will not see it.
}

void DiskFile::leaveTable() {
  for (uint32_t i = 0; i < kOpenFileSlots; i++)
    if (openFiles[i] == this) openFiles[i] = nullptr;
}

bool DiskFile::closeAllFiles() {
  closingAll++;
  bool result = true;
  for (uint32_t i = 0; i < kOpenFileSlots; i++) {
    DiskFile* f = openFiles[i];
    if (f == nullptr) continue;
    // Turned off first, so that a failure in this sweep is only returned and does not go through
    // failClose.
    f->reportErrors = false;
    // A file made by create and still open here counts as unfinished and is deleted; one that was
    // merely opened is just closed. The result is also false for a created file whose
    // deleteAllowed is off.
    bool ok = f->createdHere ? f->closeAndDelete() : f->close();
    if (ok)
      openFiles[i] = nullptr;
    else
      result = false;
  }
  closingAll--;
  return result;
}

// ===========================================================================
// Life cycle
// ===========================================================================

DiskFile::DiskFile()
    : handle(sys::kInvalidFile),
      createdHere(false),
      deleteAllowed(true),
      reportErrors(true),
      shareWrite(false),
      createMode(kModeNotCreated),
      lastErrorKind(kLastErrorNone),
      closeCount(0),
      knownPosition(0),
      positionKnown(false) {
  name8[0] = 0;
  name16[0] = 0;
}

DiskFile::~DiskFile() { release(); }

// Keeps both forms of the name for later messages and for deletion after the handle is gone. The
// pointers may be the object's own buffers, in which case the copy onto itself is skipped. A
// missing 8-bit name is derived from the wide one.
void DiskFile::storeNames(const char* n8, const WChar* n16) {
  if (n16 != nullptr && n16 != name16) copyBounded(name16, n16, kNameSize);
  if (n16 == nullptr) name16[0] = 0;
  if (n8 != nullptr && n8[0] != 0) {
    if (n8 != name8) copyBounded(name8, n8, kNameSize);
  } else if (n16 != nullptr) {
    wideToAnsi(n16, name8, kNameSize);
  } else {
    name8[0] = 0;
  }
}

const WChar* DiskFile::displayName() const { return preferWide(name8, name16); }

// ===========================================================================
// Open, create, close
// ===========================================================================

bool DiskFile::open(const char* n8, const WChar* n16, uint32_t mode) {
  // Mode 0 means read access, with other openers allowed to read; write-only wins if both access
  // bits are set.
  uint32_t access = sys::kAccessRead;
  if (mode & kModeWriteOnly)
    access = sys::kAccessWrite;
  else if (mode & kModeReadWrite)
    access = sys::kAccessRead | sys::kAccessWrite;
  uint32_t share = ((mode & kModeShareWrite) || shareWrite) ? sys::kShareRead | sys::kShareWrite
                                                           : sys::kShareRead;
  lastErrorKind = kLastErrorNone;
  // Cleared before the attempt, so that release never deletes a file that was only opened.
  createdHere = false;
  sys::FileHandle h = sys::createFile(preferWide(n8, n16), access, share, sys::kOpenExisting,
                                      sys::kFlagSequentialScan);
  if (h == sys::kInvalidFile) {
    if (sys::lastError() == kErrFileNotFound) lastErrorKind = kLastErrorNotFound;
    return false;
  }
  handle = h;
  positionKnown = false;
  // Reached only on success: a failed open leaves the earlier names in place.
  storeNames(n8, n16);
  enterTable();
  return true;
}

bool DiskFile::openOrReport(const char* n8, const WChar* n16) {
  if (open(n8, n16, 0)) return true;
  reportOpenError(preferWide(n8, n16));
  return false;
}

bool DiskFile::create(const char* n8, const WChar* n16, uint32_t mode) {
  uint32_t access =
      (mode & kModeWriteOnly) ? sys::kAccessWrite : sys::kAccessRead | sys::kAccessWrite;
  uint32_t share = ((mode & kModeShareRead) || shareWrite) ? sys::kShareRead : 0;
  createMode = mode;
  const WChar* name = preferWide(n8, n16);
  // kCreateAlways empties a file that already exists under this name.
  sys::FileHandle h = sys::createFile(name, access, share, sys::kCreateAlways, 0);
  storeNames(n8, n16);
  // From here until close, releasing the object deletes the file. A failed create also sets this,
  // but release does nothing without a handle.
  createdHere = true;
  if (h == sys::kInvalidFile) return false;
  handle = h;
  positionKnown = false;
  enterTable();
  return true;
}

bool DiskFile::createOrReport(const char* n8, const WChar* n16, uint32_t mode) {
  if (create(n8, n16, mode)) return true;
  errorState.recordExit(kExitCreateFailed);
  reportCreateError(preferWide(n8, n16));
  return false;
}

// Closing explicitly is what keeps a created file: release then finds no handle and leaves it
// alone. Calling this without an open handle succeeds.
bool DiskFile::close() {
  bool ok = true;
  if (handle != sys::kInvalidFile) {
    ok = sys::closeFile(handle);
    if (ok || closingAll == 0) leaveTable();
    handle = sys::kInvalidFile;
    positionKnown = false;
    if (!ok && reportErrors) {
      closeCount++;
      failClose(displayName());
    }
  }
  closeCount++;
  return ok;
}

bool DiskFile::closeAndDelete() {
  // The handle goes first because Windows refuses to delete a file that is open without delete
  // sharing. The stored names outlive the close and identify the file.
  if (handle != sys::kInvalidFile) close();
  if (!deleteAllowed) return false;
  return deleteFileByName(name8, name16);
}

// Also run by the destructor; a second call finds no handle and does nothing. restoreStream relies
// on the deletion here to drop a damaged stream it did not close.
void DiskFile::release() {
  if (handle == sys::kInvalidFile) return;
  if (createdHere)
    closeAndDelete();
  else
    close();
}

// ===========================================================================
// Reading and writing
// ===========================================================================

int32_t DiskFile::read(void* buffer, uint32_t count) {
  uint32_t done = 0;
  if (sys::readFile(handle, buffer, count, &done)) {
    // Harmless while the position is unknown, since seek and tell use this value only when
    // positionKnown is set.
    knownPosition += done;
    return (int32_t)done;
  }
  positionKnown = false;
  // A console or pipe may refuse a large request, so it is tried once more with 20000 bytes. The
  // caller then gets a short count, not an error.
  if (isDevice() && count > 20000) {
    if (sys::readFile(handle, buffer, 20000, &done)) return (int32_t)done;
  }
  lastErrorKind = kLastErrorRead;
  if (reportErrors) failRead(displayName());
  return -1;
}

// Returns 0 at the end of the file and after a failed read as well, so a caller cannot tell these
// from a real zero byte.
uint8_t DiskFile::readByte() {
  uint8_t b = 0;
  return read(&b, 1) == 1 ? b : 0;
}

void DiskFile::write(const void* buffer, uint32_t count) {
  if (count == 0) return;
  for (;;) {
    uint32_t done = 0;
    if (sys::writeFile(handle, buffer, count, &done)) {
      knownPosition += count;
      return;
    }
    positionKnown = false;
    // With reporting off, a failed write ends here and the caller is not told.
    if (!reportErrors) return;
    if (!askWriteRetry(displayName())) failWrite(displayName());
    // Retry: undo a partial write so the file ends as if written once.
    if (done != 0 && done < count) seek(-(int64_t)done, sys::kSeekCurrent);
  }
}

// ===========================================================================
// Positions, size and times
// ===========================================================================

bool DiskFile::seek(int64_t offset, uint32_t origin) {
  // Without an open handle this counts as success and moves nothing.
  if (handle == sys::kInvalidFile) return true;
  // Backward moves become absolute ones. After 300 of 500 bytes written at 1000, write asks for
  // -300 from the current position: tell gives 1300, and the seek goes to 1000. length itself
  // seeks with offset 0, so it does not come back into this branch.
  if (offset < 0 && origin != sys::kSeekBegin) {
    uint64_t base = origin == sys::kSeekCurrent ? tell() : length();
    offset += (int64_t)base;
    origin = sys::kSeekBegin;
  }
  // Saves a system call when the file is already there.
  if (origin == sys::kSeekBegin && positionKnown && (uint64_t)offset == knownPosition) return true;
  uint64_t newPos;
  if (sys::seekFile(handle, offset, origin, &newPos)) {
    knownPosition = newPos;
    positionKnown = true;
    return true;
  }
  positionKnown = false;
  if (reportErrors) failSeek(displayName());
  return false;
}

// Answers from the cached position if it is known, otherwise asks the system and caches the reply.
// All bits set means failure.
uint64_t DiskFile::tell() {
  if (handle != sys::kInvalidFile && positionKnown) return knownPosition;
  uint64_t pos;
  if (handle != sys::kInvalidFile && sys::seekFile(handle, 0, sys::kSeekCurrent, &pos)) {
    knownPosition = pos;
    positionKnown = true;
    return pos;
  }
  if (reportErrors) failSeek(displayName());
  return ~(uint64_t)0;
}

uint64_t DiskFile::length() {
  // Must stay a named local: it lives until after tell has produced the result, so the end
  // position is returned before the old one is put back.
  SavedPosition saved(*this);
  seek(0, sys::kSeekEnd);
  return tell();
}

void DiskFile::truncateAt(uint64_t size) {
  uint64_t pos;
  if (handle == sys::kInvalidFile) return;
  // The handle is moved behind seek's back, so the cache stays invalid until the final move to the
  // start succeeds.
  positionKnown = false;
  if (sys::seekFile(handle, (int64_t)size, sys::kSeekBegin, &pos)) {
    sys::setEndOfFile(handle);
    // The file is left at position 0, not at the new end; a caller that appends must seek first.
    positionKnown = sys::seekFile(handle, 0, sys::kSeekBegin, &pos);
    knownPosition = 0;
  }
}

void DiskFile::reserveSize(uint64_t size) {
  if (handle == sys::kInvalidFile) return;
  // Success is taken to mean that the file stands at position 0; after a failure the next tell
  // asks the system.
  positionKnown = sys::reserveFileSize(handle, size);
  knownPosition = 0;
}

void DiskFile::setTimes(const FileStamp* modification, const FileStamp* creation,
                        const FileStamp* access) {
  // Written data is flushed before the times are set; files created write-only skip this.
  if (createdHere && !(createMode & kModeWriteOnly)) sys::flushFile(handle);
  uint64_t m, c, a;
  bool hasM = modification != nullptr && modification->hasValue() && modification->toFileTime(&m);
  bool hasC = creation != nullptr && creation->hasValue() && creation->toFileTime(&c);
  bool hasA = access != nullptr && access->hasValue() && access->toFileTime(&a);
  // A time that is absent, empty or not convertible is passed as null, so the uninitialised m, c
  // or a is never read. The order here is creation, access, modification, unlike this method's
  // parameters.
  sys::setFileTime(handle, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
}

bool DiskFile::isDevice() {
  if (handle == sys::kInvalidFile) return false;
  uint32_t type = sys::fileType(handle);
  return type == sys::kFileTypeChar || type == sys::kFileTypePipe;
}
