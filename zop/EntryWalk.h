// EntryWalk: every file header of an archive, followed through its volumes,
// for the commands that read headers without extracting (list, and the
// folder times after an extraction).
#pragma once

#include <functional>
#include <string>

#include "archive/ArchiveReader.h"

namespace zop {

struct ArchiveWalk {
  bool installer = false; // the archive follows a module
  bool solid = false;
  bool volumeSet = false;
  int volumes = 1;        // volumes walked
};

// The stored name of an entry as this system writes it: UTF-8, "/"
// between components.
std::string entryName(const FileEntry& e);

// Calls `visit` for every file header of the archive at `path` (absolute;
// `shown` in messages), each part of a split entry in turn. Returns 0, or
// the exit code after a message: 6 cannot open, 2 not an archive. A missing
// volume ends the walk with a warning recorded in errorState.
int walkArchive(const std::string& path, const std::string& shown, ArchiveWalk* walk,
                const std::function<void(const FileEntry&)>& visit);

} // namespace zop
