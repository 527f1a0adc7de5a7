// The program side of the platform seam: what the core needs from whoever
// hosts it. The module implements these over its windows (message log,
// message boxes, the start dialog's message loop, the string resources); zop
// implements them over the terminal; the unit tests over in-memory records.
// Exactly one implementation is linked into each program.
#pragma once

#include "platform/Types.h"

namespace host {

// Appends one line to the message log; `error` lines are highlighted.
void appendLogLine(const WChar* text, bool error);
// A plain (informational) line of the log: the start line, volume lines.
void showInfoLine(const WChar* text);
// The current-file line ("extracting"/"skipping" and the name); dispatches one
// pending message; false when the user has cancelled.
bool showFileLine(const WChar* name, bool skipping);
// The progress bar: processed against total bytes.
void showProgress(uint64_t processed, uint64_t total);
// Asks whether a failed write should be retried (Retry/Cancel).
bool askRetry(const WChar* text, const WChar* caption);
// ---- prompts (the decision logic around them: platform/Prompts.h) --------
// The replace question for an existing file: 'Y' yes, 'A' all, 'N' no,
// 'L' never, 'R' rename, 'C' cancel (or the question closed).
char replaceDialog(const WChar* path, uint64_t newSize, uint32_t newDosTime);
// A new name for `path` (a 1024-unit buffer, edited in place); false: cancelled.
bool renameDialog(WChar* path);
// The password question for `fileName` (kind 1 file, 2 archive headers); on
// OK stores the entered text (possibly empty) in `entered` and returns true.
bool passwordDialog(uint32_t kind, const WChar* fileName, class ProtectedPassword& entered);
// The next-volume question: the user may edit `path` (1024 units); false: cancelled.
bool nextVolumeDialog(WChar* path);

// Dispatches at most one pending window message (keeps a window alive).
void pumpOneMessage();
// True once the user has asked to stop (Cancel, Ctrl+C).
bool userCancelled();
// Loads string `id` of the program's string table into `buffer` (at most
// size - 1 units, terminated); an empty text when the id has none.
void loadString(uint32_t id, WChar* buffer, uint32_t size);
// Called by the fatal path after every file has been closed: the start window
// shows its log until closed, the temporary folder goes away. Returns to the
// caller, which then ends the process.
void finishAfterFatalError();
// Ends the process with `code`. Never returns.
[[noreturn]] void exitProcess(uint32_t code);

} // namespace host
