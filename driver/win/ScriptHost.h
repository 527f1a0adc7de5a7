// The script over the windows of the run: runs a stage of the script with
// the actions of the module (window titles, the destination field, the
// TempMode question, setup programs, Delete, shortcuts, the registry).
#pragma once

#include <windows.h>

#include "platform/Types.h"
#include "script/ScriptStage.h"

// Runs `stage` of `script` for `window`, the dialog that owns the stage (the
// start dialog, the license dialog, or null for RunSetup).
void runScriptStage(HWND window, const WChar* script, ScriptStage stage);
