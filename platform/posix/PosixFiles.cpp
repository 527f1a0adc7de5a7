// POSIX side of the platform seam: files, names and directory search.
//
// Names arrive in UTF-16 with either separator; they are turned into UTF-8
// with '/' before each call. errno is mapped to the Win32 error codes that
// the core looks at, so the file object and the extraction behave the same
// on both systems. Share modes have no POSIX counterpart and are ignored.
//
// Every call on a name goes through PosixPlace: a relative name (what
// extraction writes into its destination, the current directory) is walked
// without following symbolic links, and its last component is used with the
// no-follow form of each call. A link there counts as a file of its own: it
// is looked at, deleted or replaced, never written through.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "platform/Platform.h"
#include "platform/posix/PosixErrors.h"
#include "platform/posix/PosixPlace.h"
#include "platform/posix/PosixUtf.h"

namespace sys {

FileHandle const kInvalidFile = reinterpret_cast<FileHandle>(static_cast<intptr_t>(-1));
FindHandle const kInvalidFind = nullptr;

namespace {

int fdOf(FileHandle h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }
FileHandle handleOf(int fd) { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd)); }

bool fail(const PosixPlace& place) {
  setLastError(place.leafError(errno));
  return false;
}

// Looks at the last component of a found place (a link as the link itself
// when the place is guarded).
bool statLeaf(const PosixPlace& place, struct stat* st) {
  return ::fstatat(place.folder(), place.leaf(), st, place.atFlags()) == 0;
}

// A place whose folder could not be reached: the walk's error, and false.
bool missing(const PosixPlace& place) {
  setLastError(place.walkError());
  return false;
}

// FILETIME ticks <-> timespec
const int64_t kTicksTo1970 = 116444736000000000LL;
uint64_t ticksOf(const struct timespec& ts) {
  return (uint64_t)((int64_t)ts.tv_sec * 10000000LL + ts.tv_nsec / 100 + kTicksTo1970);
}
struct timespec timespecOf(uint64_t ticks) {
  int64_t t = (int64_t)ticks - kTicksTo1970;
  struct timespec ts;
  int64_t sec = t / 10000000LL, rem = t % 10000000LL;
  if (rem < 0) rem += 10000000LL, sec--;
  ts.tv_sec = (time_t)sec;
  ts.tv_nsec = (long)(rem * 100);
  return ts;
}

uint32_t attributesOf(const struct stat& st) {
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  return a;
}

struct Search {
  DIR* dir;               // the mask's folder, opened (its entries are looked at as they are);
                          // nullptr for a single name, whose one entry was given at once
  std::u16string pattern;
};

// Windows-style wildcard match of one name part ('*' any run, '?' one unit);
// "*.*" matches every name as it does on Windows.
bool wildMatch(const char16_t* p, const char16_t* n) {
  if (p[0] == '*' && p[1] == '.' && p[2] == '*' && p[3] == 0) return true;
  while (*p != 0) {
    if (*p == '*') {
      while (*p == '*') p++;
      if (*p == 0) return true;
      for (; *n != 0; n++)
        if (wildMatch(p, n)) return true;
      return false;
    }
    if (*n == 0) return false;
    if (*p != '?' && *p != *n) return false;
    p++, n++;
  }
  return *n == 0;
}

// The entry of `st` named `name` as the search gives it.
void fillEntry(const std::u16string& name, const struct stat& st, FindData* data) {
  data->attributes = attributesOf(st);
  data->size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
  data->writeTime = ticksOf(st.st_mtim);
  data->accessTime = ticksOf(st.st_atim);
  data->creationTime = ticksOf(st.st_ctim);
  size_t n = name.size() < 259 ? name.size() : 259;
  memcpy(data->name, name.data(), n * sizeof(WChar));
  data->name[n] = 0;
  data->shortName[0] = 0;
}

// A pattern with no wildcard matches one name only (matching is exact, case
// included), so that name is looked at directly instead of listing the
// folder - when the listing could not have matched it in another spelling:
// a name whose UTF-8 form does not come back unchanged, or that holds
// U+FFFD (what a name on disk that is not UTF-8 reads as), is listed; so
// are "." and "..", which a listing gives under those names only.
bool isSingleName(const std::u16string& pattern) {
  if (pattern.empty() || pattern == u"." || pattern == u"..") return false;
  if (pattern.find_first_of(u"*?\uFFFD") != std::u16string::npos) return false;
  return utf8ToU16(u16ToUtf8(pattern).c_str()) == pattern;
}

bool fillFind(Search* s, FindData* data) {
  if (s->dir == nullptr) {
    setLastError(kErrNoMoreFiles);
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* de = ::readdir(s->dir);
    if (de == nullptr) {
      setLastError(kErrNoMoreFiles);
      return false;
    }
    std::u16string name = utf8ToU16(de->d_name);
    if (!wildMatch(s->pattern.c_str(), name.c_str())) continue;
    struct stat st;
    if (::fstatat(::dirfd(s->dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    fillEntry(name, st, data);
    return true;
  }
}

// ---------------------------------------------------------------------------
// Files created new by createFile (kCreateAlways, empty when opened): they
// read zero wherever nothing was written, so writeFile may pass over zeros.
// One bit per descriptor; descriptors beyond the table are never fresh.
// ---------------------------------------------------------------------------
const uint32_t kHoleBlock = 4096;        // the unit of zeros passed over
const int kFreshLimit = 4096;            // descriptors tracked
uint64_t freshBits[kFreshLimit / 64];    // bit set: the descriptor is fresh

void markFresh(int fd, bool fresh) {
  if (fd < 0 || fd >= kFreshLimit) return;
  uint64_t bit = 1ull << (fd % 64);
  if (fresh)
    freshBits[fd / 64] |= bit;
  else
    freshBits[fd / 64] &= ~bit;
}

bool isFresh(int fd) { return fd >= 0 && fd < kFreshLimit && (freshBits[fd / 64] >> (fd % 64) & 1) != 0; }

bool allZero(const char* p, uint32_t size) {
  for (uint32_t i = 0; i < size; i++)
    if (p[i] != 0) return false;
  return true;
}

} // namespace

// ===========================================================================
// Files
// ===========================================================================

FileHandle createFile(const WChar* name, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags) {
  PosixPlace place(name);
  if (!place.found()) {
    missing(place);
    return kInvalidFile;
  }
  // O_NONBLOCK: a FIFO in the way fails at once instead of waiting for a
  // reader (cleared again below for the file's reads and writes).
  int oflags = O_CLOEXEC | O_NONBLOCK | place.openFlags();
  if ((access & kAccessRead) && (access & kAccessWrite))
    oflags |= O_RDWR;
  else if (access & kAccessWrite)
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  if (disposition == kCreateAlways) {
    // Most outputs are new: an exclusive create makes them without a look
    // first. It never follows a link and fails on anything in the way, which
    // the look below then sorts out.
    int fd = ::openat(place.folder(), place.leaf(), oflags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      markFresh(fd, true); // a new regular file, empty
      return handleOf(fd);
    }
    if (errno != EEXIST) {
      setLastError(place.leafError(errno));
      return kInvalidFile;
    }
  }
  struct stat st;
  bool present = statLeaf(place, &st);
  if (present && S_ISDIR(st.st_mode)) {
    setLastError(kErrAccessDenied);
    return kInvalidFile;
  }
  if (disposition == kCreateAlways) {
    // A link in the way (a symbolic link, or a file that shares its data
    // with other names) is replaced by a new file, never written through.
    bool link = present && place.guarded() &&
                (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1));
    if (link && ::unlinkat(place.folder(), place.leaf(), 0) != 0) {
      fail(place);
      return kInvalidFile;
    }
    oflags |= O_CREAT | (link ? O_EXCL : O_TRUNC);
  }
  int fd = ::openat(place.folder(), place.leaf(), oflags, 0666);
  if (fd < 0) {
    // A link met as the last component of a guarded name is not opened.
    setLastError(errno == ELOOP ? kErrAccessDenied : place.leafError(errno));
    return kInvalidFile;
  }
  // O_NONBLOCK means nothing for a regular file; anything else gets
  // blocking reads and writes back.
  struct stat opened;
  bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  if (!regular) {
    int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags >= 0) ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
  }
  markFresh(fd, disposition == kCreateAlways && regular && opened.st_size == 0);
  return handleOf(fd);
}

bool readFile(FileHandle h, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  while (*done < count) {
    ssize_t n = ::read(fdOf(h), static_cast<char*>(buffer) + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      setLastError(errno == EBADF ? kErrInvalidHandle : kErrReadFault);
      return false;
    }
    if (n == 0) break;
    *done += (uint32_t)n;
  }
  return true;
}

bool writeFile(FileHandle h, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  const char* bytes = static_cast<const char*>(buffer);
  int fd = fdOf(h);
  bool fresh = isFresh(fd);
  bool skipped = false; // a run of zeros was passed over: the size is set at the end
  while (*done < count) {
    uint32_t piece = count - *done;
    if (fresh) {
      // A new file reads zero wherever nothing was written: whole blocks of
      // zeros are passed over and stay holes where the file system has them.
      uint32_t zeros = 0;
      while (piece - zeros >= kHoleBlock && allZero(bytes + *done + zeros, kHoleBlock)) zeros += kHoleBlock;
      if (zeros > 0) {
        if (::lseek(fd, zeros, SEEK_CUR) < 0) {
          setLastError(kErrWriteFault);
          return false;
        }
        *done += zeros;
        skipped = true;
        continue;
      }
      uint32_t data = kHoleBlock;
      while (data < piece && !(piece - data >= kHoleBlock && allZero(bytes + *done + data, kHoleBlock)))
        data += kHoleBlock;
      if (data < piece) piece = data;
    }
    ssize_t n = ::write(fd, bytes + *done, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      setLastError(errno == ENOSPC || errno == EDQUOT ? kErrDiskFull : kErrWriteFault);
      return false;
    }
    *done += (uint32_t)n;
    skipped = false;
  }
  if (skipped) {
    // The file ends in a hole: its size covers it.
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st;
    if (end < 0 || ::fstat(fd, &st) != 0 || (st.st_size < end && ::ftruncate(fd, end) != 0)) {
      setLastError(errno == ENOSPC || errno == EDQUOT ? kErrDiskFull : kErrWriteFault);
      return false;
    }
  }
  return true;
}

bool seekFile(FileHandle h, int64_t offset, uint32_t origin, uint64_t* newPos) {
  int whence = origin == kSeekBegin ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fdOf(h), (off_t)offset, whence);
  if (r < 0) {
    setLastError(errno == EBADF ? kErrInvalidHandle : kErrInvalidParameter);
    return false;
  }
  *newPos = (uint64_t)r;
  return true;
}

// The file system allocates space as the data arrives: a size set ahead
// would only make a hole for the writes to fill.
// (The position of a new file is at its start.)
bool reserveFileSize(FileHandle, uint64_t) { return true; }

bool setEndOfFile(FileHandle h) {
  off_t pos = ::lseek(fdOf(h), 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(fdOf(h), pos) != 0) {
    setLastError(kErrAccessDenied);
    return false;
  }
  return true;
}

// The flush before a file's times are set keeps Windows from moving the
// modification time when cached writes land later. Here a write changes the
// time when it is made, never afterwards, so there is nothing to wait for
// (and a sync per extracted file would cost far more than the extraction).
bool flushFile(FileHandle) { return true; }

bool closeFile(FileHandle h) {
  markFresh(fdOf(h), false);
  if (::close(fdOf(h)) != 0) {
    setLastError(kErrInvalidHandle);
    return false;
  }
  return true;
}

uint32_t fileType(FileHandle h) {
  if (isFresh(fdOf(h))) return kFileTypeDisk; // made here, a regular file
  struct stat st;
  if (::fstat(fdOf(h), &st) != 0) return 0;
  if (S_ISCHR(st.st_mode)) return kFileTypeChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return kFileTypePipe;
  return kFileTypeDisk;
}

bool setFileTime(FileHandle h, const uint64_t* creation, const uint64_t* access,
                 const uint64_t* modification) {
  struct timespec ts[2];
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_nsec = UTIME_OMIT;
  if (access != nullptr) ts[0] = timespecOf(*access);
  if (modification != nullptr) ts[1] = timespecOf(*modification);
  if (::futimens(fdOf(h), ts) != 0) {
    setLastError(kErrAccessDenied);
    return false;
  }
  return true;
}

// ===========================================================================
// Names
// ===========================================================================

uint32_t getAttributes(const WChar* name) {
  // A look that finds nothing is no failure of its own: the system's reason
  // for the operation that failed before it stays (the core looks after a
  // failed create whether the name exists).
  int reason = lastSystemError();
  PosixPlace place(name);
  struct stat st;
  if (!place.found()) {
    missing(place);
    keepSystemError(reason);
    return kAttrInvalid;
  }
  if (!statLeaf(place, &st)) {
    fail(place);
    keepSystemError(reason);
    return kAttrInvalid;
  }
  return attributesOf(st);
}

bool setAttributes(const WChar* name, uint32_t attributes) {
  PosixPlace place(name);
  if (!place.found()) return missing(place);
  struct stat st;
  if (!statLeaf(place, &st)) return fail(place);
  if (S_ISLNK(st.st_mode)) { // a link's target is never changed through it
    setLastError(kErrAccessDenied);
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly)
    mode &= ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (mode == (st.st_mode & 07777)) return true; // (the usual case: nothing to change)
  if (::fchmodat(place.folder(), place.leaf(), mode, place.atFlags()) == 0) return true;
  // A C library that cannot change a mode without following refuses the
  // no-follow form; the last component was seen above not to be a link.
  if ((errno == ENOTSUP || errno == EOPNOTSUPP) && place.guarded() &&
      ::fchmodat(place.folder(), place.leaf(), mode, 0) == 0)
    return true;
  return fail(place);
}

bool deleteFile(const WChar* name) {
  PosixPlace place(name);
  if (!place.found()) return missing(place);
  struct stat st;
  if (statLeaf(place, &st) && S_ISDIR(st.st_mode)) {
    setLastError(kErrAccessDenied);
    return false;
  }
  return ::unlinkat(place.folder(), place.leaf(), 0) == 0 || fail(place);
}

bool createDirectory(const WChar* name) {
  PosixPlace place(name);
  if (!place.found()) return missing(place);
  return ::mkdirat(place.folder(), place.leaf(), 0777) == 0 || fail(place);
}

bool removeDirectory(const WChar* name) {
  PosixPlace place(name);
  if (!place.found()) return missing(place);
  return ::unlinkat(place.folder(), place.leaf(), AT_REMOVEDIR) == 0 || fail(place);
}

bool moveFile(const WChar* from, const WChar* to) {
  PosixPlace a(from), b(to);
  if (!a.found()) return missing(a);
  if (!b.found()) return missing(b);
  struct stat st;
  if (statLeaf(b, &st)) {
    setLastError(kErrAlreadyExists);
    return false;
  }
  return ::renameat(a.folder(), a.leaf(), b.folder(), b.leaf()) == 0 || fail(a);
}

bool isLinkToReplace(const WChar* name) {
  PosixPlace place(name);
  struct stat st;
  if (!place.found() || !place.guarded() || !statLeaf(place, &st)) return false;
  return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1);
}

uint32_t currentDirectory(WChar* buffer, uint32_t size) {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 0;
  std::u16string w = utf8ToU16(cwd);
  if (w.size() + 1 > size) return (uint32_t)w.size() + 1;
  memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(WChar));
  return (uint32_t)w.size();
}

// The current directory is the one name resolved as it stands: it is
// chosen by the user (or the script), and the destination may be a link.
bool setCurrentDirectory(const WChar* name) {
  PosixPlace place(name);
  return ::chdir(place.path().c_str()) == 0 || fail(place);
}

// ===========================================================================
// Directory search
// ===========================================================================

// The search of one name: its entry, or the errors a listing that finds
// nothing gives (path not found when the folder is not there or is not a
// folder reached without links, file not found otherwise).
FindHandle findSingle(const WChar* mask, const std::u16string& name, FindData* data) {
  PosixPlace entry(mask);
  struct stat st;
  if (!entry.found()) {
    setLastError(kErrPathNotFound);
    return kInvalidFind;
  }
  if (::fstatat(entry.folder(), entry.leaf(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    setLastError(entry.leafError(errno) == kErrPathNotFound ? kErrPathNotFound : kErrFileNotFound);
    return kInvalidFind;
  }
  fillEntry(name, st, data);
  return new Search{nullptr, name};
}

FindHandle findFirst(const WChar* mask, FindData* data) {
  std::u16string m(reinterpret_cast<const char16_t*>(mask));
  size_t sep = m.find_last_of(u"\\/");
  std::u16string folder16 = sep == std::u16string::npos ? u"" : m.substr(0, sep + 1);
  std::u16string pattern = sep == std::u16string::npos ? m : m.substr(sep + 1);
  if (isSingleName(pattern)) return findSingle(mask, pattern, data);
  PosixPlace place(folder16.c_str());
  int fd = place.found() ? ::openat(place.folder(), place.leaf(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | place.openFlags())
                         : -1;
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    if (place.found()) fail(place);
    if (!place.found() || lastError() == kErrFileNotFound) setLastError(kErrPathNotFound);
    return kInvalidFind;
  }
  Search* s = new Search{dir, pattern};
  if (!fillFind(s, data)) {
    ::closedir(dir);
    delete s;
    setLastError(kErrFileNotFound);
    return kInvalidFind;
  }
  return s;
}

bool findNext(FindHandle h, FindData* data) { return fillFind(static_cast<Search*>(h), data); }

void findClose(FindHandle h) {
  Search* s = static_cast<Search*>(h);
  if (s == nullptr) return;
  if (s->dir != nullptr) ::closedir(s->dir);
  delete s;
}

} // namespace sys
