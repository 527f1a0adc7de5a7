// zop test: decodes every entry of an archive and checks its CRC-32 without
// keeping anything. The core's Extractor has no mode that decodes without
// writing, so the files are extracted into a new temporary folder that is
// removed afterwards (also after an error or Ctrl+C); zop says so.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "state/SfxState.h"
#include "zop/Arguments.h"
#include "zop/Commands.h"
#include "zop/Console.h"
#include "zop/ConsoleHost.h"
#include "zop/CoreSession.h"
#include "zop/PasswordSource.h"

namespace zop {

namespace {

const char kHelp[] =
    "Usage: zop test [OPTION...] ARCHIVE\n"
    "   or: zop t [OPTION...] ARCHIVE\n"
    "Decode every file of ARCHIVE (an archive, its first volume or an installer)\n"
    "and check its CRC-32; nothing is kept. The files are decoded into a new\n"
    "temporary folder (under TMPDIR, else /tmp) that is removed afterwards, so\n"
    "that folder needs room for the largest file.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "\n"
    "Encrypted archives: the password comes from one of these, or else it is\n"
    "asked for on the terminal (without echo):\n"
    "%s"
    "\n"
    "Exit codes: 0 all files are good, 1 warning, 2 not an archive or bad command\n"
    "line, 3 damaged data (CRC error), 6 cannot open, 8 out of memory,\n"
    "10 no files, 255 interrupted.\n";

// Removes a folder and everything in it, read-only parts included.
void removeTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (struct dirent* d = readdir(dir))
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.push_back(d->d_name);
      closedir(dir);
      for (const std::string& name : names) removeTree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

} // namespace

int runTest(const ArgList& argList) {
  Arguments args;
  if (!args.parse(argList, {{"password-file", 0, true}, {"password", 0, true}, {"help", 'h', false}})) return usageError("test", args.error);
  if (args.has("help")) {
    std::printf(kHelp, kPasswordHelp);
    return 0;
  }
  if (args.operands.size() != 1)
    return usageError("test", args.operands.empty() ? "missing archive name" : "give exactly one archive");
  std::string archive = absolutePath(args.operands[0]);
  if (int code = checkArchiveFile(archive, args.operands[0])) return code;
  // A password for encrypted entries and headers: the core's prompt takes it
  // from here instead of asking.
  startCore();
  PasswordFrom from;
  if (int code = takePassword(args, sfx.cmdPassword, &from)) return code;

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zop-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (mkdtemp(buffer.data()) == nullptr || chdir(buffer.data()) != 0) {
    console::error("cannot create a temporary folder " + pattern + ": " + strerror(errno));
    return 9;
  }
  std::string folder = buffer.data();
  console::setCleanup([folder] {
    if (chdir("/") == 0) removeTree(folder);
  });
  console::note("the files are decoded into the temporary folder " + folder +
                ", which is removed afterwards");

  consoleHost().testing = true;
  uint32_t code = runExtraction(archive, kOverwriteAll);
  sfx.cmdPassword.destroyPassword();
  reportNotRestored();
  console::runCleanup();
  if (code == 0)
    console::out("All files are OK");
  else if (code == 10)
    console::error("no files were tested");
  else
    console::error("errors were found (exit code " + std::to_string(code) + ")");
  return (int)code;
}

} // namespace zop
