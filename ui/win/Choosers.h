// The folder and file choosers of the shell: the destination's Browse button
// in the start window and the Browse button of the next-volume question.
#pragma once

#include <windows.h>

#include "platform/Types.h"

// The shell's folder browser, starting at the desktop and offering only
// file-system folders; the chosen folder goes into `path` (1024 units).
// Returns whether a folder was chosen.
bool browseForFolder(HWND owner, const WChar* title, WChar* path);

// The file-open (or, with `save`, file-save) dialog on `fileName` (1024
// units, in and out). With a `filterName`, the first filter is that name as
// both display name and pattern; "all files" with "*" follows. Returns whether
// a file was chosen.
bool chooseFile(HWND owner, const WChar* title, WChar* fileName, const WChar* filterName, bool save);
