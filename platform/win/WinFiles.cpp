// Windows side of the platform seam: files, names and directory search, each
// a thin wrapper over the Win32 call of the same meaning.
#include <windows.h>

#include "platform/Platform.h"

namespace sys {

// Both constants are the same Win32 value, so failure of createFile and of findFirst is tested
// against the system's own marker, not against null.
FileHandle const kInvalidFile = INVALID_HANDLE_VALUE;
FindHandle const kInvalidFind = INVALID_HANDLE_VALUE;

namespace {
// The cast changes only the type: wchar_t is a 16-bit UTF-16 unit on Windows, so the text is
// passed on without a copy.
inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }
inline uint64_t ticksOf(const FILETIME& ft) {
  // The high half is widened before the shift; shifting a 32-bit DWORD by 32 would be undefined.
  // High 1 and low 5 give 4294967301.
  return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}
inline FILETIME fileTimeOf(uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)t;
  ft.dwHighDateTime = (DWORD)(t >> 32);
  return ft;
}

// Copies a search record into the form the callers of findFirst and findNext see, joining the
// split 32-bit halves of size and times.
void fillFind(const WIN32_FIND_DATAW& w, FindData* data) {
  data->attributes = w.dwFileAttributes;
  data->size = ((uint64_t)w.nFileSizeHigh << 32) | w.nFileSizeLow;
  data->creationTime = ticksOf(w.ftCreationTime);
  data->accessTime = ticksOf(w.ftLastAccessTime);
  data->writeTime = ticksOf(w.ftLastWriteTime);
  // The bounds are the sizes of the Win32 arrays, MAX_PATH (260) and 14. The whole array is
  // copied, and the last unit is then forced to zero so that the name is terminated in any case.
  for (int i = 0; i < 260; i++) data->name[i] = (WChar)w.cFileName[i];
  data->name[259] = 0;
  for (int i = 0; i < 14; i++) data->shortName[i] = (WChar)w.cAlternateFileName[i];
  data->shortName[13] = 0;
}
} // namespace

// ===========================================================================
// Files
// ===========================================================================

FileHandle createFile(const WChar* name, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags) {
  return CreateFileW(W(name), access, share, nullptr, disposition, flags, nullptr);
}

bool readFile(FileHandle h, void* buffer, uint32_t count, uint32_t* done) {
  // Starting from zero gives *done a defined value even when the call fails. At the end of a disk
  // file the read succeeds with a count of 0.
  DWORD n = 0;
  BOOL ok = ReadFile(h, buffer, count, &n, nullptr);
  *done = n;
  return ok != 0;
}

bool writeFile(FileHandle h, const void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = WriteFile(h, buffer, count, &n, nullptr);
  *done = n;
  return ok == 1;
}

bool seekFile(FileHandle h, int64_t offset, uint32_t origin, uint64_t* newPos) {
  // The 64-bit offset travels in two halves: 0x180000000 becomes high 1 and low 0x80000000. The
  // shift keeps the sign, so a backward move of -1 has high -1. The call overwrites high with the
  // upper half of the new position.
  LONG high = (LONG)(offset >> 32);
  // 0xFFFFFFFF is both the failure value and a possible low half, as at position 0x1FFFFFFFF. Only
  // the last error tells them apart, so a stale one must be cleared before the call.
  SetLastError(0);
  DWORD low = SetFilePointer(h, (LONG)(uint32_t)offset, &high, origin);
  if (low == 0xFFFFFFFF && GetLastError() != 0) return false;
  *newPos = ((uint64_t)(uint32_t)high << 32) | low;
  return true;
}

bool setEndOfFile(FileHandle h) { return SetEndOfFile(h) != 0; }

// The whole size at once keeps the file in few pieces on the disk. A size
// that cannot be set is no failure: the writes report any real trouble.
bool reserveFileSize(FileHandle h, uint64_t size) {
  uint64_t pos;
  if (seekFile(h, (int64_t)size, kSeekBegin, &pos)) setEndOfFile(h);
  // Goes back to the start whether or not the size was set, so that writing begins at offset 0.
  // This seek alone decides the result.
  return seekFile(h, 0, kSeekBegin, &pos);
}
bool flushFile(FileHandle h) { return FlushFileBuffers(h) != 0; }
bool closeFile(FileHandle h) { return CloseHandle(h) == 1; }
uint32_t fileType(FileHandle h) { return GetFileType(h); }

bool setFileTime(FileHandle h, const uint64_t* creation, const uint64_t* access,
                 const uint64_t* modification) {
  FILETIME c, a, m;
  // A null pointer means that this time stays as it is: its FILETIME is left unfilled, and null is
  // handed to the system in its place.
  if (creation) c = fileTimeOf(*creation);
  if (access) a = fileTimeOf(*access);
  if (modification) m = fileTimeOf(*modification);
  return SetFileTime(h, creation ? &c : nullptr, access ? &a : nullptr,
                     modification ? &m : nullptr) != 0;
}

// ===========================================================================
// Names
// ===========================================================================

uint32_t getAttributes(const WChar* name) { return GetFileAttributesW(W(name)); }
bool setAttributes(const WChar* name, uint32_t a) { return SetFileAttributesW(W(name), a) != 0; }
bool deleteFile(const WChar* name) { return DeleteFileW(W(name)) != 0; }
bool createDirectory(const WChar* name) { return CreateDirectoryW(W(name), nullptr) != 0; }
// The system removes only an empty folder; its contents have to go first.
bool removeDirectory(const WChar* name) { return RemoveDirectoryW(W(name)) != 0; }
// Fails when the target name already exists; nothing is overwritten.
bool moveFile(const WChar* from, const WChar* to) { return MoveFileW(W(from), W(to)) != 0; }
// Reparse points (symbolic links, junctions) are left to the system here:
// CreateFileW and the other calls follow them as Windows does.
bool isLinkToReplace(const WChar*) { return false; }

uint32_t currentDirectory(WChar* buffer, uint32_t size) {
  // When the path fits, the result is its length without the terminator; when size is too small,
  // it is the size needed with the terminator. 0 means failure.
  return GetCurrentDirectoryW(size, W(buffer));
}

bool setCurrentDirectory(const WChar* name) { return SetCurrentDirectoryW(W(name)) != 0; }

// ===========================================================================
// Directory search
// ===========================================================================

FindHandle findFirst(const WChar* mask, FindData* data) {
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(W(mask), &w);
  // On failure *data is left untouched, so the handle must be checked first. A valid one is ended
  // with findClose, not closeFile.
  if (h != INVALID_HANDLE_VALUE) fillFind(w, data);
  return h;
}

bool findNext(FindHandle h, FindData* data) {
  WIN32_FIND_DATAW w;
  // False covers both the end of the matches and a real error; the last error is
  // ERROR_NO_MORE_FILES in the first case. The handle stays open either way.
  if (!FindNextFileW(h, &w)) return false;
  fillFind(w, data);
  return true;
}

void findClose(FindHandle h) { FindClose(h); }

} // namespace sys
