// The text rules around the programs the script starts and the temporary
// folder: how a Setup or Presetup command is split into program name and
// parameters, the pause before the process ends after a program that is not
// an ".exe", the temporary folder's name (ZopSFX0, ZopSFX1, ...) and the
// checks that guard what may be removed.
#pragma once

#include "platform/Types.h"

// The prefix of every temporary folder's name, for the naming and the removal.
extern const WChar kTempFolderPrefix[7];

enum : uint32_t { kMaxProgramCommand = 1014 };

enum ProgramSplit { kNoProgram, kNameOnly, kNameAndParameters };

// Splits a Setup or Presetup command into the program `name` and its
// `parameters` (both kNameSize units). A quoted name ends at its closing
// quote; otherwise the name ends at the first space (the parameters are the
// text after it) or before a slash that directly follows a character (the
// parameters begin with the slash); empty parameters count as none.
// kNoProgram for an empty command or one of 1014 characters or more.
ProgramSplit splitProgramCommand(const WChar* command, WChar* name, WChar* parameters);

// The pause before the process ends after a program was started: none for
// an ".exe"; otherwise 7000 ms for a Setup in temporary mode, 1000 ms for a
// Setup and 200 ms for a Presetup.
uint32_t programExitDelay(const WChar* name, bool tempMode, bool presetup);

// Whether the program is an ".inf" file (started with the verb "Install").
bool isInfFile(const WChar* name);

// The temporary folder: `tempPath` with a backslash, then "ZopSFX" and the
// smallest number from 0 on for which nothing of that name exists (kNameSize
// units). Nothing is created.
void chooseTempFolderName(const WChar* tempPath, WChar* folder);

// Whether the last component of `path` begins with "ZopSFX" (ignoring
// case): only such a folder is ever removed as the temporary folder.
bool isTempFolderPath(const WChar* path);

// Whether a Delete command must stop at a matching folder: the current
// directory is a drive or share root (or shorter than 4 characters) and the
// mask has a wildcard.
bool deleteStopsAtFolder(const WChar* currentDirectory, const WChar* mask);
