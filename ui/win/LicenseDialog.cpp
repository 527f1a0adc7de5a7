// The license dialog.
#include "ui/win/LicenseDialog.h"

#include <windows.h>
#include <richedit.h>

#include "platform/Memory.h"
#include "state/SfxState.h"
#include "ui/win/DialogHook.h"
#include "ui/win/DisplayScale.h"
#include "ui/win/TextPanel.h"

// Shows a modal dialog that fetches its own content: while it initialises, it calls the caller's
// stage, which leaves the license in sfx.licenseText. The stage's address travels in licenseStage,
// set just before the dialog is created. Without a text the dialog ends at once with 1; otherwise
// the text is shown and freed, and OK or Cancel decides between 1 and 0.
extern HINSTANCE moduleInstance;

namespace {

enum : int { kLicenseText = 101, kLicenseBitmap = 102 };

LicenseStage licenseStage; // the caller's License stage, for the dialog's initialisation

// Returns false when the dialog ended during its initialisation.
bool initLicense(HWND dialog) {
  if (sfx.appIcon != nullptr)
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(sfx.appIcon));
  if (sfx.appBitmap != nullptr)
    SendDlgItemMessageW(dialog, kLicenseBitmap, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(sfx.appBitmap));
  // Comes after the program's bitmap is set, so that this one is stretched too.
  rescaleDialogBitmaps(dialog);
  SendDlgItemMessageW(dialog, kLicenseText, EM_EXLIMITTEXT, 0, 65536);
  SendDlgItemMessageW(dialog, kLicenseText, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));

  licenseStage(dialog);
  if (sfx.licenseText == nullptr) {
    EndDialog(dialog, 1); // no license: accepted, never shown
    return false;
  }
  SetForegroundWindow(dialog);
  HWND control = GetDlgItem(dialog, kLicenseText);
  TextPanel* panel = static_cast<TextPanel*>(sfx.licensePanel);
  if (panel != nullptr)
    panel->showText(moduleInstance, control, sfx.licenseText);
  else
    SetWindowTextW(control, reinterpret_cast<const wchar_t*>(sfx.licenseText));
  // Both ways of showing are done with the text by now: the control has its own copy, and the
  // panel drops its pointer before showText returns.
  memFree(sfx.licenseText);
  sfx.licenseText = nullptr;
  return true;
}

INT_PTR CALLBACK licenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, wParam, lParam, u"LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG:
      initLicense(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

} // namespace

int runLicenseDialog(LicenseStage stage) {
  licenseStage = stage;
  INT_PTR result = DialogBoxParamW(moduleInstance, L"LICENSEDLG", nullptr, licenseProc, 0);
  // DialogBoxParamW gives 0 or -1 on failure, so a dialog that cannot be shown counts as declined.
  return result == 1 ? 1 : 0;
}
