// StartDialog: the controller of the start window "STARTDLG", inside which
// the whole interactive run happens — the script's stages, the text or the
// message log, the destination, its access check, the extraction in the OK
// handler with its progress, and the outcome. It also offers the
// extraction and the error reports their outputs (file line, progress bar,
// message log) and the fatal path's ending.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "platform/Types.h"

// Runs "STARTDLG" modally without an owner; its result is not used.
void runStartDialog(HINSTANCE instance);

// ---- Outputs of the extraction --------------------------------------------
// The current-file line; dispatches one pending message; false once the
// user has cancelled.
bool showFileLine(const WChar* name, bool skipping);
// The progress bar: processed against total bytes.
void showProgress(uint64_t processed, uint64_t total);
// Appends a line to the message log (highlighted: bold, dark red).
void appendLogLine(bool highlight, const WChar* text);
// Takes one pending window message, if any, and dispatches it.
void pumpOneMessage();
// The fatal path: the window shows its log until the user closes it, and
// the temporary folder goes away.
void finishAfterFatalError();
