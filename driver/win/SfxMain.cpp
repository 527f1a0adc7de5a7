// sfxMain: the module's run from start to end.
//
// The steps run in a fixed order: harden the library search path, initialise
// OLE, refresh the lead-byte table, read the command line, publish "sfxcmd"
// and "sfxname" for the programs started later, load icon and bitmap and the
// user-interface libraries, run the start of the installation, then clean up,
// wait for an elevated copy and a requested pause, and end the process with
// the setup program's code plus 1000 or the code held by the error state.
#include "driver/win/SfxMain.h"

#include <windows.h>
#include <ole2.h>

#include "driver/CommandLine.h"
#include "driver/ExitRule.h"
#include "driver/SfxState.h"
#include "driver/win/StartRun.h"
#include "driver/win/UiLibraries.h"
#include "platform/Memory.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "ui/ErrorState.h"

HINSTANCE moduleInstance;

namespace {

const wchar_t kMappingName[] = L"ostrelsfxmappingfile.tmp";

// Copies the elevation block from the first instance's shared memory; the
// block stays zero when the mapping cannot be opened or mapped.
void readElevationBlock() {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
  if (mapping == nullptr) return;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kElevationBlockSize);
  if (view != nullptr) {
    memCopy(sfx.elevationBlock, view, kElevationBlockSize);
    WChar commandLine[8192];
    readWideLe(sfx.elevationBlock, commandLine, 8192);
    commandLine[8191] = 0;
    sys::setEnvironment(u"sfxcmd", commandLine);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
}

// Waits for a process, polling every 10 ms and removing (not dispatching)
// one pending window message between polls.
void waitForProcess(HANDLE process) {
  MSG msg;
  while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT)
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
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
      readElevationBlock();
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

  runStart();                                    // 9-11: the start of the installation

  libraries.close();                             // 13

  sys::releaseProtection();
  sfx.dialogPassword.destroyPassword();          // 15
  if (sfx.scriptLength > 0) memFree(sfx.scriptText); // 16
  if (sfx.appIcon != nullptr) DestroyIcon(static_cast<HICON>(sfx.appIcon)); // 17
  if (sfx.appBitmap != nullptr) DeleteObject(static_cast<HBITMAP>(sfx.appBitmap));

  if (errorState.exitCode == kExitSuccess && sfx.cancelled) // 18
    errorState.recordExit(kExitUserBreak);
  sfx.cancelled = true;                          // 19
  if (sfx.elevatedChild != nullptr) waitForProcess(static_cast<HANDLE>(sfx.elevatedChild)); // 20
  if (sfx.exitDelayMs != 0) Sleep(sfx.exitDelayMs); // 21
  OleUninitialize();                             // 22
  ExitProcess(finalExitCode(sfx, errorState.exitCode)); // 23
}
