// The script's commands and the stage runner. runScriptStage parses the
// whole script from its beginning and executes what belongs to the stage:
// settings go into SfxState, everything else through ScriptActions.
#pragma once

#include "script/ScriptActions.h"
#include "script/ScriptStage.h"
#include "state/SfxState.h"

// The command names; a line's name is compared with them whole, without
// regard to the case of ASCII letters.
enum ScriptCommand : uint32_t {
  kCommandDelete, kCommandText, kCommandTitle, kCommandPath, kCommandSilent, kCommandOverwrite,
  kCommandSetup, kCommandTempMode, kCommandLicense, kCommandPresetup, kCommandShortcut,
  kCommandSavePath, kCommandUpdate, kCommandSetupCode, kScriptCommandCount
};
extern const char* const kScriptCommandNames[kScriptCommandCount];

// The index of `name` in kScriptCommandNames, or kScriptCommandCount when it
// names no command.
uint32_t findScriptCommand(const WChar* name);

// Runs one stage of `script` (a null script does nothing).
void runScriptStage(const WChar* script, ScriptStage stage, SfxState& state, ScriptActions& actions);

// The TempMode question and its title from the command's value and fields:
// without a comma in the value the first "@" separates question and title;
// when that gives no title, field 1 is the question and field 2 the title.
// In the question "\n" becomes a line break and "\\" one backslash; it is
// cut to 2048 characters. `question` holds 2049 units, `title` 4096.
void tempModeQuestion(const WChar* value, const WChar (*fields)[kScriptValueSize], WChar* question,
                      WChar* title);
enum : uint32_t { kTempQuestionSize = 2049 };
