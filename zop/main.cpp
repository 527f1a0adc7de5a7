// zop: the archiver and installer builder. This file picks the command and
// hands it its arguments; the commands are in *Command.cpp.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "crypt/ArchiveCipher.h"
#include "zop/Commands.h"
#include "zop/Console.h"

using namespace zop;

namespace {

const char kUsage[] =
    "Usage: zop COMMAND [OPTION...] ARGUMENTS\n"
    "   or: zop --version\n"
    "zop builds archives and self-extracting installers, and lists, tests and\n"
    "extracts them.\n"
    "\n"
    "Commands (each has --help):\n"
    "  create, c    create an archive or an installer from files and folders\n"
    "  extract, x   extract an archive or an installer\n"
    "  list, l      list the contents of an archive\n"
    "  test, t      check every file of an archive without keeping anything\n"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error or bad command line,\n"
    "3 damaged data, 5 write error, 6 cannot open, 8 out of memory,\n"
    "9 cannot create, 10 nothing extracted, 255 interrupted.\n";

// Blanks the value of --password in the process's own argument strings
// once they are copied, so that it stays visible in the process list
// (/proc/PID/cmdline) only for the first moments of the run.
void hidePasswordArguments(int argc, char** argv) {
  static const char kOption[] = "--password";
  // sizeof counts the terminating zero, so this is 10.
  const size_t optionLength = sizeof kOption - 1;
  // Starts after the program name and the command. The loop stops at "--", so an operand spelled
  // "--password" behind it stays as it is.
  for (int i = 2; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) break;
    // The exact comparison leaves "--password-file" and its path alone. A "--password" that comes
    // last has no value to overwrite.
    if (std::strcmp(argv[i], kOption) == 0 && i + 1 < argc) {
      // Overwrites in place and keeps the length, so the terminating zero stays where it was:
      // "abc" becomes "xxx".
      std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
      i++;
    } else if (std::strncmp(argv[i], kOption, optionLength) == 0 && argv[i][optionLength] == '=') {
      // In "--password=abc" the "=" is at index 10 and the value starts at 11. "--password-file=F"
      // has a "-" at index 10 and does not get here.
      char* value = argv[i] + optionLength + 1;
      std::memset(value, 'x', std::strlen(value));
    }
  }
}

} // namespace

int zop::usageError(const std::string& command, const std::string& message) {
  console::error(message);
  // The blank travels with the command: "test" gives 'zop test --help', an empty command gives
  // 'zop --help'. The temporary string lives until fprintf returns, so its c_str() stays valid for
  // the call.
  std::fprintf(stderr, "Try 'zop %s--help' for more information.\n",
               command.empty() ? "" : (command + " ").c_str());
  return 2;
}

int main(int argc, char** argv) {
  console::installInterruptHandler();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = argv[1];
  // Has to come before hidePasswordArguments(), which overwrites the strings in argv; the commands
  // would otherwise get a password of "x" characters. The argc check above guarantees that argv +
  // 2 is not past the end of the range.
  ArgList args(argv + 2, argv + argc);
  hidePasswordArguments(argc, argv);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version" || command == "-V") {
    std::fputs("zop (Ostrel SFX) " OSTREL_VERSION "\n"
               "Writes ZOP archives (methods: stored, LZ with x86 and delta filters, PPM;\n"
               "AES-128 encryption version 36) and installers with the Ostrel modules.\n",
               stdout);
    return 0;
  }
  int code;
  try {
    if (command == "create" || command == "c")
      code = runCreate(args);
    else if (command == "extract" || command == "x")
      code = runExtract(args);
    else if (command == "list" || command == "l")
      code = runList(args);
    else if (command == "test" || command == "t")
      code = runTest(args);
    else
      return usageError("", "unknown command '" + command + "'");
  } catch (const std::bad_alloc&) {
    // Sets the code instead of returning, so that running out of memory still passes through the
    // cleanup and the key wipe below. Other exceptions are not caught here.
    console::error("not enough memory");
    code = 8;
  }
  // Reached by every command that has run, whatever its exit code. The returns above it happen
  // before any command starts.
  console::runCleanup();
  wipeKeyCache();
  std::fflush(stdout);
  return code;
}
