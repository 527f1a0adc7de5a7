// POSIX side of the platform seam for what extraction restores besides a
// file's data. Folder times are set by name, on the folder itself: a link of
// that name below the current directory is not a folder (PosixPlace). There are no alternate data
// streams (a "file:stream" name would only make a file of that name), no
// token privileges and no Win32 security descriptors: those calls fail and
// the extraction records what it could not restore.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/Platform.h"
#include "platform/posix/PosixPlace.h"

namespace sys {

namespace {
const int64_t kTicksTo1970 = 116444736000000000LL; // FILETIME ticks at 1970-01-01
struct timespec timespecOf(uint64_t ticks) {
  int64_t t = (int64_t)ticks - kTicksTo1970;
  int64_t sec = t / 10000000LL, rem = t % 10000000LL;
  if (rem < 0) rem += 10000000LL, sec--;
  struct timespec ts;
  ts.tv_sec = (time_t)sec;
  ts.tv_nsec = (long)(rem * 100);
  return ts;
}
} // namespace

bool setFolderTimes(const WChar* name, const uint64_t* creation, const uint64_t* access,
                    const uint64_t* modification) {
  PosixPlace place(name);
  struct stat st;
  if (!place.found() || ::fstatat(place.folder(), place.leaf(), &st, place.atFlags()) != 0 ||
      !S_ISDIR(st.st_mode)) {
    setLastError(kErrAccessDenied);
    return false;
  }
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = 0;
  ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
  if (access != nullptr) ts[0] = timespecOf(*access);
  if (modification != nullptr) ts[1] = timespecOf(*modification);
  if (::utimensat(place.folder(), place.leaf(), ts, place.atFlags()) != 0) {
    setLastError(kErrAccessDenied);
    return false;
  }
  return true;
}

bool hasNtfsStreams() { return false; }

bool enablePrivilege(const WChar* privilegeName) { return false; }

bool setFileSecurity(const WChar* name, uint32_t information, const void* descriptor) {
  setLastError(kErrAccessDenied);
  return false;
}

} // namespace sys
