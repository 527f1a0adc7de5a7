// Walking the input paths.
#include "writer/Scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/PosixUtf.h"
#include "writer/NameEncoding.h"

namespace zop {

namespace {

// One stored name component: "\" (a separator in the archive) becomes "_".
std::u16string componentName(const std::string& component, bool* lossy) {
  std::u16string name = decodeUtf8Lossy(component, lossy);
  for (char16_t& c : name)
    if (c == u'\\') c = u'_', *lossy = true;
  return name;
}

// A stored name as this system writes paths, for messages.
std::string shownName(const std::u16string& name) {
  std::string text = u16ToUtf8(name);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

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
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= 0x01;
  return attributes;
}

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
  if (statx(AT_FDCWD, diskPath.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
            &sx) == 0) {
    mode = sx.stx_mode;
    entry->size = sx.stx_size;
    entry->times.modification = ticksFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    entry->times.hasAccess = true;
    entry->times.access = ticksFromUnix(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    entry->times.hasCreation = (sx.stx_mask & STATX_BTIME) != 0;
    if (entry->times.hasCreation)
      entry->times.creation = ticksFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    *device = (uint64_t)sx.stx_dev_major << 32 | sx.stx_dev_minor;
    *inode = sx.stx_ino;
  } else {
    struct stat st;
    if (errno != ENOSYS || stat(diskPath.c_str(), &st) != 0) return false;
    mode = st.st_mode;
    entry->size = (uint64_t)st.st_size;
    entry->times.modification = ticksFromUnix(st.st_mtim.tv_sec, (uint32_t)st.st_mtim.tv_nsec);
    entry->times.hasAccess = true;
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

void Scanner::addTree(const std::string& diskPath, const std::u16string& name,
                      std::vector<std::pair<uint64_t, uint64_t>>& ancestors) {
  ScanEntry entry;
  uint64_t device = 0, inode = 0;
  if (!describe(diskPath, name, &entry, &device, &inode)) {
    warn("cannot read " + diskPath + ": " + strerror(errno) + "; skipped");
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
    entries.push_back(std::move(entry));
    return;
  }
  for (const auto& a : ancestors)
    if (a.first == device && a.second == inode) {
      warn("link loop at " + diskPath + "; skipped");
      return;
    }
  if (!name.empty()) entries.push_back(entry);

  DIR* dir = opendir(diskPath.c_str());
  if (dir == nullptr) {
    warn("cannot list folder " + diskPath + ": " + strerror(errno) + "; its contents are skipped");
    return;
  }
  std::vector<std::string> children;
  while (struct dirent* d = readdir(dir)) {
    if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) children.push_back(d->d_name);
  }
  closedir(dir);
  std::sort(children.begin(), children.end());
  ancestors.emplace_back(device, inode);
  std::string prefix = diskPath.empty() || diskPath.back() == '/' ? diskPath : diskPath + "/";
  for (const std::string& child : children) {
    bool lossy = false;
    std::u16string childName = joinName(name, componentName(child, &lossy));
    if (lossy) warn("the name " + prefix + child + " is stored as " + shownName(childName));
    addTree(prefix + child, childName, ancestors);
  }
  ancestors.pop_back();
}

bool Scanner::addPath(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  bool lossy = false;
  std::u16string name = archiveNameOf(path, &lossy);
  if (lossy) warn("the name " + path + " is stored as " + shownName(name));
  if (name.empty() && !S_ISDIR(st.st_mode)) {
    warn("no name can be stored for " + path + "; skipped");
    return true;
  }
  std::vector<std::pair<uint64_t, uint64_t>> ancestors;
  addTree(path, name, ancestors);
  return true;
}

std::vector<ScanEntry> Scanner::takeEntries() {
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
