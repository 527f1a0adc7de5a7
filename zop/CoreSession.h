// CoreSession: what zop does around the portable core when it reads an
// archive — start-up of the core's process-wide objects, the first check of
// an archive file, the extraction run with the options filled as the
// module fills them, and the report of what the core could not restore.
#pragma once

#include <cstdint>
#include <string>

#include "extract/Options.h"

namespace zop {

// Constructs the process-wide options, the code-page table and the CRC tables.
void startCore();

// The absolute form of a path (relative ones against the current directory).
std::string absolutePath(const std::string& path);

// Checks that `path` (named `shown` in messages) can be opened and holds an archive marker where the
// reader looks for one (at the start, or inside the first megabyte of an
// installer). Prints the reason and returns the exit code when it does not
// (6 cannot open, 2 not an archive); 0 when it does.
int checkArchiveFile(const std::string& path, const std::string& shown);

// Extracts `archive` (an absolute path) into the current directory with
// command "X", mask "*", all three times restored and `overwrite`; returns
// the exit code recorded by the core.
uint32_t runExtraction(const std::string& archive, OverwriteMode overwrite);

// Tells the user about NTFS streams and security data that could not be
// restored on this system (nothing when there were none).
void reportNotRestored();

} // namespace zop
