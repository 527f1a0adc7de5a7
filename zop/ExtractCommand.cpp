// zop extract: extracts an archive or an installer through the core's
// Extractor, exactly as the self-extractor does.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "state/SfxState.h"
#include "zop/Arguments.h"
#include "zop/CommonOptions.h"
#include "zop/Commands.h"
#include "zop/Console.h"
#include "zop/ConsoleHost.h"
#include "zop/CoreSession.h"
#include "zop/FolderTimes.h"
#include "zop/NamePatterns.h"
#include "zop/PasswordSource.h"

namespace zop {

namespace {

// A printf format like the one of create: its two %s take the common options and the password
// help, in that order.
const char kHelp[] =
    "Usage: zop extract [OPTION...] ARCHIVE [NAME...]\n"
    "   or: zop x [OPTION...] ARCHIVE [NAME...]\n"
    "Extract every file and folder of ARCHIVE (an archive, its first volume, or an\n"
    "installer made with --sfx) with their paths, times and attributes. Further\n"
    "volumes are read from beside the first one. With NAMEs, only the entries\n"
    "they select: shell patterns (\"*\" also matches \"/\") that match the whole\n"
    "name, or a folder with everything in it.\n"
    "\n"
    "  -C, --directory DIR   extract into DIR (created when missing) instead of the\n"
    "                        current directory\n"
    "  --overwrite MODE      what to do with files that already exist:\n"
    "                          ask     ask for each one (the default)\n"
    "                          all     replace them\n"
    "                          skip    keep them\n"
    "                          rename  extract under a new name: a(1).txt, ...\n"
    "%s"
    "  -h, --help            show this help and exit\n"
    "\n"
    "Questions (replace, new name, password, next volume) are asked only when\n"
    "standard input is a terminal. Without one: existing files are kept (as with\n"
    "--overwrite skip, with a note), encrypted files without a password are not\n"
    "extracted, and a missing volume ends the extraction.\n"
    "\n"
    "Symbolic links already in the destination are never followed: an entry\n"
    "that would be written through a linked folder is refused, and a link that\n"
    "stands where a file or folder is extracted is replaced where the overwrite\n"
    "mode replaces files (zop says so), never written through.\n"
    "\n"
    "NTFS alternate streams and security data stored in the archive cannot be\n"
    "restored on this system; zop says so when it meets them.\n"
    "\n"
    "Encrypted archives: the password comes from one of these, or else it is\n"
    "asked for on the terminal (without echo). A wrong password shows as a CRC\n"
    "error of each encrypted file (exit code 3), which is not kept; with\n"
    "encrypted headers the archive stops at its first header (exit code 10).\n"
    "%s"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error or bad command line,\n"
    "3 damaged data (CRC error), 5 write error, 6 cannot open the archive,\n"
    "8 out of memory, 9 cannot create a file or folder, 10 nothing extracted,\n"
    "255 interrupted.\n";

// Creates `path` and its missing parents.
bool makeDirectories(const std::string& path) {
  // Creates one prefix per slash: "/a/b" gives "" (skipped), "/a" and "/a/b". A component that
  // exists already is fine, so the call can be repeated.
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    partial = path.substr(0, end);
    if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    start = end + 1;
  }
  struct stat st;
  // mkdir reports EEXIST for a plain file too, so the full path is checked once more to be a
  // folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Matches the exact lower-case words and leaves *mode alone when it returns false.
bool parseOverwrite(const std::string& text, OverwriteMode* mode) {
  if (text == "ask") *mode = kOverwriteAsk;
  else if (text == "all") *mode = kOverwriteAll;
  else if (text == "skip") *mode = kOverwriteSkip;
  else if (text == "rename") *mode = kOverwriteRename;
  else return false;
  return true;
}

} // namespace

int runExtract(const ArgList& argList) {
  Arguments args;
  if (!args.parse(argList, withCommonOptions({{"directory", 'C', true},
                                               {"overwrite", 0, true},
                                               {"password-file", 0, true},
                                               {"password", 0, true},
                                               {"help", 'h', false}})))
    return usageError("extract", args.error);
  if (args.has("help")) {
    std::printf(kHelp, kCommonOptionsHelp, kPasswordHelp);
    return 0;
  }
  // The number of operands is not checked here; the use of operands[0] below relies on this call
  // having returned 0.
  if (int code = applyReadingOperands(args, "extract", commandSelection())) return code;
  OverwriteMode overwrite = kOverwriteAsk;
  if (args.has("overwrite") && !parseOverwrite(args.value("overwrite"), &overwrite))
    return usageError("extract", "--overwrite takes ask, all, skip or rename");

  std::string archive;
  // Has to come before the chdir below, since a relative ARCHIVE is meant from the folder zop was
  // started in. The resulting path is used again after the extraction.
  if (int code = openArchiveOperand(args.operands[0], &archive)) return code;
  // A password for encrypted entries and headers: the core's prompt takes it
  // from here instead of asking.
  startCore();
  PasswordFrom from;
  // Stored in the core's shared state, where its password prompt looks, and therefore done after
  // startCore. A relative password file also needs the original current directory.
  if (int code = takePassword(args, sfx.cmdPassword, &from)) return code;
  if (args.has("directory")) {
    std::string dir = args.value("directory");
    // Extraction writes into the current directory, so -C is carried out by changing the whole
    // process into the folder. The tests stop at the first failure, and all of them give exit code
    // 9.
    if (dir.empty() || !makeDirectories(dir) || chdir(dir.c_str()) != 0) {
      console::error("cannot create or enter the folder " + dir + ": " + strerror(errno));
      return 9;
    }
  }
  ExtractionRun run;
  run.overwrite = overwrite;
  uint32_t code = finishExtraction(runExtraction(archive, run));
  // Folder times come last, because creating files in a folder changes its modification time. They
  // are restored only after success (0) or a warning (1), not after a worse result.
  if (code <= 1) restoreFolderTimes(archive);
  // Kept until the folder times are done, as that step goes through the archive's headers again
  // and they may be encrypted.
  sfx.cmdPassword.destroyPassword();
  // Code 10 gets a message of its own, and the entry count appears only for a full success that is
  // not in quiet mode. With any other code nothing more is printed here.
  if (code == 10)
    console::error("no files were extracted");
  else if (code == 0 && console::verbosity() != console::Verbosity::Quiet)
    console::out("extracted " + std::to_string(consoleHost().files) +
                 (consoleHost().files == 1 ? " entry" : " entries"));
  return (int)code;
}

} // namespace zop
