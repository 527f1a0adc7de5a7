// The license dialog "LICENSEDLG": runs the script's License stage and, when
// it gives a license text, shows it and waits for the user to accept or
// decline. Run by the start dialog (not in an elevated instance, not in
// silent mode 1), without an owner window.
#pragma once

#include <windows.h>

// Runs the script's License stage for the dialog (the caller's, which owns
// the script).
typedef void (*LicenseStage)(HWND dialog);

// 1 when the license was accepted or the script has none (the dialog then
// never becomes visible), 0 when it was declined or could not be shown.
int runLicenseDialog(LicenseStage stage);
