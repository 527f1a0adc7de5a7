// The error state: the exit code the process will end with, its precedence
// rule, the fatal path, and the family of report operations that the archive,
// extraction and file layers call.
//
// The error state is the ground every layer stands on, the platform's files
// and strings included, so it lives here and includes nothing above the
// platform. The record and its rule are defined beside it (ErrorState.cpp);
// the fatal path and the report operations show messages and are defined by
// the interface (ui/ErrorMessages.cpp), which is linked into every program:
// a layer reports upward through these declarations, never by including ui/.
#pragma once

#include "platform/ExitCodes.h"
#include "platform/Types.h"

class ErrorState {
public:
  // Records `code`: 1 and 255 only over 0; 2 only over 0 and 1; every other
  // code replaces. errorCount grows in every case.
  void recordExit(uint32_t code);
  // Records the code, closes every open file (deleting unfinished output
  // files), lets the host finish its window, and ends the process with `code`
  // (ui/ErrorMessages.cpp, with the report operations that end in it).
  [[noreturn]] void fatalExit(uint32_t code);
  void reset() { exitCode = 0, errorCount = 0; }

  uint32_t exitCode;   // the code the process will end with
  uint32_t errorCount; // number of codes recorded
};

// The process-wide instance (zero-filled storage is its initial state).
extern ErrorState errorState;

// ---------------------------------------------------------------------------
// Report operations (ui/ErrorMessages.cpp)
// ---------------------------------------------------------------------------
[[noreturn]] void failOutOfMemory();             // 107, exit 8
[[noreturn]] void failClose(const WChar* name);  // 118, exit 2
bool askWriteRetry(const WChar* name);           // 116 in a Retry/Cancel box
[[noreturn]] void failSeek(const WChar* name);   // nothing shown, exit 2
void reportPlainText(const char* text);          // the text itself
void reportOpenError(const WChar* name);         // 109
void reportCreateError(const WChar* name);       // 110, then checkPathLength
[[noreturn]] void failRead(const WChar* name);   // 117, exit 2
[[noreturn]] void failWrite(const WChar* name);  // 116, exit 5
[[noreturn]] void failUserBreak();               // exit 255 (after a cancel)
void checkPathLength(const WChar* name);         // 175 for a too long path

// ---------------------------------------------------------------------------
// Message output (ui/ErrorMessages.cpp)
// ---------------------------------------------------------------------------
// Formats and logs an error line unless the user has cancelled; keeps the
// system's last-error value.
void reportMessage(const WChar* format, ...);
// Reports string `id` formatted with the arguments (shorthand for
// reportMessage(loadString(id), ...)).
void reportId(uint32_t id, ...);
// Appends a highlighted line; with a null format only counts a message.
void logErrorLine(const WChar* format, ...);
// Loads string `id` through the message table into one of eight rotating
// buffers of kLoadedStringUnits units (valid until eight further loads);
// empty when missing.
const WChar* loadString(uint32_t id);
enum : uint32_t { kLoadedStringUnits = 512 };

// Number of error messages reported to the user.
extern uint32_t messageCount;
