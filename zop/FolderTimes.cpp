// Folder times after an extraction.
#include "zop/FolderTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "zop/Console.h"
#include "zop/ConsoleHost.h"
#include "zop/EntryWalk.h"
#include "zop/NamePatterns.h"

namespace zop {

namespace {

// Rereads the archive with the host silenced, collects the folder entries the selection accepts
// along with their times, and then writes those times to the folders on disk. The walk only fills
// a list; folders are opened once it has ended. Names are resolved from the current directory, so
// that must still be the folder the archive was extracted into. A folder that cannot be opened is
// passed over without a message.
const uint64_t kUnixEpochTicks = 116444736000000000ull; // FILETIME of 1970-01-01 UTC

struct FolderTime {
  std::string name; // "/" between components
  struct timespec modified;
};

// Opens the folder `name` below the current directory one component at a
// time, never through a link; -1 when that is not possible.
int openFolderBelow(const std::string& name) {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 0;
  while (fd >= 0 && start < name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string component = name.substr(start, end - start);
    int next = -1;
    // A refused component leaves next at -1, which ends the loop: for "a/../b" the function opens
    // "a", closes it and returns -1.
    if (!component.empty() && component != "." && component != "..")
      next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
    start = end + 1;
  }
  return fd;
}

} // namespace

void restoreFolderTimes(const std::string& archive) {
  std::vector<FolderTime> folders;
  ArchiveWalk walk;
  ConsoleHostSettings& host = consoleHost();
  bool wasSilent = host.silent;
  host.silent = true;
  walkArchive(archive, archive, &walk, [&](const FileEntry& e) {
    if (!e.isDirectory() || (e.flags & kFileContinuedFromPrev)) return;
    uint64_t ticks = 0;
    if (!e.modificationTime.toFileTime(&ticks) || ticks < kUnixEpochTicks) return;
    std::string name = entryName(e);
    if (!commandSelection().accepts(name)) return;
    FolderTime f;
    f.name = name;
    // Ticks are 100 ns units: 116444736015000000 lies 15000000 past the epoch, giving 1 s and
    // 500000000 ns. The check above keeps the unsigned subtraction from wrapping.
    f.modified.tv_sec = (time_t)((ticks - kUnixEpochTicks) / 10000000u);
    f.modified.tv_nsec = (long)((ticks - kUnixEpochTicks) % 10000000u * 100);
    folders.push_back(f);
  });
  host.silent = wasSilent;
  for (const FolderTime& f : folders) {
    int fd = openFolderBelow(f.name);
    if (fd < 0) continue;
    // UTIME_OMIT leaves the access time as it is.
    struct timespec times[2] = {{0, UTIME_OMIT}, f.modified};
    futimens(fd, times);
    ::close(fd);
  }
}

} // namespace zop
