// PosixPlace: the walk of relative names that follows no symbolic link, and
// the Win32 error codes of failed calls on the last component.
#include "platform/posix/PosixPlace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/Platform.h"
#include "platform/posix/PosixUtf.h"

#ifndef O_PATH
#define O_PATH O_RDONLY // a folder is then opened for reading, which needs read permission
#endif

namespace {

// The components of a relative POSIX path: empty ones and "." dropped, ".."
// kept (it is never a link, and the walk goes up through it).
std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(i, end - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = end + 1;
  }
  return parts;
}

// errno to a Win32 code, for every case but a missing name, which depends
// on where it is missing.
uint32_t basicError(int e) {
  switch (e) {
    case ENOTDIR:
    case ELOOP: return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return kErrAccessDenied;
    case EEXIST: return kErrAlreadyExists;
    case ENOTEMPTY: return kErrDirNotEmpty;
    case ENOSPC:
    case EDQUOT: return kErrDiskFull;
    case ENAMETOOLONG: return kErrFilenameTooLong;
    case EINVAL: return kErrInvalidParameter;
    case ENOMEM: return kErrNotEnoughMemory;
    case EBADF: return kErrInvalidHandle;
    default: return kErrAccessDenied;
  }
}

} // namespace

PosixPlace::PosixPlace(const WChar* name)
    : posix(posixPath(name)), folderFd(kNoFolder), relative(false), walkErrorCode(0) {
  if (!posix.empty() && posix[0] == '/') {
    folderFd = AT_FDCWD;
    leafName = posix;
    return;
  }
  relative = true;
  std::vector<std::string> parts = componentsOf(posix);
  leafName = parts.empty() ? "." : parts.back();
  int fd = AT_FDCWD;
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    int next = ::openat(fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    if (fd != AT_FDCWD) ::close(fd);
    if (next < 0) {
      walkErrorCode = e == ENOENT ? kErrPathNotFound : basicError(e);
      return;
    }
    fd = next;
  }
  folderFd = fd;
}

PosixPlace::~PosixPlace() {
  if (folderFd >= 0) ::close(folderFd);
}

int PosixPlace::atFlags() const { return relative ? AT_SYMLINK_NOFOLLOW : 0; }

int PosixPlace::openFlags() const { return relative ? O_NOFOLLOW : 0; }

uint32_t PosixPlace::leafError(int e) const {
  if (e != ENOENT) return basicError(e);
  if (relative) return kErrFileNotFound; // the walk reached the folder
  // An absolute name: missing itself, or a folder on its way is missing.
  size_t slash = posix.find_last_of('/');
  std::string parent = slash == 0 ? "/" : posix.substr(0, slash);
  struct stat st;
  bool folderThere = ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return folderThere ? kErrFileNotFound : kErrPathNotFound;
}
