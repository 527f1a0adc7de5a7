// The stage runner and the commands of the script.
#include "script/ScriptCommands.h"

#include "platform/Memory.h"
#include "platform/Strings.h"
#include "script/ScriptPaths.h"

namespace {

// ===========================================================================
// Commands with more than one line of effect
// ===========================================================================

// Text: appends to the HTML text, after "<br>" when it holds text already.
void appendHtmlText(SfxState& state, const WChar* text) {
  // The text may still be null on the first call. It then counts as length 0, no "<br>" is put in
  // front, and the terminator written at grown[0] gives strAppend an empty string to extend.
  size_t oldLength = state.htmlText != nullptr ? strLength(state.htmlText) : 0;
  bool separate = oldLength > 0;
  size_t newLength = strLength(text) + (separate ? 4 : 0);
  // The size is in bytes: two for each character, and 10 spare bytes that also hold the
  // terminator. With "abc" stored and "hello" added, oldLength is 3 and newLength 5 + 4 = 9, so 34
  // bytes are requested and 26 used. The old pointer must not be used after this call, because the
  // block may have moved.
  WChar* grown = static_cast<WChar*>(memRealloc(state.htmlText, (oldLength + newLength) * 2 + 10));
  if (grown == nullptr) failOutOfMemory();
  grown[oldLength] = 0;
  if (separate) strAppend(grown, u"<br>");
  strAppend(grown, text);
  state.htmlText = grown;
}

// Path: the destination, its saved replacement and the drop-down list.
void applyPath(SfxState& state, ScriptActions& actions, const WChar* value) {
  WChar programFiles[kNameSize];
  bool haveProgramFiles = actions.programFilesFolder(programFiles);
  WChar result[kNameSize];
  if (!resolveScriptPath(value, haveProgramFiles ? programFiles : nullptr, result)) return;
  // The script's own destination is kept before loadSavedDestination gets the buffer, since
  // `result` may hold another path afterwards. The list then offers the script's destination
  // first, and the second entry is added only when the two differ, which avoids a duplicate.
  copyBounded(state.savePathValueName, result, kNameSize);
  actions.loadSavedDestination(result);
  actions.setDestination(result);
  actions.addDestinationChoice(state.savePathValueName);
  if (strCompare(result, state.savePathValueName) != 0) actions.addDestinationChoice(result);
}

// TempMode in stage AfterLicense: the folder name, then the question.
void applyTempMode(SfxState& state, ScriptActions& actions, const ScriptLine& line) {
  // The folder is chosen before the early return, so temporary mode has one even when no question
  // is asked. Only a silent switch on the command line suppresses the question; a Silent command
  // in the script does not.
  actions.chooseTempFolder();
  if (line.value[0] == 0 || state.silentFromCommandLine) return;
  WChar question[kTempQuestionSize];
  WChar title[kScriptValueSize];
  tempModeQuestion(line.value, line.fields, question, title);
  if (actions.askYesNo(question, title)) return;
  // A "no" ends the run like a user break: `cancelled` is set before the dialog is told to end, so
  // code running after it already sees the flag.
  state.keepTempFolder = true;
  state.cancelled = true;
  actions.endStartDialog();
}

// Mode 1 is final: once set, by the command line or an earlier line, later Silent commands change
// nothing. Otherwise the first digit is the mode, and a value without one, such as an empty value,
// gives 2.
void setSilent(SfxState& state, const WChar* value) {
  if (state.silentMode == 1) return;
  state.silentMode = isDigit(value[0]) ? (uint32_t)(value[0] - '0') : 2;
}

// Only the first character counts, and an empty value means the same as "1". Each accepted value
// writes both flags, so they are not left true together; with any other character the earlier
// setting stays.
void setOverwrite(SfxState& state, const WChar* value) {
  switch (value[0]) {
    case 0:
    case '1':
      state.overwriteAll = true;
      state.skipExisting = false;
      break;
    case '0':
      state.overwriteAll = state.skipExisting = false;
      break;
    case '2':
      state.skipExisting = true;
      state.overwriteAll = false;
      break;
    default:
      break;
  }
}

// "F" and "U", in either case, each set their own flag and leave the other alone. Any other value,
// the empty one included, clears both.
void setUpdate(SfxState& state, const WChar* value) {
  WChar c = value[0] >= 'a' && value[0] <= 'z' ? (WChar)(value[0] - ('a' - 'A')) : value[0];
  if (c == 'F')
    state.freshenOnly = true;
  else if (c == 'U')
    state.updateOnly = true;
  else
    state.freshenOnly = state.updateOnly = false;
}

} // namespace

// ===========================================================================
// Command names
// ===========================================================================

// In the order of the enumeration above.
const char* const kScriptCommandNames[kScriptCommandCount] = {
    "Delete", "Text",     "Title",    "Path",     "Silent", "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "Shortcut", "SavePath", "Update",  "SetupCode"};

namespace {
WChar asciiLower(WChar c) { return c >= 'A' && c <= 'Z' ? (WChar)(c + ('a' - 'A')) : c; }
} // namespace

// The inner loop stops at the first difference or at the end of the candidate. A shorter `name`
// stops it too, as its terminator matches no letter, so nothing is read beyond it. Both texts must
// end together: "SetupCode" fails against "Setup" at its "C" and is found later under its own
// entry.
uint32_t findScriptCommand(const WChar* name) {
  for (uint32_t i = 0; i < kScriptCommandCount; i++) {
    const char* candidate = kScriptCommandNames[i];
    size_t k = 0;
    while (candidate[k] != 0 && asciiLower(name[k]) == asciiLower((WChar)candidate[k])) k++;
    if (candidate[k] == 0 && name[k] == 0) return i;
  }
  return kScriptCommandCount;
}

// ===========================================================================
// The stage runner
// ===========================================================================

void runScriptStage(const WChar* script, ScriptStage stage, SfxState& state, ScriptActions& actions) {
  // Commands without a stage test below run again in each stage, so their handlers must give the
  // same outcome when repeated.
  if (script == nullptr) return;
  // The record takes about 64 KB, mostly for the six field buffers, so it lives on the heap. One
  // record is reused for all lines, and whatever points into it is valid only until the next line
  // is read.
  ScriptLine* line = static_cast<ScriptLine*>(memAlloc(sizeof(ScriptLine)));
  if (line == nullptr) failOutOfMemory();
  const WChar* pos = script;
  while (readScriptLine(&pos, line)) {
    const WChar* value = line->value;
    switch (findScriptCommand(line->name)) {
      case kCommandDelete:
        if (stage == kStageDeleteFiles) actions.deleteMatchingFiles(value);
        break;
      case kCommandText:
        if (stage != kStageInit) break;
        if (line->hasEquals) {
          appendHtmlText(state, value);
        } else {
          // The block reader advances the same `pos` as the loop, so the loop goes on after the
          // closing "}" line. The returned text belongs to this function and is freed once
          // appended.
          WChar* block = readScriptBlock(&pos);
          appendHtmlText(state, block);
          memFree(block);
        }
        break;
      case kCommandTitle:
        if (stage == kStageInit) actions.setWindowTitle(value);
        break;
      case kCommandPath:
        // A destination given by "-d" takes precedence: Path is then skipped whole, including the
        // saved destination and the list entries.
        if (stage == kStageInit && state.destPath[0] == 0) applyPath(state, actions, value);
        break;
      case kCommandSilent:
        setSilent(state, value);
        break;
      case kCommandOverwrite:
        setOverwrite(state, value);
        break;
      case kCommandSetup:
        // Set in every stage, so the captions are right from Prescan on, long before the program
        // runs. The value "<>" has this effect alone and starts nothing.
        state.installerLook = true;
        if (stage == kStageRunSetup && strCompare(value, u"<>") != 0) actions.runProgram(line->value, false);
        break;
      case kCommandTempMode:
        if (stage == kStagePrescan) {
          // Temporary mode shows no start dialog questions by default, but a silent mode chosen
          // earlier is kept.
          if (state.silentMode == 0) state.silentMode = 2;
          state.tempMode = true;
        } else if (stage == kStageAfterLicense) {
          applyTempMode(state, actions, *line);
        }
        break;
      case kCommandLicense:
        if (stage != kStageLicense) break;
        if (value[0] != 0) actions.setWindowTitle(value);
        // Unlike Text, License does not accumulate: the previous text is freed and the last block
        // in the script wins. SfxState owns the new one.
        memFree(state.licenseText);
        state.licenseText = readScriptBlock(&pos);
        break;
      case kCommandPresetup:
        state.installerLook = true;
        if (stage == kStageBeforeExtract) actions.runProgram(line->value, true);
        break;
      case kCommandShortcut:
        if (stage == kStageAfterExtract) actions.createShortcut(line->fields);
        break;
      case kCommandSavePath:
        // Prescan comes before Init, so the flag is already set when Path is handled, whichever of
        // the two lines comes first in the script.
        if (stage == kStagePrescan) state.savePathEnabled = true;
        break;
      case kCommandUpdate:
        setUpdate(state, value);
        break;
      case kCommandSetupCode:
        state.setupCodeEnabled = true;
        break;
      default:
        break; // not a command: ignored
    }
  }
  memFree(line);
}

// ===========================================================================
// The TempMode question
// ===========================================================================

void tempModeQuestion(const WChar* value, const WChar (*fields)[kScriptValueSize], WChar* question,
                      WChar* title) {
  // `value` must be shorter than kScriptValueSize, as readScriptLine makes it; the copy up to "@"
  // then fits `raw`.
  WChar raw[kScriptValueSize];
  raw[0] = title[0] = 0;
  if (strFind(value, (WChar)',') == nullptr) {
    const WChar* at = strFind(value, (WChar)'@');
    if (at != nullptr) {
      size_t n = (size_t)(at - value);
      memCopy(raw, value, n * sizeof(WChar));
      raw[n] = 0;
      copyBounded(title, at + 1, kScriptValueSize);
    }
  }
  // An empty title selects the comma form. "Go on?@Demo" is already split into "Go on?" and
  // "Demo", while "a@b,Demo" comes here and gives "a@b" and "Demo".
  if (title[0] == 0) {
    copyBounded(raw, fields[0], kScriptValueSize);
    copyBounded(title, fields[1], kScriptValueSize);
  }
  size_t n = 0;
  // The limit leaves one unit for the terminator. Each escape consumes two characters at once, so
  // in "a\\nb" the two backslashes become one and the "n" stays a letter instead of forming a line
  // break. A backslash before anything else is copied as it is.
  for (const WChar* p = raw; *p != 0 && n < kTempQuestionSize - 1; p++) {
    if (p[0] == '\\' && p[1] == 'n') {
      question[n++] = '\n';
      p++;
    } else if (p[0] == '\\' && p[1] == '\\') {
      question[n++] = '\\';
      p++;
    } else {
      question[n++] = *p;
    }
  }
  question[n] = 0;
}
