// DiskFile: the one file object of the system — a file handle with the
// file's two names, the way it was opened and its error policy.
//
// Every DiskFile that holds an open handle is entered in a process-wide table
// of open files, so that the fatal path can close all files and delete the
// output files that were left unfinished. Errors are handled inside the
// object: with `reportErrors` set, most of them end the process with a fixed
// exit code, so callers need not check every read, write or seek.
#pragma once

#include "platform/Platform.h"
#include "platform/Types.h"

class DiskFile {
public:
  enum : uint32_t {
    kModeReadWrite = 0x1, // open: read and write
    kModeWriteOnly = 0x2, // open/create: write only
    kModeShareWrite = 0x4, // open: share writing
    kModeShareRead = 0x8, // create: share reading
    kModeNotCreated = 0x100,
  };
  enum : uint32_t { kLastErrorNone = 0, kLastErrorNotFound = 1, kLastErrorRead = 2 };

  DiskFile();
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool open(const char* name8, const WChar* name16, uint32_t mode);
  bool openOrReport(const char* name8, const WChar* name16);
  bool create(const char* name8, const WChar* name16, uint32_t mode);
  bool createOrReport(const char* name8, const WChar* name16, uint32_t mode);
  bool close();
  bool closeAndDelete();
  void release();
  // Bytes read, 0 at the end, -1 after an unreported failure.
  int32_t read(void* buffer, uint32_t count);
  uint8_t readByte();
  void write(const void* buffer, uint32_t count);
  bool seek(int64_t offset, uint32_t origin);
  uint64_t tell();
  uint64_t length();
  void truncateAt(uint64_t size);
  // A file just created, about to receive `size` bytes from its start: its
  // space is reserved where the system allocates ahead (sys::reserveFileSize).
  void reserveSize(uint64_t size);
  void setTimes(const struct FileStamp* modification, const struct FileStamp* creation,
                const struct FileStamp* access);
  bool isDevice();
  bool isOpen() const { return handle != sys::kInvalidFile; }
  const WChar* displayName() const; // name16, or name8 converted

  // Closes every file of the open-file table; output files created here are
  // deleted. False when any close or delete failed.
  static bool closeAllFiles();

  sys::FileHandle handle; // kInvalidFile when no file is open
  char name8[kNameSize];  // the 8-bit (ANSI) name
  WChar name16[kNameSize]; // the UTF-16 name; empty when opened by name8 only
  bool createdHere;       // the handle came from create
  bool deleteAllowed;     // closeAndDelete may delete the file
  bool reportErrors;      // failures end the process (see above)
  bool shareWrite;        // widens the share mode of opens and creates
  uint32_t createMode;    // the mode given to create; kModeNotCreated before
  uint32_t lastErrorKind; // kLastErrorNone / NotFound / Read
  uint32_t closeCount;    // incremented by every close

private:
  // The file position as the system has it, when positionKnown: set by a
  // successful seek or tell, moved on by successful reads and writes, and
  // forgotten on any failure and on open, create and close. It spares the
  // system call of tell() and of a seek to where the file already is; a
  // file that cannot seek (a pipe, a device) never gets a known position.
  uint64_t knownPosition;
  bool positionKnown;

  void storeNames(const char* n8, const WChar* n16);
  void enterTable();
  void leaveTable();
};

// A file position that is restored only when the file has not been closed
// (or reopened) in between.
class SavedPosition {
public:
  explicit SavedPosition(DiskFile& f) : file(f), position(f.tell()), closeCount(f.closeCount) {}
  ~SavedPosition() { restore(); }
  void restore() {
    if (file.closeCount == closeCount) file.seek((int64_t)position, sys::kSeekBegin);
  }

private:
  DiskFile& file;
  uint64_t position;
  uint32_t closeCount;
};
