// WriterError: what the writer throws when an archive cannot be completed.
// It carries the process exit code that describes the failure (one of the
// ExitCode values the module uses too: fatal, write failed, open failed, out
// of memory, create failed, user break) and a message for the user.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/ExitCodes.h"

namespace zop {

class WriterError : public std::runtime_error {
public:
  WriterError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode(exitCode) {}
  int exitCode; // the process exit code for this failure
};

} // namespace zop
