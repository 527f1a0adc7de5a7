// The start window's controller.
#include "driver/win/StartDialog.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlwapi.h>

#include "archive/Comment.h"
#include "crypt/Crc32.h"
#include "driver/StartExtraction.h"
#include "driver/win/Elevation.h"
#include "driver/win/ScriptHost.h"
#include "driver/win/Setup.h"
#include "driver/win/Shortcuts.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "state/SfxState.h"
#include "ui/win/Choosers.h"
#include "ui/win/DialogHook.h"
#include "ui/win/DisplayScale.h"
#include "ui/win/LicenseDialog.h"
#include "ui/win/TextPanel.h"

namespace {

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

enum : int {
  kFileLine = 101,    // destination label; the current file during extraction
  kDestination = 102, // destination folder
  kBrowse = 103,
  kText = 104,        // text panel placeholder; the message log
  kSeparator = 105,   // shown during extraction
  kProgress = 106,
  kProgressLabel = 107,
  kBitmap = 108,
};

HINSTANCE dialogInstance; // the module instance the dialog was created from
bool dialogEnded;         // EndDialog was called for the start dialog

// The script's License stage, run by the license dialog as it opens.
void runLicenseStage(HWND dialog) { runScriptStage(dialog, sfx.scriptText, kStageLicense); }

// Ends the start dialog (the window goes away once its handler returns).
void endDialog(HWND dialog, INT_PTR result) {
  dialogEnded = true;
  EndDialog(dialog, result);
}

// Null once the dialog is being closed by the user, so the output functions below test it before
// touching a control.
HWND progressWindow() { return static_cast<HWND>(sfx.progressWindow); }
TextPanel* startPanel() { return static_cast<TextPanel*>(sfx.startPanel); }

void showControl(HWND dialog, int id, bool show) { ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE); }

// A message box owned by the dialog: caption string 126, warning icon, OK.
void warningBox(HWND dialog, const WChar* text) {
  WChar caption[512];
  copyBounded(caption, loadString(126), 512);
  MessageBoxW(dialog, W(text), W(caption), MB_ICONWARNING | MB_OK);
}

// ===========================================================================
// Texts
// ===========================================================================

// The built-in introduction: strings 150 (installer) or 151, then 152 to
// 156, each after one space.
void buildDefaultText(WChar* text, size_t size) {
  static const uint32_t kParts[] = {152, 153, 154, 155, 156};
  text[0] = 0;
  appendBounded(text, u" ", size);
  appendBounded(text, loadString(sfx.installerLook ? 150 : 151), size);
  for (uint32_t id : kParts) {
    appendBounded(text, u" ", size);
    appendBounded(text, loadString(id), size);
  }
}

// The start line: string 166 in temporary mode, else string 165 with the
// destination, quoted when it holds a space and is not quoted already.
void showStartLine(const WChar* destination) {
  WChar line[1152];
  if (sfx.tempMode) {
    copyBounded(line, loadString(166), 1152);
  } else {
    size_t n = strLength(destination);
    // C:\My App is shown as "C:\My App", while C:\App stays as it is. A quote at either end counts
    // as already quoted.
    bool quote = strFind(destination, (WChar)' ') != nullptr && destination[0] != '"' &&
                 (n == 0 || destination[n - 1] != '"');
    WChar shown[kNameSize + 2];
    if (quote)
      formatText(shown, kNameSize + 2, u"\"%s\"", destination);
    else
      copyBounded(shown, destination, kNameSize + 2);
    formatText(line, 1152, loadString(165), shown);
  }
  appendLogLine(false, line);
}

// ===========================================================================
// Destination check
// ===========================================================================

bool countsAsDenied(uint32_t error, bool pathNotFoundToo) {
  // Path not found counts only while folders are being created, where it can follow from a parent
  // that could not be made.
  return error == kErrAccessDenied || (pathNotFoundToo && error == kErrPathNotFound);
}

// Creates the missing folders of the destination; true when a failure
// counted as denied.
bool createDestination(const WChar* destination) {
  bool denied = false;
  WChar part[kNameSize];
  size_t length = strLength(destination);
  // Walks the path from left to right and treats its end as one more separator. C:\A\B gives "C:"
  // (skipped for its colon), "C:\A" and "C:\A\B". Starting at 1 skips a leading separator and
  // keeps part[i - 1] valid. A failure does not stop the walk; the caller finds out by trying to
  // enter the folder.
  for (size_t i = 1; i <= length && i < kNameSize; i++) {
    if (i < length && !isSeparator(destination[i])) continue;
    memCopy(part, destination, i * sizeof(WChar));
    part[i] = 0;
    if (part[i - 1] == ':' || sys::getAttributes(part) != kAttrInvalid) continue;
    if (!sys::createDirectory(part) && countsAsDenied(sys::lastError(), true)) denied = true;
  }
  return denied;
}

// The access check of the destination; *denied tells whether a failure
// counted as access denied. The destination becomes the current directory.
// In temporary mode, a destination that this check brings into existence is
// remembered as the run's temporary folder: only that folder is removed at
// the end.
bool destinationAccessible(const WChar* destination, bool* denied) {
  // Has to be read before the folders are created, because afterwards a folder that was already
  // there could not be told from a new one, and removeTempFolder would delete it.
  bool existed = sys::getAttributes(destination) != kAttrInvalid;
  *denied = createDestination(destination);
  // Stored as a full path before the current directory changes below; a relative destination
  // resolved later would point somewhere else.
  if (sfx.tempMode && !existed && sfx.tempFolder[0] == 0 && sys::getAttributes(destination) != kAttrInvalid)
    toFullPath(destination, sfx.tempFolder);
  bool current = sys::setCurrentDirectory(destination);
  if (!current && countsAsDenied(sys::lastError(), false)) *denied = true;
  // An elevated copy reports no denial, so onStart shows the error instead of starting yet another
  // copy. It also skips the write probe.
  if (sfx.elevated) {
    *denied = false;
    return current;
  }
  if (!current) return false;
  WChar probe[64];
  // Being able to enter a folder does not prove that files can be written there, so a file is
  // created and deleted. The name is relative and lands in the destination because that is now the
  // current directory.
  formatText(probe, 64, u"__tmp_zop_sfx_access_check_%u", (unsigned)GetTickCount());
  sys::FileHandle file = sys::createFile(probe, sys::kAccessRead | sys::kAccessWrite, sys::kShareRead,
                                         sys::kCreateAlways, 0);
  if (file == sys::kInvalidFile) {
    if (countsAsDenied(sys::lastError(), false)) *denied = true;
    return false;
  }
  sys::closeFile(file);
  sys::deleteFile(probe);
  return true;
}

// ===========================================================================
// Handlers
// ===========================================================================

void onInitDialog(HWND dialog) {
  // Published first, because the script stages and log lines below already write to the window
  // through these two fields.
  sfx.progressWindow = dialog;
  sfx.ownerWindow = dialog;
  if (sfx.appIcon != nullptr) SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(sfx.appIcon));
  if (sfx.appBitmap != nullptr)
    SendDlgItemMessageW(dialog, kBitmap, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(sfx.appBitmap));
  rescaleDialogBitmaps(dialog);
  SendDlgItemMessageW(dialog, kText, EM_EXLIMITTEXT, 0, 4194304);

  WChar destination[kNameSize];
  if (sfx.destPath[0] != 0)
    copyBounded(destination, sfx.destPath, kNameSize);
  else
    sys::currentDirectory(destination, kNameSize);
  SetDlgItemTextW(dialog, kDestination, W(destination));
  // Auto-completion has to be attached to the edit field inside the combo box, not to the combo
  // box itself.
  HWND edit = FindWindowExW(GetDlgItem(dialog, kDestination), nullptr, L"Edit", nullptr);
  if (edit != nullptr) SHAutoComplete(edit, SHACF_FILESYSTEM);
  // Cleared before the archive is read. If reading it or the Prescan stage logs a line,
  // appendLogLine sets the flag again, and the introduction below is not shown over that message.
  sfx.logActive = false;

  errorState.reset();
  crcBuildTables();
  WChar* script = nullptr;
  size_t length = getArchiveComment(sfx.modulePath, &script);
  // The text stays allocated for the later stages; sfxMain frees it when the length is above zero.
  sfx.scriptText = script;
  sfx.scriptLength = (uint32_t)length;
  // Runs before the introduction is built, since that depends on sfx.installerLook and
  // sfx.silentMode.
  if (sfx.scriptLength > 0) runScriptStage(dialog, sfx.scriptText, kStagePrescan);

  if (!sfx.logActive) {
    WChar text[4096];
    buildDefaultText(text, 4096);
    if (sfx.silentMode == 0) startPanel()->showText(dialogInstance, GetDlgItem(dialog, kText), text);
  }
  if (!sfx.installerLook) {
    SetDlgItemTextW(dialog, kProgressLabel, W(loadString(171)));
    SetDlgItemTextW(dialog, IDOK, W(loadString(170)));
  }
  if (sfx.scriptLength > 0) {
    runScriptStage(dialog, sfx.scriptText, kStageInit);
    // The script's own text replaces the introduction. The pointer is cleared with the free so
    // that the block is not used again.
    if (sfx.htmlText != nullptr && sfx.silentMode == 0) {
      startPanel()->showText(dialogInstance, GetDlgItem(dialog, kText), sfx.htmlText);
      memFree(sfx.htmlText);
      sfx.htmlText = nullptr;
    }
    if (sfx.silentMode != 1) {
      SetForegroundWindow(dialog);
      // An elevated copy does not ask again, since the first instance passed this point before it
      // could start the copy. A result of 0 counts as a cancel, which sfxMain turns into the
      // user-break exit code if no other code was recorded.
      if (!sfx.elevated && runLicenseDialog(runLicenseStage) == 0) {
        sfx.cancelled = true;
        endDialog(dialog, 1);
        return;
      }
    }
    runScriptStage(dialog, sfx.scriptText, kStageAfterLicense);
  }
  if (sfx.silentMode == 2) EnableWindow(GetDlgItem(dialog, kDestination), FALSE);
  if (sfx.tempMode) {
    EnableWindow(GetDlgItem(dialog, kBrowse), FALSE);
    EnableWindow(GetDlgItem(dialog, kDestination), FALSE);
  }
  if (sfx.silentMode != 0 && !sfx.cancelled) {
    // Mode 1 sends the command, so the whole of onStart runs inside WM_INITDIALOG before the
    // window is shown. Other silent modes post it, so it runs from the dialog's message loop once
    // the window is visible.
    if (sfx.silentMode == 1)
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    else
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  }
  // Already true here if a fatal error during the steps above went through finishAfterFatalError;
  // the button then only closes.
  if (sfx.finished) SetDlgItemTextW(dialog, IDOK, W(loadString(125)));
  // The template is not visible by itself, so that a dialog that ended in
  // its initialisation (silent mode 1) never shows; every other one shows
  // now, before a posted start runs.
  if (!dialogEnded && !sfx.cancelled) ShowWindow(dialog, SW_SHOWNORMAL);
}

// The OK button has two roles: it closes the window once the run is over or failed, and otherwise
// starts the extraction. The closing cases come first so that a finished run cannot start again.
void onStart(HWND dialog) {
  WChar destination[kNameSize];
  destination[0] = 0;
  GetDlgItemTextW(dialog, kDestination, W(destination), kNameSize);
  if (sfx.closeOnly) {
    // finishAfterFatalError loops until this field is null, so clearing it is what lets that wait
    // end.
    sfx.progressWindow = nullptr;
    if (sfx.finished) sfx.cancelled = true;
    endDialog(dialog, 1);
    return;
  }
  if (sfx.finished) {
    sfx.cancelled = true;
    endDialog(dialog, 1);
    return;
  }
  // Messages logged before the start stay visible; only an introduction without any is cleared.
  if (messageCount == 0) SetDlgItemTextW(dialog, kText, L"");
  SetFocus(GetDlgItem(dialog, kText));
  showStartLine(destination);
  // The first instance saves before its access check, so the destination is already stored when an
  // elevated copy gets here.
  if (!sfx.elevated) saveDestination(destination);

  bool denied = false;
  if (!destinationAccessible(destination, &denied)) {
    // Only a denial is worth a second try with more rights. If the copy starts, this dialog ends
    // with nothing extracted here, and sfxMain waits for the copy held in sfx.elevatedChild.
    if (denied && relaunchElevated(dialog, destination)) {
      endDialog(dialog, 0);
      return;
    }
    WChar text[kNameSize + 600];
    formatText(text, kNameSize + 600, u"\"%s\"\n%s", destination, loadString(130));
    warningBox(dialog, text);
    errorState.recordExit(kExitWarning);
    messageCount++;
    endDialog(dialog, 0);
    return;
  }

  // showFileLine and showProgress dispatch window messages during the extraction, so onCancel can
  // run in the middle of it and looks at this flag. The OK button is disabled below for the same
  // reason: a click would enter onStart a second time.
  sfx.extracting = true;
  showControl(dialog, kBrowse, false);
  showControl(dialog, kDestination, false);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  showControl(dialog, kSeparator, true);
  HWND fileLine = GetDlgItem(dialog, kFileLine);
  SetWindowTextW(fileLine, L"");
  // Without this style the label treats & as a shortcut mark, and R&D.txt would appear as RD.txt
  // with the D underlined.
  SetWindowLongPtrW(fileLine, GWL_STYLE, GetWindowLongPtrW(fileLine, GWL_STYLE) | SS_NOPREFIX);

  runScriptStage(dialog, sfx.scriptText, kStageBeforeExtract);
  runScriptStage(dialog, sfx.scriptText, kStageDeleteFiles);
  startExtraction(sfx.modulePath);
  runScriptStage(dialog, sfx.scriptText, kStageAfterExtract);
  // Setup programs start only after a run without cancel or messages, and not when an elevated
  // copy has taken over the work. The null window keeps the script from changing the dialog.
  if (!sfx.cancelled && messageCount == 0 && sfx.elevatedChild == nullptr)
    runScriptStage(nullptr, sfx.scriptText, kStageRunSetup);
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  sfx.extracting = false;

  if (messageCount > 0 && !sfx.cancelled) {
    // The window stays open so that the log can be read, and the next OK takes the closing path at
    // the top.
    sfx.closeOnly = true;
    SetDlgItemTextW(dialog, IDOK, W(loadString(125)));
    // The recorded exit code picks the text: 131 when a file could not be created, 132 for damaged
    // data, 127 for anything else.
    uint32_t id = errorState.exitCode == kExitCreateFailed   ? 131
                  : errorState.exitCode == kExitDamagedData ? 132
                                                             : 127;
    WChar text[512];
    copyBounded(text, loadString(id), 512);
    warningBox(dialog, text);
    return;
  }
  endDialog(dialog, 1);
}

void onCancel(HWND dialog) {
  sfx.progressWindow = nullptr;
  sfx.cancelled = true;
  // When messages were logged during an extraction, the dialog is left to onStart: startExtraction
  // returns, the cancel flag skips the warning box, and onStart ends it. In other cases it ends
  // here.
  if (!(sfx.extracting && messageCount != 0)) endDialog(dialog, 0);
}

void onBrowse(HWND dialog) {
  WChar title[512], folder[kNameSize];
  copyBounded(title, loadString(100), 512);
  if (browseForFolder(dialog, title, folder)) SetDlgItemTextW(dialog, kDestination, W(folder));
}

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, wParam, lParam, u"STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      onInitDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          onStart(dialog);
          return TRUE;
        case IDCANCEL:
          onCancel(dialog);
          return TRUE;
        case kBrowse:
          onBrowse(dialog);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

} // namespace

// ===========================================================================
// The dialog and its outputs
// ===========================================================================

void runStartDialog(HINSTANCE instance) {
  dialogInstance = instance;
  // Modal and without an owner: the call returns after the dialog has ended, so the whole
  // installation happens inside it.
  DialogBoxParamW(instance, L"STARTDLG", nullptr, startDialogProc, 0);
}

// Messages are pumped even without a window. A click on Cancel can be handled in that call, so the
// flag is read after it, and false tells the caller to stop.
bool showFileLine(const WChar* name, bool skipping) {
  HWND dialog = progressWindow();
  if (dialog != nullptr) {
    WChar shown[kNameSize];
    copyBounded(shown, name, kNameSize);
    WChar line[1536];
    formatText(line, 1536, loadString(skipping ? 102 : 101), shown);
    SetDlgItemTextW(dialog, kFileLine, W(line));
  }
  pumpOneMessage();
  return !sfx.cancelled;
}

void showProgress(uint64_t processed, uint64_t total) {
  uint32_t percent;
  // Both odd cases are settled first: an unknown total shows 0, and more processed than expected
  // shows 100.
  if (total == 0) {
    percent = 0;
  } else if (total < processed) {
    percent = 100;
  } else {
    // Large values are scaled down before the multiplication by 100, at the cost of a little
    // precision. For 3000000 of 12000000 this gives 11718 and 46875, and 1171800 / 46875 is cut to
    // 24 instead of 25. The total is at least as large as the processed count here, so scaling
    // cannot make it zero.
    if (processed > 1000000) {
      processed /= 256;
      total /= 256;
    }
    percent = total == 0 ? 0 : (uint32_t)(processed * 100 / total);
  }
  HWND dialog = progressWindow();
  if (dialog != nullptr) SendDlgItemMessageW(dialog, kProgress, PBM_SETPOS, percent, 0);
  pumpOneMessage();
}

void appendLogLine(bool highlight, const WChar* text) {
  HWND dialog = progressWindow();
  if (dialog == nullptr) return;
  HWND log = GetDlgItem(dialog, kText);
  // The first line switches the window from the introduction to the log: the panel's host is
  // removed, and the text control under it is shown and emptied. Later lines skip this.
  if (!sfx.logActive) {
    if (startPanel() != nullptr) startPanel()->destroyHost();
    ShowWindow(log, SW_SHOW);
    SetWindowTextW(log, L"");
    sfx.logActive = true;
  }
  // A position far beyond the text limit of 4194304 is clamped to the end, so the insertion below
  // appends and replaces nothing the user has selected.
  SendMessageW(log, EM_SETSEL, 100000000, 100000000);
  CHARFORMATW format = {};
  format.cbSize = sizeof format;
  // With an empty selection the format applies to the text inserted next, so it has to be set
  // before the line is written.
  if (highlight) {
    SendMessageW(log, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    format.dwMask |= CFM_BOLD | CFM_COLOR;
    // The automatic colour must be switched off, or the control ignores crTextColor.
    format.dwEffects = (format.dwEffects | CFE_BOLD) & ~CFE_AUTOCOLOR;
    format.crTextColor = RGB(160, 0, 0);
    SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageW(log, EM_SETSEL, 100000000, 100000000);
  if (highlight) {
    // Back to normal before the line break, so that the next line does not inherit the highlight.
    // Naming bold in the mask but not in the effects turns it off.
    format.dwMask = CFM_BOLD | CFM_COLOR;
    format.dwEffects = CFE_AUTOCOLOR;
    SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r\n"));
}

// Handles at most one message and does not wait, so a long task can call it often. The dialog's
// handlers can run inside the call, which means that sfx.cancelled and sfx.progressWindow may have
// changed when it returns.
void pumpOneMessage() {
  MSG msg;
  if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void finishAfterFatalError() {
  // Set before any message is handled below, so that OK takes the closing path in onStart and does
  // not start an extraction.
  sfx.closeOnly = true;
  HWND dialog = progressWindow();
  if (dialog != nullptr) SetDlgItemTextW(dialog, IDCANCEL, W(loadString(125)));
  // With this still true, onCancel would leave the dialog open whenever messages exist, waiting
  // for an extraction that will not return.
  sfx.extracting = false;
  sfx.finished = true;
  if (dialog != nullptr) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    // With nothing in the log to read, the window closes itself through the same path as a click.
    // Sending the command works even while the OK button is disabled.
    if ((sfx.scriptLength == 0 && !sfx.logActive) || messageCount == 0)
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    // Otherwise waits for the user: onStart and onCancel both clear the field. Sleep(0) gives up
    // the rest of the time slice between polls.
    while (sfx.progressWindow != nullptr) {
      Sleep(0);
      pumpOneMessage();
    }
  }
  // removeTempFolder forgets the path once it has deleted the folder, so a further call does
  // nothing.
  if (sfx.tempMode) removeTempFolder();
}
