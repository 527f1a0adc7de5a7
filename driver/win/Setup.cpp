// Running setup programs, the temporary folder and the Delete command.
#include "driver/win/Setup.h"

#include <shellapi.h>

#include "platform/FileSystem.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "script/SetupRules.h"
#include "state/ExitRule.h"
#include "state/SfxState.h"

namespace {

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

bool nameExists(const WChar* name) { return sys::getAttributes(name) != kAttrInvalid; }

// Deletes a folder with its whole contents; nothing goes to the recycle bin.
void deleteTree(const WChar* folder) {
  WChar from[kNameSize + 1];
  copyBounded(from, folder, kNameSize);
  from[strLength(from) + 1] = 0; // the list ends with a second zero
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = W(from);
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationW(&operation);
}

bool isWindowsNt4() {
  DWORD version = GetVersion();
  return (version & 0x80000000u) == 0 && (version & 0xFF) == 4;
}

} // namespace

// ===========================================================================
// Programs
// ===========================================================================

void runProgram(const WChar* command, bool presetup) {
  WChar name[kNameSize], parameters[kNameSize];
  ProgramSplit split = splitProgramCommand(command, name, parameters);
  if (split == kNoProgram) return;
  if (split == kNameOnly && !presetup) copyBounded(parameters, sfx.setupParams, kNameSize);
  const wchar_t* verb = isInfFile(name) ? L"Install" : nullptr;
  if (nameExists(name)) toFullPath(name, name);
  if (presetup && !nameExists(name)) {
    WChar withExe[kNameSize];
    formatText(withExe, kNameSize, u"%s.exe", name);
    if (!nameExists(withExe)) return;
  }

  SHELLEXECUTEINFOW request = {};
  request.cbSize = sizeof request;
  request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_NOASYNC;
  request.lpVerb = verb;
  request.lpFile = W(name);
  request.lpParameters = parameters[0] != 0 ? W(parameters) : nullptr;
  request.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&request)) return;

  HWND window = static_cast<HWND>(sfx.progressWindow);
  bool hidden = false;
  if (sfx.tempMode || presetup || sfx.setupCodeEnabled) {
    if (window != nullptr && IsWindowVisible(window)) {
      ShowWindow(window, SW_HIDE);
      hidden = true;
    }
    if (request.hProcess != nullptr) {
      WaitForInputIdle(request.hProcess, 2000);
      waitForProcess(request.hProcess);
      DWORD code = 0;
      if (sfx.setupCodeEnabled && GetExitCodeProcess(request.hProcess, &code)) noteSetupExitCode(sfx, code);
    }
  }
  if (request.hProcess != nullptr) CloseHandle(request.hProcess);
  uint32_t delay = programExitDelay(name, sfx.tempMode, presetup);
  if (delay != 0) sfx.exitDelayMs = delay;
  if (hidden && presetup) ShowWindow(window, SW_SHOWNORMAL);
}

void waitForProcess(HANDLE process) {
  MSG msg;
  while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT) PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
}

// ===========================================================================
// Temporary folder
// ===========================================================================

void chooseTempFolder(WChar* folder) {
  WChar temp[kNameSize];
  DWORD n = GetTempPathW(kNameSize, W(temp));
  if (n == 0 || n >= kNameSize) temp[0] = 0;
  chooseTempFolderName(temp, folder);
}

// Only the folder that this run created is removed, by the path remembered
// when it was made: the current directory at the end may be anything (the
// folder the installer was started in, when the run ended before its
// destination check), and a folder merely named like a temporary folder may
// belong to another installer that is still running.
void removeTempFolder() {
  if (sfx.keepTempFolder || sfx.tempFolder[0] == 0 || !isTempFolderPath(sfx.tempFolder)) return;
  WChar parent[kNameSize];
  copyBounded(parent, sfx.tempFolder, kNameSize);
  cutNamePart(parent);
  sys::setCurrentDirectory(parent); // no process can remove its current directory
  deleteTree(sfx.tempFolder);
  sfx.tempFolder[0] = 0;
}

// ===========================================================================
// Delete
// ===========================================================================

void deleteMatchingFiles(const WChar* mask) {
  WChar current[kNameSize], full[kNameSize];
  sys::currentDirectory(current, kNameSize);
  copyBounded(full, current, kNameSize);
  appendBackslash(full);
  appendBounded(full, mask, kNameSize);

  DirScanner scanner;
  scanner.setMask(full);
  FoundEntry entry;
  while (scanner.next(&entry)) {
    const WChar* name = entry.name16;
    SetFileAttributesW(W(name), 0);
    if (entry.isDirectory && !isWindowsNt4()) {
      if (deleteStopsAtFolder(current, mask)) return;
      deleteTree(name);
    }
    if (!nameExists(name) || DeleteFileW(W(name))) continue;
    WChar moved[kNameSize];
    for (int32_t n = 0;; n++) {
      formatText(moved, kNameSize, u"%s.%d.tmp", name, n);
      if (!nameExists(moved)) break;
    }
    if (MoveFileW(W(name), W(moved))) MoveFileExW(W(moved), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
}
