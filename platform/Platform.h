// The platform seam: everything the portable core asks of the operating system.
//
// Two implementations exist: platform/win (the module, and any Windows build)
// and platform/posix (zop, the unit tests, fuzzers and benchmarks on Linux).
// The interface is shaped after the few Win32 services the core relies on, so
// that the logic above it (file object, directory walking, names, times) is
// written once: handles are opaque, errors are Win32 error codes kept in a
// per-process "last error" value (sys::lastError), times are FILETIME ticks
// (100 ns since 1601-01-01 UTC) and all names are UTF-16.
//
// What belongs to the program rather than to the system (where messages go,
// how a question is answered, how the window is kept alive) is in Host.h.
#pragma once

#include "platform/Types.h"

namespace sys {

// ---------------------------------------------------------------------------
// Heap
// ---------------------------------------------------------------------------
void* heapAlloc(size_t size);                // nullptr when exhausted
void* heapRealloc(void* block, size_t size); // nullptr on failure; old block stays
void heapFree(void* block);
// A large block (the PPM arena, up to 256 MiB). Where the system offers
// huge pages for ordinary memory, the block is aligned to them and marked
// for them, so that touching it faults once per 2 MiB instead of once per
// 4 KiB; elsewhere it is a heap block. Freed with largeFree only.
void* largeAlloc(size_t size); // nullptr when exhausted
void largeFree(void* block);

// ---------------------------------------------------------------------------
// Last error (Win32 codes, see Types.h)
// ---------------------------------------------------------------------------
uint32_t lastError();
void setLastError(uint32_t code);

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
typedef void* FileHandle;
extern FileHandle const kInvalidFile;

enum : uint32_t {
  kAccessRead = 0x80000000u,
  kAccessWrite = 0x40000000u,
  kShareRead = 1,
  kShareWrite = 2,
  kCreateAlways = 2,
  kOpenExisting = 3,
  kFlagSequentialScan = 0x08000000u,
};
enum : uint32_t { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };
enum : uint32_t { kFileTypeDisk = 1, kFileTypeChar = 2, kFileTypePipe = 3 };

// Opens or creates a file by its UTF-16 name (CreateFileW semantics).
FileHandle createFile(const WChar* name, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags);
// Returns false on failure; *done receives the count transferred.
bool readFile(FileHandle h, void* buffer, uint32_t count, uint32_t* done);
bool writeFile(FileHandle h, const void* buffer, uint32_t count, uint32_t* done);
// Moves the file pointer; *newPos receives the new position. False on failure.
bool seekFile(FileHandle h, int64_t offset, uint32_t origin, uint64_t* newPos);
bool setEndOfFile(FileHandle h);
// Prepares a new, empty file for `size` bytes written from its start: where
// the system allocates ahead, the file gets that size at once. The position
// is at the start afterwards; false when it is not known to be.
bool reserveFileSize(FileHandle h, uint64_t size);
// Lets pending writes land before the file's times are set (Windows:
// FlushFileBuffers; POSIX: nothing to do).
bool flushFile(FileHandle h);
bool closeFile(FileHandle h);
uint32_t fileType(FileHandle h);
// Times as FILETIME ticks; a null pointer leaves that time unchanged.
bool setFileTime(FileHandle h, const uint64_t* creation, const uint64_t* access,
                 const uint64_t* modification);

// ---------------------------------------------------------------------------
// Names in the file system
// ---------------------------------------------------------------------------
uint32_t getAttributes(const WChar* name); // kAttrInvalid when absent
bool setAttributes(const WChar* name, uint32_t attributes);
bool deleteFile(const WChar* name);
bool createDirectory(const WChar* name);
bool removeDirectory(const WChar* name);
bool moveFile(const WChar* from, const WChar* to);
// True when creating a file of `name` (kCreateAlways) replaces a link that
// stands there instead of writing through it: the POSIX side never follows
// a symbolic link below the current directory (the extraction's
// destination) and replaces such a link, or a file that shares its data
// with other names, by a new file. The Windows side follows reparse points
// as the system does and answers false.
bool isLinkToReplace(const WChar* name);
// Current directory; returns the length written, 0 on failure.
uint32_t currentDirectory(WChar* buffer, uint32_t size);
bool setCurrentDirectory(const WChar* name);
// Full path of a name relative to the current directory, textually ('.' and
// '..' folded, no disk access). Returns the length needed or written (0 on
// failure); nothing usable is written when the result is >= size.
uint32_t fullPathName(const WChar* name, WChar* buffer, uint32_t size);

// One entry of a directory search.
struct FindData {
  uint32_t attributes;
  uint64_t size;
  uint64_t creationTime, accessTime, writeTime; // FILETIME ticks
  WChar name[260];
  WChar shortName[14];
};
typedef void* FindHandle;
extern FindHandle const kInvalidFind;
// mask: a folder part and a file-name part that may hold "*" and "?".
FindHandle findFirst(const WChar* mask, FindData* data);
bool findNext(FindHandle h, FindData* data);
void findClose(FindHandle h);

// ---------------------------------------------------------------------------
// Code pages: the ANSI page of 8-bit names and the OEM page of archive names
// ---------------------------------------------------------------------------
// Conversions of a whole NUL-terminated text, terminator included, into a
// buffer of `size` units. Characters the page cannot hold become '?'.
// False when the destination is too small or the conversion failed.
bool ansiToWide(const char* src, WChar* dst, uint32_t size);
bool wideToAnsi(const WChar* src, char* dst, uint32_t size);
// OEM <-> ANSI in 8-bit form (dst may equal src when the lengths agree).
void oemToAnsi(const char* src, char* dst, uint32_t size);
void ansiToOem(const char* src, char* dst, uint32_t size);
// False when the text is not valid in the ANSI page (MultiByteToWideChar
// with MB_ERR_INVALID_CHARS fails with ERROR_NO_UNICODE_TRANSLATION).
bool isValidAnsi(const char* text);
// The ANSI page's maximum character size and lead-byte test.
uint32_t ansiMaxCharSize();
bool isAnsiLeadByte(uint8_t b);
// Locale-aware comparison without regard to case (CompareString with
// NORM_IGNORECASE | SORT_STRINGSORT): -1, 0, 1; -2 when it failed.
// Lengths of -1 mean "up to the terminator".
int compareNoCase(const WChar* a, int lenA, const WChar* b, int lenB);
int compareNoCase8(const char* a, int lenA, const char* b, int lenB);
WChar upperWide(WChar c);
char upperAnsi(char c);

// ---------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------
struct CivilTime { // broken-down time, as SYSTEMTIME without the weekday
  int32_t year, month, day, hour, minute, second, milliseconds;
};
uint64_t nowFileTime();                                    // UTC
bool fileTimeToLocal(uint64_t utc, uint64_t* local);
bool localToFileTime(uint64_t local, uint64_t* utc);
bool fileTimeToCivil(uint64_t ticks, CivilTime* out);       // no zone change
bool civilToFileTime(const CivilTime& in, uint64_t* ticks); // false: not a valid date
uint32_t tickCount();                                       // milliseconds
void sleepMs(uint32_t ms);

// ---------------------------------------------------------------------------
// Memory protection of secrets
// ---------------------------------------------------------------------------
enum ProtectResult { kProtectUnavailable, kProtectDone, kProtectFailed };
// Scrambles (protect) or unscrambles a block in place so that it is readable
// only within this process; `size` is a multiple of 16 bytes.
ProtectResult protectMemory(void* block, uint32_t size, bool protect);
// Releases what protectMemory loaded, at the end of the run.
void releaseProtection();
uint32_t processId();

// ---------------------------------------------------------------------------
// Process environment
// ---------------------------------------------------------------------------
bool setEnvironment(const WChar* name, const WChar* value);
// Returns the length of the value (0 when unset); the value is truncated and
// terminated to fit `size` units.
uint32_t getEnvironment(const WChar* name, WChar* value, uint32_t size);
// The program's own file, as a full path.
uint32_t modulePath(WChar* buffer, uint32_t size);
// Removes the current directory from the library search order (no-op where
// the system has no such thing).
void hardenLibrarySearch();

// ---------------------------------------------------------------------------
// Extracted folders, alternate data streams and security data
// ---------------------------------------------------------------------------
// Sets the times of a folder (FILETIME ticks; null leaves a time unchanged;
// a system without creation times ignores that one). Windows opens the
// folder with backup semantics for this.
bool setFolderTimes(const WChar* name, const uint64_t* creation, const uint64_t* access,
                    const uint64_t* modification);
// Whether "file:stream" names reach an alternate data stream of the file and
// security descriptors can be applied (NTFS semantics). False on systems
// where such a name would only make a file of that name.
bool hasNtfsStreams();
// Enables the named privilege (e.g. u"SeSecurityPrivilege") in the process
// token; true only when the system granted it.
bool enablePrivilege(const WChar* privilegeName);
// SetFileSecurityW: applies a self-relative security descriptor. `information`
// combines owner 1, group 2, DACL 4 and SACL 8.
bool setFileSecurity(const WChar* name, uint32_t information, const void* descriptor);

} // namespace sys
