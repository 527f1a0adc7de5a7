// The module's side of the host seam, over the start window: the message
// log, the current-file line and the progress bar of the start dialog, its
// message loop, the Retry/Cancel box of a failed write, the string
// resources, and the fatal path's ending.
#include <windows.h>

#include "driver/win/StartDialog.h"
#include "platform/Host.h"
#include "platform/Strings.h"
#include "state/SfxState.h"

extern HINSTANCE moduleInstance;

namespace host {

void appendLogLine(const WChar* text, bool error) { ::appendLogLine(error, text); }

void showInfoLine(const WChar* text) { ::appendLogLine(false, text); }

bool showFileLine(const WChar* name, bool skipping) { return ::showFileLine(name, skipping); }

void showProgress(uint64_t processed, uint64_t total) { ::showProgress(processed, total); }

bool askRetry(const WChar* text, const WChar* caption) {
  int r = MessageBoxW(static_cast<HWND>(sfx.ownerWindow), reinterpret_cast<const wchar_t*>(text),
                      reinterpret_cast<const wchar_t*>(caption), MB_RETRYCANCEL | MB_ICONWARNING);
  return r == IDRETRY;
}

void pumpOneMessage() { ::pumpOneMessage(); }

bool userCancelled() { return sfx.cancelled; }

void loadString(uint32_t id, WChar* buffer, uint32_t size) {
  buffer[0] = 0;
  if (LoadStringW(moduleInstance, id, reinterpret_cast<wchar_t*>(buffer), (int)size) <= 0) buffer[0] = 0;
}

void finishAfterFatalError() { ::finishAfterFatalError(); }

void exitProcess(uint32_t code) { ExitProcess(code); }

} // namespace host
