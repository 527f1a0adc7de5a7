// Shortcuts and the saved destination: the Shortcut command's shell links
// (desktop, programs menu or startup folder of the user who started the
// program), the shell's special folders, the Program Files folder, and the
// destination remembered in the registry for SavePath.
#pragma once

#include <windows.h>

#include "platform/Types.h"
#include "script/ScriptParser.h"

// The Shortcut command with its six fields: kind, source, subfolder,
// description, link name, icon file.
void createShortcut(const WChar (*fields)[kScriptValueSize]);
// A shell link; empty texts count as absent. True when it was saved.
bool createShellLink(const WChar* target, const WChar* linkFile, const WChar* workingFolder,
                     const WChar* description, const WChar* iconFile, const WChar* arguments);
// The path of a shell folder (CSIDL) into `path` (kNameSize units); empty
// when it cannot be resolved.
void specialFolderPath(int folderId, WChar* path);

// "ProgramFilesDir" of the system (kNameSize units); false when unreadable.
bool programFilesFolder(WChar* folder);
// Writes the destination the user started with under the Path result's
// value name, when SavePath is on.
void saveDestination(const WChar* destination);
// Replaces `path` (kNameSize units) by the destination saved for it.
void loadSavedDestination(WChar* path);
