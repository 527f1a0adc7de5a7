// The module's side of the host seam: the message log, the current-file line,
// progress, the message loop and the string table. The start window does not
// exist yet in this build, so log lines are counted but not shown (they go to
// the debugger's output, where Wine's +debugstr channel shows them), and the
// current file and progress only keep the window alive.
#include <windows.h>

#include "driver/SfxState.h"
#include "platform/Host.h"
#include "platform/Strings.h"

extern HINSTANCE moduleInstance;

namespace host {

void appendLogLine(const WChar* text, bool error) {
  OutputDebugStringW(reinterpret_cast<const wchar_t*>(text));
  OutputDebugStringW(L"\n");
}

void showInfoLine(const WChar* text) { appendLogLine(text, false); }

bool showFileLine(const WChar* name, bool skipping) {
  pumpOneMessage();
  return !sfx.cancelled;
}

void showProgress(uint64_t processed, uint64_t total) { pumpOneMessage(); }

bool askRetry(const WChar* text, const WChar* caption) {
  int r = MessageBoxW(static_cast<HWND>(sfx.ownerWindow), reinterpret_cast<const wchar_t*>(text),
                      reinterpret_cast<const wchar_t*>(caption), MB_RETRYCANCEL | MB_ICONWARNING);
  return r == IDRETRY;
}

void pumpOneMessage() {
  MSG msg;
  if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool userCancelled() { return sfx.cancelled; }

void loadString(uint32_t id, WChar* buffer, uint32_t size) {
  buffer[0] = 0;
  if (LoadStringW(moduleInstance, id, reinterpret_cast<wchar_t*>(buffer), (int)size) <= 0)
    buffer[0] = 0;
}

void finishAfterFatalError() {
  sfx.closeOnly = true;
  sfx.extracting = false;
  sfx.finished = true;
}

void exitProcess(uint32_t code) { ExitProcess(code); }

} // namespace host
