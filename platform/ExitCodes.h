// The exit codes: what a run of the module or of zop ends with. One
// definition for the reader, the module and the writer.
#pragma once

#include "platform/Types.h"

enum ExitCode : uint32_t {
  kExitSuccess = 0,
  kExitWarning = 1,
  kExitFatal = 2,
  kExitDamagedData = 3,
  kExitWriteFailed = 5,
  kExitOpenFailed = 6,
  kExitOutOfMemory = 8,
  kExitCreateFailed = 9,
  kExitNothingExtracted = 10,
  kExitUserBreak = 255,
};
