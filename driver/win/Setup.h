// Setup programs, the temporary folder and clean-up: starting the programs
// of the Setup and Presetup commands and waiting for them, turning their
// exit code into the process's (SetupCode), removing the temporary folder
// at the end, and deleting the files of a Delete command.
#pragma once

#include <windows.h>

#include "platform/Types.h"

// Starts the program of a Setup (presetup false) or Presetup command.
void runProgram(const WChar* command, bool presetup);
// Waits until the process has ended, polling every 10 ms and removing (not
// dispatching) one pending window message between polls.
void waitForProcess(HANDLE process);
// The temporary folder's name under the system's temporary folder
// (kNameSize units); nothing is created.
void chooseTempFolder(WChar* folder);
// Removes the temporary folder that this run created (sfx.tempFolder),
// unless it is kept or its name does not begin with "ZopSFX".
void removeTempFolder();
// Deletes the files and folders matching `mask` in the current directory.
void deleteMatchingFiles(const WChar* mask);
