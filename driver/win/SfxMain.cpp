// sfxMain: the module's run from start to end.
//
// The steps run in a fixed order: harden the library search path, initialise
// OLE, refresh the lead-byte table, read the command line, publish "sfxcmd"
// and "sfxname" for the programs started later, load icon and bitmap and the
// user-interface libraries, create the two text panels and run the start
// dialog (everything the user sees happens inside it), then clean up, remove
// the temporary folder, wait for an elevated copy and a requested pause, and
// end the process with the setup program's code plus 1000, the elevated
// copy's code, or the code held by the error state.
#include "driver/win/SfxMain.h"

#include <windows.h>
#include <ole2.h>

#include "crypt/ArchiveCipher.h"
#include "driver/CommandLine.h"
#include "driver/win/Elevation.h"
#include "driver/win/Setup.h"
#include "driver/win/StartDialog.h"
#include "driver/win/UiLibraries.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "state/ExitRule.h"
#include "state/SfxState.h"
#include "ui/MessageTable.h"
#include "ui/win/DialogHook.h"
#include "ui/win/TextPanel.h"

HINSTANCE moduleInstance;

namespace {

// The text panels of the start window and the license dialog (zero-filled
// storage: an empty panel).
TextPanel startPanel;
TextPanel licensePanel;

// The display scale: the screen's horizontal pixels per logical inch as a
// percentage of 96.
uint32_t screenZoomPercent() {
  HDC screen = GetDC(nullptr);
  uint32_t percent = screen != nullptr ? (uint32_t)GetDeviceCaps(screen, LOGPIXELSX) * 100 / 96 : 100;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return percent;
}

// Waits for the elevated copy and takes over its exit code. A code that
// cannot be read leaves the outcome unknown, which is never a success.
void waitForElevatedCopy(HANDLE child) {
  waitForProcess(child);
  DWORD code = 0;
  if (GetExitCodeProcess(child, &code) && code != STILL_ACTIVE)
    noteElevatedExitCode(sfx, code);
  else
    noteElevatedExitCode(sfx, kExitFatal);
}

} // namespace

void sfxMain() {
  sys::hardenLibrarySearch();                    // 1
  OleInitialize(nullptr);                        // 2
  codePageInfo.fill();                           // 3
  memFill(sfx.elevationBlock, 0, kElevationBlockSize); // 4

  const WChar* commandLine = reinterpret_cast<const WChar*>(GetCommandLineW()); // 5
  if (commandLine != nullptr) {
    parseCommandLine(commandLine, sfx);
    if (sfx.elevated)
      loadElevationBlock(commandLine);
    else
      sys::setEnvironment(u"sfxcmd", commandLine);
  }

  sys::modulePath(sfx.modulePath, kNameSize);    // 6
  sys::setEnvironment(u"sfxname", sfx.modulePath);

  moduleInstance = GetModuleHandleW(nullptr);    // 7
  sfx.appIcon = LoadIconW(moduleInstance, MAKEINTRESOURCEW(100));
  sfx.appBitmap = LoadBitmapW(moduleInstance, MAKEINTRESOURCEW(101));

  UiLibraries libraries;                         // 8
  libraries.open();

  loadMessageTable(sfx.modulePath);              // 9
  detectReadingDirection();
  startPanel.zoomPercent = licensePanel.zoomPercent = screenZoomPercent(); // 10
  sfx.startPanel = &startPanel;
  sfx.licensePanel = &licensePanel;

  runStartDialog(moduleInstance);                // 11

  sfx.licensePanel = nullptr;                    // 12
  sfx.startPanel = nullptr;
  licensePanel.closeBrowser();
  startPanel.closeBrowser();

  libraries.close();                             // 13
  if (sfx.tempMode) removeTempFolder();          // 14

  wipeKeyCache();
  sys::releaseProtection();
  sfx.dialogPassword.destroyPassword();          // 15
  if (sfx.scriptLength > 0) memFree(sfx.scriptText); // 16
  if (sfx.appIcon != nullptr) DestroyIcon(static_cast<HICON>(sfx.appIcon)); // 17
  if (sfx.appBitmap != nullptr) DeleteObject(static_cast<HBITMAP>(sfx.appBitmap));

  if (errorState.exitCode == kExitSuccess && sfx.cancelled) // 18
    errorState.recordExit(kExitUserBreak);
  sfx.cancelled = true;                          // 19
  if (sfx.elevatedChild != nullptr) waitForElevatedCopy(static_cast<HANDLE>(sfx.elevatedChild)); // 20
  if (sfx.exitDelayMs != 0) Sleep(sfx.exitDelayMs); // 21
  OleUninitialize();                             // 22
  ExitProcess(finalExitCode(sfx, errorState.exitCode)); // 23
}
