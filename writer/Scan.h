// Scan: turns the paths named on the command line into the sorted list of
// entries to archive, with the names, sizes, attributes and times the
// headers need.
//
// Stored names are relative: a path's root and "." components are dropped
// and ".." components are resolved textually (a leading ".." is dropped), so
// "/srv/app/bin" is stored as "srv\app\bin" and "./dist" as "dist". A
// directory is stored as an entry of its own, followed by its contents.
// The list is sorted by name, component by component, so a folder comes
// before its contents and the order does not depend on the order in which
// the file system lists a directory.
//
// Symbolic links are followed: a linked file is stored with the content it
// leads to. A linked folder is stored under the link's name only when the
// folder itself is not stored already (under its own name or another
// link's); links to folders are therefore taken after everything else, so
// that a folder's own name wins. A link back into a folder being scanned
// (a loop) is skipped, and so is a link that leads nowhere, with a warning
// that names it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "writer/TimeEncoding.h"

namespace zop {

struct ScanEntry {
  std::string diskPath;        // the path to open, as the file system knows it
  std::u16string archiveName;  // the stored name: UTF-16, "\" between components
  bool isDirectory = false;
  uint64_t size = 0;           // 0 for a directory
  uint32_t mode = 0;           // POSIX st_mode
  uint32_t attributes = 0;     // Windows-style attributes (attributesFromMode)
  EntryTimes times;            // UTC ticks; creation only where the system keeps it
};

// Windows-style attributes of a POSIX mode: 0x10 for a directory; for a file
// 0x20 (archive) plus 0x01 (read-only) when no write bit is set. Folders get
// no read-only bit: on Windows that bit does not protect a folder but marks
// it as customised.
uint32_t attributesFromMode(uint32_t mode);

// The stored name of a command-line path (components split at "/"); empty
// when nothing remains (such as for "." or "/").
std::u16string archiveNameOf(const std::string& path, bool* lossy);

// Component-wise order of stored names ("\" sorts before every character).
bool nameLess(const std::u16string& a, const std::u16string& b);

struct ScanSettings {
  std::string base;          // relative paths are found below this folder; empty: the current one
  bool accessTimes = false;  // store access times (they change whenever a file is read)
  bool creationTimes = false; // store creation times where the file system keeps them
  // Null, or true for a stored name ("/" between components) to leave out,
  // a folder with everything in it.
  std::function<bool(const std::string&)> excluded;
};

class Scanner {
public:
  // Problems that skip an entry but let the archive be made go to `warn`.
  explicit Scanner(std::function<void(const std::string&)> warn, ScanSettings settings = ScanSettings())
      : warn(std::move(warn)), settings(std::move(settings)) {}

  // Adds a command-line path. False when it does not exist (nothing added).
  bool addPath(const std::string& path);
  // The entries found, sorted, each name once.
  std::vector<ScanEntry> takeEntries();

private:
  typedef std::pair<uint64_t, uint64_t> Identity; // device and inode
  // A link to a folder, taken once everything else is scanned.
  struct LinkedFolder {
    std::string diskPath;
    std::u16string name;
    std::vector<Identity> ancestors; // the folders above it, for loops
  };

  void addTree(const std::string& diskPath, const std::u16string& name, std::vector<Identity>& ancestors,
               bool throughLink);
  bool describe(const std::string& diskPath, const std::u16string& name, ScanEntry* entry,
                uint64_t* device, uint64_t* inode);
  void addLinkedFolders();

  std::function<void(const std::string&)> warn; // receives one message per problem
  ScanSettings settings;
  std::vector<ScanEntry> entries;               // in discovery order until takeEntries
  std::vector<Identity> storedFolders;          // every folder scanned so far
  std::vector<LinkedFolder> linkedFolders;      // links to folders not yet taken
};

} // namespace zop
