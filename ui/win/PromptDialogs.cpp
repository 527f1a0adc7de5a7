// The prompt dialogs: their procedures and how each is run.
#include "ui/win/PromptDialogs.h"

#include <windows.h>
#include <shellapi.h>

#include "crypt/ProtectedPassword.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "platform/Strings.h"
#include "state/SfxState.h"
#include "ui/win/Choosers.h"
#include "ui/win/DialogHook.h"
#include "ui/win/LocaleFormat.h"

// Runs each prompt as a modal dialog that works on state kept on its runner's stack. run() hands
// the state's address to the dialog, the procedure stores it at WM_INITDIALOG and reads it back
// when a button is pressed. Texts return through that state, the decision through EndDialog's
// result. The two path prompts edit a copy, so the caller's path changes only after OK.
extern HINSTANCE moduleInstance;

namespace {

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

HWND progressOwner() { return static_cast<HWND>(sfx.progressWindow); }

// The state a dialog procedure works on, kept in the dialog's user data.
template <class T>
T* stateOf(HWND dialog) {
  // Null until takeState has run: messages such as WM_SETFONT arrive before WM_INITDIALOG, so the
  // procedures read the state only when handling a button.
  return reinterpret_cast<T*>(GetWindowLongPtrW(dialog, DWLP_USER));
}
template <class T>
T* takeState(HWND dialog, LPARAM lParam) {
  // At WM_INITDIALOG lParam is the last argument of DialogBoxParamW, here the state's address.
  SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  return reinterpret_cast<T*>(lParam);
}

// ===========================================================================
// "REPLACEFILEDLG"
// ===========================================================================

enum : int {
  kReplacePath = 101, kOldIcon = 102, kNewIcon = 103, kOldSize = 104, kNewSize = 105,
  kOldTime = 106, kNewTime = 107, kYes = 108, kNo = 109, kRename = 110, kAll = 111,
  kNever = 112, kCancelReplace = 113,
};

// Lives in runReplaceDialog for as long as the dialog runs. The answer is not kept here; it is the
// dialog's result.
struct ReplaceState {
  const WChar* path;
  uint64_t newSize;
  uint32_t newDosTime;
  HICON icon; // the shell's icon of the existing file, destroyed when the dialog ends
};

void setLine(HWND dialog, int id, const WChar* text) { SetDlgItemTextW(dialog, id, W(text)); }

void initReplace(HWND dialog, ReplaceState* s) {
  SetFocus(GetDlgItem(dialog, kYes));
  WChar path[kNameSize];
  copyBounded(path, s->path, kNameSize);
  setLine(dialog, kReplacePath, path);

  SHFILEINFOW info;
  memFill(&info, 0, sizeof info);
  // SHGFI_ICON hands over an icon the program must destroy; on failure the icon stays null and
  // both icon controls are left as they are.
  if (SHGetFileInfoW(W(path), 0, &info, sizeof info, SHGFI_ICON) != 0) s->icon = info.hIcon;
  if (s->icon != nullptr) SendDlgItemMessageW(dialog, kOldIcon, STM_SETICON, (WPARAM)s->icon, 0);

  WIN32_FIND_DATAW found;
  // One search call gives attributes, time and size without opening the file.
  HANDLE search = FindFirstFileW(W(path), &found);
  if (search == INVALID_HANDLE_VALUE) return; // gone: only path and icon
  FindClose(search);
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  WChar line[256];
  SYSTEMTIME time;
  // A line is set only when its time converts; otherwise the control keeps the text it has.
  if (fileTimeToLocalSystemTime(found.ftLastWriteTime, &time)) {
    formatTimeLine(time, line, 256);
    setLine(dialog, kOldTime, line);
  }
  if (!folder) {
    // The cast comes first, as a 32-bit value cannot be shifted by 32. A high part of 1 and a low
    // part of 0 make 4294967296 bytes.
    formatSizeLine((uint64_t)found.nFileSizeHigh << 32 | found.nFileSizeLow, line, 256);
    setLine(dialog, kOldSize, line);
  }
  // The new file gets the same icon; both controls share one handle, which is destroyed once.
  if (s->icon != nullptr) SendDlgItemMessageW(dialog, kNewIcon, STM_SETICON, (WPARAM)s->icon, 0);
  if (dosTimeToSystemTime(s->newDosTime, &time)) {
    formatTimeLine(time, line, 256);
    setLine(dialog, kNewTime, line);
  }
  // Over an existing folder a new size of 0 is left out; over a file it is shown, as a file may be
  // empty.
  if (!folder || s->newSize != 0) {
    formatSizeLine(s->newSize, line, 256);
    setLine(dialog, kNewSize, line);
  }
}

INT_PTR CALLBACK replaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, wParam, lParam, u"REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    initReplace(dialog, takeState<ReplaceState>(dialog, lParam));
    return FALSE; // the focus was set on Yes
  }
  if (message != WM_COMMAND) return FALSE;
  char answer;
  switch (LOWORD(wParam)) {
    case kYes: answer = 'Y'; break;
    case kNo: answer = 'N'; break;
    case kRename: answer = 'R'; break;
    case kAll: answer = 'A'; break;
    case kNever: answer = 'L'; break;
    case kCancelReplace:
    // Esc and the close box also arrive as IDCANCEL.
    case IDCANCEL: answer = 'C'; break;
    default: return FALSE;
  }
  ReplaceState* s = stateOf<ReplaceState>(dialog);
  if (s->icon != nullptr) {
    // Both controls let go of the icon before it is destroyed, and the null keeps runReplaceDialog
    // from destroying it again.
    SendDlgItemMessageW(dialog, kOldIcon, STM_SETICON, 0, 0);
    SendDlgItemMessageW(dialog, kNewIcon, STM_SETICON, 0, 0);
    DestroyIcon(s->icon);
    s->icon = nullptr;
  }
  // The letter's code is the result, for example 89 for 'Y'; being positive, it cannot be confused
  // with the 0 or -1 of a failed dialog.
  EndDialog(dialog, answer);
  return TRUE;
}

// ===========================================================================
// "RENAMEDLG"
// ===========================================================================

INT_PTR CALLBACK renameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, wParam, lParam, u"RENAMEDLG");
  if (message == WM_INITDIALOG) {
    WChar* path = takeState<WChar>(dialog, lParam);
    SetDlgItemTextW(dialog, 101, W(path));
    SetDlgItemTextW(dialog, 102, W(path));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    // The state is the runner's buffer itself, so it must hold kNameSize units. It is written only
    // on OK.
    GetDlgItemTextW(dialog, 102, W(stateOf<WChar>(dialog)), kNameSize);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// ===========================================================================
// "GETPASSWORD1"
// ===========================================================================

struct PasswordState {
  const WChar* fileName;
  ProtectedPassword* entered;
};

INT_PTR CALLBACK passwordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, wParam, lParam, u"GETPASSWORD1");
  if (message == WM_INITDIALOG) {
    PasswordState* s = takeState<PasswordState>(dialog, lParam);
    WChar name[kNameSize];
    copyBounded(name, s->fileName, kNameSize);
    SetDlgItemTextW(dialog, 102, W(name));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    WChar text[ProtectedPassword::kUnits];
    // If the control cannot be read, the password is an empty text rather than stray memory.
    text[0] = 0;
    GetDlgItemTextW(dialog, 101, W(text), ProtectedPassword::kUnits);
    stateOf<PasswordState>(dialog)->entered->setPassword(text);
    // Wiped once setPassword has used it, so that the plain text does not stay on the stack.
    memWipe(text, sizeof text);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// ===========================================================================
// "ASKNEXTVOL"
// ===========================================================================

void browseForVolume(HWND dialog) {
  WChar path[kNameSize];
  GetDlgItemTextW(dialog, 101, W(path), kNameSize);
  WChar filter[kNameSize];
  // The wanted volume's own name becomes the first filter: "D:\a\set.part2.rar" gives
  // "set.part2.rar", so the dialog first lists just that file.
  copyBounded(filter, namePart(path), kNameSize);
  WChar title[512];
  // chooseFile loads a string itself before it uses the title, so the title is held in a buffer of
  // its own.
  copyBounded(title, loadString(123), 512);
  // A choice only fills the edit field and counts once OK is pressed. If none is made, the local
  // path is dropped, even if chooseFile has emptied it.
  if (chooseFile(dialog, title, path, filter, false)) SetDlgItemTextW(dialog, 101, W(path));
}

INT_PTR CALLBACK nextVolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, wParam, lParam, u"ASKNEXTVOL");
  if (message == WM_INITDIALOG) {
    SetDlgItemTextW(dialog, 101, W(takeState<WChar>(dialog, lParam)));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      GetDlgItemTextW(dialog, 101, W(stateOf<WChar>(dialog)), kNameSize);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    case 102:
      browseForVolume(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

// Returns EndDialog's value, or 0 or -1 if the dialog could not be created. The runners that
// compare with 1 thus treat failure as Cancel.
INT_PTR run(const wchar_t* name, HWND owner, DLGPROC procedure, void* state) {
  return DialogBoxParamW(moduleInstance, name, owner, procedure, reinterpret_cast<LPARAM>(state));
}

} // namespace

// ===========================================================================
// Running the dialogs
// ===========================================================================

char runReplaceDialog(const WChar* path, uint64_t newSize, uint32_t newDosTime) {
  ReplaceState state = {path, newSize, newDosTime, nullptr};
  INT_PTR result = run(L"REPLACEFILEDLG", progressOwner(), replaceProc, &state);
  // Still set only if the dialog ended without one of its answers.
  if (state.icon != nullptr) DestroyIcon(state.icon);
  // A dialog that could not be shown keeps the file.
  return result > 0 ? (char)result : 'N';
}

bool runRenameDialog(WChar* path) {
  WChar edited[kNameSize];
  copyBounded(edited, path, kNameSize);
  if (run(L"RENAMEDLG", progressOwner(), renameProc, edited) != 1) return false;
  copyBounded(path, edited, kNameSize);
  return true;
}

bool runPasswordDialog(uint32_t kind, const WChar* fileName, ProtectedPassword& entered) {
  HWND owner = progressOwner();
  // For kind 2 a hidden progress window is not used as owner; the dialog then stands on its own.
  if (kind == 2 && owner != nullptr && !IsWindowVisible(owner)) owner = nullptr;
  PasswordState state = {fileName, &entered};
  return run(L"GETPASSWORD1", owner, passwordProc, &state) == 1;
}

bool runNextVolumeDialog(WChar* path) {
  WChar edited[kNameSize];
  copyBounded(edited, path, kNameSize);
  if (run(L"ASKNEXTVOL", progressOwner(), nextVolumeProc, edited) != 1) return false;
  copyBounded(path, edited, kNameSize);
  return true;
}
