// WriterError: what the writer throws when an archive cannot be completed.
// It carries the process exit code that describes the failure (the values of
// the module's ExitCode: 2 fatal, 5 write failed, 6 open failed, 8 out of
// memory, 9 create failed, 255 user break) and a message for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace zop {

enum : int {
  kExitFatal = 2,
  kExitWriteFailed = 5,
  kExitOpenFailed = 6,
  kExitOutOfMemory = 8,
  kExitCreateFailed = 9,
  kExitUserBreak = 255,
};

class WriterError : public std::runtime_error {
public:
  WriterError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode(exitCode) {}
  int exitCode; // the process exit code for this failure
};

} // namespace zop
