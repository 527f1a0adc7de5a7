// zop test: decodes every entry of an archive and checks its CRC-32. The
// core runs in its test mode: the decoded bytes go to the CRC alone, and no
// file or folder is created anywhere.
#include <cstdio>

#include "state/SfxState.h"
#include "zop/Arguments.h"
#include "zop/CommonOptions.h"
#include "zop/Commands.h"
#include "zop/Console.h"
#include "zop/ConsoleHost.h"
#include "zop/CoreSession.h"
#include "zop/NamePatterns.h"
#include "zop/PasswordSource.h"

namespace zop {

namespace {

const char kHelp[] =
    "Usage: zop test [OPTION...] ARCHIVE [NAME...]\n"
    "   or: zop t [OPTION...] ARCHIVE [NAME...]\n"
    "Decode every file of ARCHIVE (an archive, its first volume or an installer)\n"
    "and check its CRC-32. Nothing is written: the decoded bytes only feed the\n"
    "check. With NAMEs, only the entries they select (shell patterns; a folder\n"
    "selects everything in it).\n"
    "\n"
    "%s"
    "  -h, --help            show this help and exit\n"
    "\n"
    "Encrypted archives: the password comes from one of these, or else it is\n"
    "asked for on the terminal (without echo):\n"
    "%s"
    "\n"
    "Exit codes: 0 all files are good, 1 warning (such as an encrypted file\n"
    "without its password), 2 not an archive or bad command line, 3 damaged\n"
    "data (CRC error), 6 cannot open, 8 out of memory, 10 no file was tested,\n"
    "255 interrupted.\n";

} // namespace

int runTest(const ArgList& argList) {
  Arguments args;
  if (!args.parse(argList, withCommonOptions({{"password-file", 0, true}, {"password", 0, true}, {"help", 'h', false}})))
    return usageError("test", args.error);
  if (args.has("help")) {
    std::printf(kHelp, kCommonOptionsHelp, kPasswordHelp);
    return 0;
  }
  if (int code = applyReadingOperands(args, "test", commandSelection())) return code;
  std::string archive;
  if (int code = openArchiveOperand(args.operands[0], &archive)) return code;
  // A password for encrypted entries and headers: the core's prompt takes it
  // from here instead of asking.
  startCore();
  PasswordFrom from;
  if (int code = takePassword(args, sfx.cmdPassword, &from)) return code;

  consoleHost().testing = true;
  ExtractionRun run;
  run.testOnly = true;
  uint32_t code = finishExtraction(runExtraction(archive, run));
  sfx.cmdPassword.destroyPassword();
  std::string files = std::to_string(consoleHost().files) + (consoleHost().files == 1 ? " file" : " files");
  if (code == 0) {
    if (console::verbosity() != console::Verbosity::Quiet) console::out("All files are OK (" + files + " tested)");
  } else if (code == 10) {
    console::error("no files were tested");
  } else {
    console::error("errors were found (exit code " + std::to_string(code) + ")");
  }
  return (int)code;
}

} // namespace zop
