// The prompt dialogs of the extraction: "REPLACEFILEDLG", "RENAMEDLG",
// "GETPASSWORD1" and "ASKNEXTVOL". Each is modal, owned by the start window
// while it shows progress (sfx.progressWindow), and passes its messages
// through dialogHook first. The decisions around them (overwrite modes,
// remembered answers and passwords) are in ui/Prompts.
#pragma once

#include "platform/Types.h"

class ProtectedPassword;

// The replace question for the existing file `path`, with the size and DOS
// time of the file from the archive: 'Y' yes, 'A' yes to all, 'N' no,
// 'L' no to all, 'R' rename, 'C' cancel (also when the dialog is closed).
char runReplaceDialog(const WChar* path, uint64_t newSize, uint32_t newDosTime);
// The new name of a file: `path` (1024 units) is edited whole; false when
// cancelled.
bool runRenameDialog(WChar* path);
// The password of `fileName` (kind 1: an encrypted file, 2: encrypted
// headers). OK stores the entered text in `entered` (an empty text leaves it
// without password) and returns true; Cancel returns false.
bool runPasswordDialog(uint32_t kind, const WChar* fileName, ProtectedPassword& entered);
// The location of the next volume: `path` (1024 units) may be changed by the
// user; false when cancelled.
bool runNextVolumeDialog(WChar* path);
