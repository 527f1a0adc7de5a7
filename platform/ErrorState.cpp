// The error state's record: the exit code and its precedence rule.
#include "platform/ErrorState.h"

ErrorState errorState;

void ErrorState::recordExit(uint32_t code) {
  switch (code) {
    case kExitWarning:
    case kExitUserBreak:
      if (exitCode == kExitSuccess) exitCode = code;
      break;
    case kExitFatal:
      if (exitCode == kExitSuccess || exitCode == kExitWarning) exitCode = code;
      break;
    default:
      exitCode = code;
      break;
  }
  errorCount++;
}
