// The places named by the script: the destination of the Path command, the
// registry value name of SavePath, and the parts of a Shortcut (program and
// arguments, the link's file name, its working folder). Pure text rules
// except where a rule asks whether a name exists on disk (relative names
// are taken from the current directory, the destination).
#pragma once

#include "platform/Types.h"

// The destination named by a Path value. `programFiles` is the Program
// Files folder, or null when it cannot be read. Writes `result` (kNameSize
// units) and returns true, or returns false when the command does nothing
// (a value of 1024 characters or more, or ".\" alone).
bool resolveScriptPath(const WChar* value, const WChar* programFiles, WChar* result);

// The registry value name for a default destination: ":", "\" and "/"
// become "%" (kNameSize units).
void savedPathValueName(const WChar* path, WChar* name);

// Splits a Shortcut source into program and arguments (both kNameSize
// units): a quoted program ends at its closing quote; otherwise, when the
// whole text names nothing on disk, the last prefix ending before a space
// or slash that names an existing file or folder is the program.
void splitShortcutSource(const WChar* source, WChar* program, WChar* arguments);

// The link's folder and file (both kNameSize units): `linkFolder` with a
// backslash, then `subfolder` with a backslash when given (that is the
// folder announced to the shell), then the name part of `linkName` with
// ".lnk" unless it already ends so.
void shortcutLinkPath(const WChar* linkFolder, const WChar* subfolder, const WChar* linkName,
                      WChar* announcedFolder, WChar* linkFile);

// The folder of a full path without its last component; a root keeps its
// backslash (kNameSize units).
void workingFolderOf(const WChar* program, WChar* folder);
