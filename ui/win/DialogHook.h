// The common dialog hook: every dialog procedure of the module passes each
// message here first, under the dialog's resource name. It lays the dialog
// out right to left when the interface reads that way, translates the title
// and every control text through the message table, and scales the dialog
// and its controls when the table asks for it. It never consumes a message.
#pragma once

#include <windows.h>

#include "platform/Types.h"

// Call first in every dialog procedure: dialogHook(window, message, wParam,
// lParam, u"REPLACEFILEDLG"). WM_SETFONT (sent while the dialog is created)
// adds WS_EX_LAYOUTRTL when the interface is right to left; WM_INITDIALOG
// localizes the dialog.
void dialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const WChar* dialogName);

// Translates the title (unless `childrenOnly`) and the control texts, and
// scales the dialog (unless `childrenOnly`) and its controls by the table's
// percentages for the empty text of this dialog.
void localizeDialog(HWND dialog, const WChar* dialogName, bool childrenOnly);

// Sets messageTable.rightToLeft: a dialog resource named "RTL" in the
// program, or a table translating "LTR" to "RTL". Call once after
// loadMessageTable.
void detectReadingDirection();
