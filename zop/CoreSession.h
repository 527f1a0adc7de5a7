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

// How an extraction runs beyond what the module does.
struct ExtractionRun {
  OverwriteMode overwrite = kOverwriteAsk;
  bool testOnly = false; // decode and check only: nothing is created
};

// Extracts `archive` (an absolute path) into the current directory with
// command "X", mask "*", all three times restored and the choices of `run`,
// the entries limited to those commandSelection() accepts; returns the exit
// code recorded by the core.
uint32_t runExtraction(const std::string& archive, const ExtractionRun& run);

// Checks an archive named on the command line before anything reads it: "-"
// (standard input), a pipe, a device or a folder is refused with a message
// (exit code 2), since the reader goes back and forth in the file and looks
// for further volumes beside it; otherwise as checkArchiveFile. Sets
// `absolute` to the path to open.
int openArchiveOperand(const std::string& operand, std::string* absolute);

// After runExtraction: clears the progress line, reports what the core
// could not restore and member patterns that selected nothing, and turns
// an entry left out for want of a password into a failure (1, or 10 when
// nothing was processed before it). Returns the exit code.
uint32_t finishExtraction(uint32_t code);

// Tells the user about NTFS streams and security data that could not be
// restored on this system (nothing when there were none).
void reportNotRestored();

} // namespace zop
