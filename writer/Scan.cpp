// Walking the input paths.
#include "writer/Scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/PosixUtf.h"
#include "writer/NameEncoding.h"

namespace zop {

namespace {

// One stored name component: "\" (a separator in the archive) becomes "_".
std::u16string componentName(const std::string& component, bool* lossy) {
  // *lossy is raised but not reset in this function, so one flag can collect the result for a
  // whole path; the caller starts it at false.
  std::u16string name = decodeUtf8Lossy(component, lossy);
  for (char16_t& c : name)
    if (c == u'\\') c = u'_', *lossy = true;
  return name;
}

// A stored name as this system writes paths, for messages.
std::string shownName(const std::u16string& name) {
  // componentName leaves no "\" inside a component, so each one found here is a separator.
  std::string text = u16ToUtf8(name);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// An empty folder is the archive's root, and its children get no leading separator.
std::u16string joinName(const std::u16string& folder, const std::u16string& component) {
  return folder.empty() ? component : folder + u'\\' + component;
}

} // namespace

// ===========================================================================
// Names and attributes
// ===========================================================================
uint32_t attributesFromMode(uint32_t mode) {
  if (S_ISDIR(mode)) return 0x10;
  uint32_t attributes = 0x20;
  // Set only when owner, group and others all lack write permission: a file with mode 0444 gives
  // 0x21, one with 0644 gives 0x20.
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= 0x01;
  return attributes;
}

// Works on the text alone, without looking at links on disk. "/usr/../a//b/" becomes "a\b", "../x"
// becomes "x", and "." gives an empty name.
std::u16string archiveNameOf(const std::string& path, bool* lossy) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (component == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!component.empty() && component != ".") {
      parts.push_back(componentName(component, lossy));
    }
    start = end + 1;
  }
  std::u16string name;
  for (const std::u16string& part : parts) name = joinName(name, part);
  return name;
}

bool nameLess(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    // The separator sorts below all other characters, so a folder's contents come right after it:
    // "a", "a\b", "a b". By plain code units "a b" would come between the folder and its file.
    char16_t x = a[i] == u'\\' ? 0 : a[i];
    char16_t y = b[i] == u'\\' ? 0 : b[i];
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// ===========================================================================
// Scanner
// ===========================================================================
bool Scanner::describe(const std::string& diskPath, const std::u16string& name, ScanEntry* entry,
                       uint64_t* device, uint64_t* inode) {
  struct statx sx;
  uint32_t mode;
  // Symbolic links are followed, so a link is described by its target.
  if (statx(AT_FDCWD, diskPath.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
            &sx) == 0) {
    mode = sx.stx_mode;
    entry->size = sx.stx_size;
    entry->times.modification = ticksFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    entry->times.hasAccess = settings.accessTimes;
    entry->times.access = ticksFromUnix(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    // Not every file system records a creation time; the mask tells whether this one did.
    entry->times.hasCreation = settings.creationTimes && (sx.stx_mask & STATX_BTIME) != 0;
    if (entry->times.hasCreation)
      entry->times.creation = ticksFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    *device = (uint64_t)sx.stx_dev_major << 32 | sx.stx_dev_minor;
    *inode = sx.stx_ino;
  } else {
    struct stat st;
    // Only a kernel without statx leads to the older call. Other errors return at once with errno
    // intact, because addTree reports it.
    if (errno != ENOSYS || stat(diskPath.c_str(), &st) != 0) return false;
    mode = st.st_mode;
    entry->size = (uint64_t)st.st_size;
    entry->times.modification = ticksFromUnix(st.st_mtim.tv_sec, (uint32_t)st.st_mtim.tv_nsec);
    entry->times.hasAccess = settings.accessTimes;
    entry->times.access = ticksFromUnix(st.st_atim.tv_sec, (uint32_t)st.st_atim.tv_nsec);
    *device = st.st_dev;
    *inode = st.st_ino;
  }
  entry->diskPath = diskPath;
  entry->archiveName = name;
  entry->mode = mode;
  entry->isDirectory = S_ISDIR(mode);
  if (entry->isDirectory) entry->size = 0;
  entry->attributes = attributesFromMode(mode);
  return true;
}

// Walks depth first, with `ancestors` holding the identities of the folders currently open above.
// Files are stored at once, but a link to a folder is put off until addLinkedFolders calls back
// with throughLink set. That way a folder also reached directly is stored under its real name and
// not under the link's.
void Scanner::addTree(const std::string& diskPath, const std::u16string& name, std::vector<Identity>& ancestors,
                      bool throughLink) {
  // Tested before the disk is touched. An excluded folder takes everything below it along, while
  // the unnamed root cannot be excluded.
  if (settings.excluded && !name.empty() && settings.excluded(shownName(name))) return;
  struct stat link;
  bool isLink = lstat(diskPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  ScanEntry entry;
  uint64_t device = 0, inode = 0;
  if (!describe(diskPath, name, &entry, &device, &inode)) {
    // Saved first, since readlink may overwrite errno.
    int reason = errno;
    std::vector<char> target(4096);
    ssize_t n = isLink ? readlink(diskPath.c_str(), target.data(), target.size() - 1) : -1;
    // readlink adds no terminator, so the length is passed along.
    std::string to = n >= 0 ? std::string(target.data(), (size_t)n) : "";
    if (isLink && reason == ENOENT)
      warn("dangling symbolic link " + diskPath + " (to " + to + ", which does not exist); skipped");
    else if (isLink && reason == ELOOP)
      warn("symbolic link loop at " + diskPath + " (to " + to + "); skipped");
    else
      warn("cannot read " + diskPath + ": " + strerror(reason) + "; skipped");
    return;
  }
  if (name.size() > kMaxNameUnits) {
    warn("name too long (over " + std::to_string(kMaxNameUnits) + " UTF-16 units): " + diskPath +
         "; skipped");
    return;
  }
  if (!entry.isDirectory && !S_ISREG(entry.mode)) {
    warn("not a regular file or folder: " + diskPath + "; skipped");
    return;
  }
  if (!entry.isDirectory) {
    // Files are not checked by identity: hard links and links to files are stored once for each
    // name.
    entries.push_back(std::move(entry));
    return;
  }
  Identity self(device, inode);
  // A link in /a/b that leads to /a finds /a among its ancestors. Without this the loop would not
  // be named as such.
  for (const Identity& a : ancestors)
    if (a == self) {
      warn("link loop at " + diskPath + " (it leads to a folder above it); skipped");
      return;
    }
  if (isLink && !throughLink) {
    // The ancestors are copied, because the caller's vector shrinks again before the link is taken
    // up.
    linkedFolders.push_back({diskPath, name, ancestors});
    return;
  }
  // Overlapping input paths can reach a real folder twice, which is dropped silently; only a link
  // is worth a warning.
  if (std::find(storedFolders.begin(), storedFolders.end(), self) != storedFolders.end()) {
    if (isLink) warn("the linked folder " + diskPath + " is stored already under another name; skipped");
    return;
  }
  storedFolders.push_back(self);
  // The root has no entry of its own, but its contents are still listed below.
  if (!name.empty()) entries.push_back(entry);

  DIR* dir = opendir(diskPath.c_str());
  if (dir == nullptr) {
    warn("cannot list folder " + diskPath + ": " + strerror(errno) + "; its contents are skipped");
    return;
  }
  // All names are gathered and the folder closed before descending, so a deep tree does not hold
  // one open descriptor per level.
  std::vector<std::string> children;
  while (struct dirent* d = readdir(dir)) {
    if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) children.push_back(d->d_name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes the walk, and which of two colliding names comes
  // first, repeatable.
  std::sort(children.begin(), children.end());
  // Paired with the pop after the loop; no return may come between them.
  ancestors.push_back(self);
  std::string prefix = diskPath.empty() || diskPath.back() == '/' ? diskPath : diskPath + "/";
  for (const std::string& child : children) {
    bool lossy = false;
    std::u16string childName = joinName(name, componentName(child, &lossy));
    if (lossy) warn("the name " + prefix + child + " is stored as " + shownName(childName));
    addTree(prefix + child, childName, ancestors, false);
  }
  ancestors.pop_back();
}

void Scanner::addLinkedFolders() {
  // Taking one may find further links: the list grows while it is worked off.
  for (size_t i = 0; i < linkedFolders.size(); i++) {
    // A copy, because addTree may append to linkedFolders and move its elements.
    LinkedFolder link = linkedFolders[i];
    addTree(link.diskPath, link.name, link.ancestors, true);
  }
  linkedFolders.clear();
}

// False means only that the path could not be reached; anything skipped later is a warning and
// still returns true.
bool Scanner::addPath(const std::string& path) {
  // With base "/data", "x/y" is read from "/data/x/y" but stored as "x\y". An absolute path
  // ignores the base.
  std::string diskPath = settings.base.empty() || (!path.empty() && path[0] == '/')
                             ? path
                             : settings.base + (settings.base.back() == '/' ? "" : "/") + path;
  struct stat st;
  if (stat(diskPath.c_str(), &st) != 0) return false;
  bool lossy = false;
  std::u16string name = archiveNameOf(path, &lossy);
  if (lossy) warn("the name " + path + " is stored as " + shownName(name));
  if (name.empty() && !S_ISDIR(st.st_mode)) {
    warn("no name can be stored for " + path + "; skipped");
    return true;
  }
  std::vector<Identity> ancestors;
  addTree(diskPath, name, ancestors, false);
  return true;
}

// Links are resolved here, so paths should all be added first to let real folders take precedence.
std::vector<ScanEntry> Scanner::takeEntries() {
  addLinkedFolders();
  // The stable sort keeps equal names in the order they were found, so the loop below retains the
  // first one.
  std::stable_sort(entries.begin(), entries.end(), [](const ScanEntry& a, const ScanEntry& b) {
    return nameLess(a.archiveName, b.archiveName);
  });
  std::vector<ScanEntry> unique;
  for (ScanEntry& e : entries)
    if (unique.empty() || unique.back().archiveName != e.archiveName) unique.push_back(std::move(e));
  entries.clear();
  return unique;
}

} // namespace zop
