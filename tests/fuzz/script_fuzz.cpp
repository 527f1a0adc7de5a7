// Fuzzer of the script in the archive comment: every stage of a run, in the
// order the start dialog and the license dialog run them, over one script,
// against a host that records instead of opening windows. What the commands
// hand to the host goes through the same text rules the module applies to
// it (the Path destination, program commands, shortcut parts, temporary
// folder names, Delete masks). (The texts the script builds go to the text
// panel, whose conversions htmltext_fuzz covers.)
//
// Scripts of tens of thousands of units (a block near its limit) would
// make most inputs slow; such a script is made from a short input with
// filler lines instead: the script of stage License, which consumes License
// blocks, then begins with a License block of 15 lines of 4,064 letters
// (60,990 units of the block's 65,536), and the input's own script
// continues that block. The other stages, which would only read those
// lines as lines naming no command, run on the input's own script. An
// input's own script is at most 16,384 units.
//
// Input layout: byte 0 = settings (bit 0: a destination came from the
// command line; bit 1: a silent switch was given; bit 2: the TempMode
// question is answered Yes; bits 3-4: the Program Files folder: none, short,
// 1,022 or 1,023 characters without a closing backslash), byte 1 = the
// length in units of a saved destination taken from the following units
// (0: none), byte 2 = filler (0xFF: "License", "{" and the filler lines
// first); the script follows as UTF-16LE (a zero unit ends it).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "state/SfxState.h"
#include "platform/Memory.h"
#include "platform/Strings.h"
#include "script/ScriptCommands.h"
#include "script/ScriptPaths.h"
#include "script/SetupRules.h"
#include "tests/fuzz/FuzzHost.h"

// Every stage allocates its line buffers (57 KiB) and every block its
// buffer anew: a smaller quarantine than the default 256 MiB keeps reusing
// memory that is already mapped (freed blocks still wait there long enough
// for a use after free to be caught).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

namespace {

// Keeps the results alive so that no call is optimised away.
volatile uint32_t sink;
void consume(const WChar* text) { sink = sink + (uint32_t)strLength(text); }

// What the start dialog, the license dialog and the setup launcher do with
// each action, minus the windows, the registry and the programs.
struct RecordingActions : ScriptActions {
  std::u16string programFiles; // empty: cannot be read
  std::u16string saved;        // the saved destination; empty: none
  bool answerYes = false;

  void setWindowTitle(const WChar* title) override { consume(title); }
  bool programFilesFolder(WChar* folder) override {
    if (programFiles.empty()) return false;
    copyBounded(folder, programFiles.c_str(), kNameSize);
    return true;
  }
  void loadSavedDestination(WChar* path) override {
    if (!saved.empty()) copyBounded(path, saved.c_str(), kNameSize);
  }
  void setDestination(const WChar* path) override {
    WChar name[kNameSize];
    savedPathValueName(path, name);
    consume(name);
  }
  void addDestinationChoice(const WChar* path) override { consume(path); }
  void chooseTempFolder() override {
    WChar folder[kNameSize];
    chooseTempFolderName(u"C:\\Temp", folder);
    sink = sink + isTempFolderPath(folder);
  }
  bool askYesNo(const WChar* question, const WChar* title) override {
    consume(question);
    consume(title);
    return answerYes;
  }
  void runProgram(WChar* command, bool presetup) override {
    WChar name[kNameSize], parameters[kNameSize];
    if (splitProgramCommand(command, name, parameters) == kNoProgram) return;
    sink = sink + programExitDelay(name, false, presetup) + isInfFile(name);
  }
  void deleteMatchingFiles(const WChar* mask) override {
    sink = sink + deleteStopsAtFolder(u"C:\\Dest", mask) + deleteStopsAtFolder(u"C:\\", mask);
  }
  void createShortcut(const WChar (*fields)[kScriptValueSize]) override {
    WChar announced[kNameSize], link[kNameSize], folder[kNameSize];
    shortcutLinkPath(u"C:\\Users\\u\\Desktop", fields[2], fields[4][0] != 0 ? fields[4] : fields[1],
                     announced, link);
    workingFolderOf(fields[1], folder);
    consume(link);
    consume(folder);
  }
};

const size_t kOwnScriptUnits = 16384;

const ScriptStage kRunOrder[] = {kStagePrescan,       kStageInit,          kStageLicense,
                                 kStageAfterLicense,  kStageBeforeExtract, kStageDeleteFiles,
                                 kStageAfterExtract,  kStageRunSetup};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 3 + 2 * kOwnScriptUnits) return 0;
  const uint8_t settings = data[0];
  std::vector<WChar> units((size - 3) / 2);
  for (size_t i = 0; i < units.size(); i++) units[i] = (WChar)(data[3 + 2 * i] | data[4 + 2 * i] << 8);
  size_t savedLength = data[1] < units.size() ? data[1] : units.size();

  RecordingActions actions;
  actions.answerYes = (settings & 4) != 0;
  switch ((settings >> 3) & 3) {
    case 1: actions.programFiles = u"D:\\Programs"; break;
    case 2: actions.programFiles = u"D:\\" + std::u16string(1019, u'p'); break;
    case 3: actions.programFiles = u"D:\\" + std::u16string(1020, u'p'); break;
    default: break;
  }
  actions.saved.assign(units.begin(), units.begin() + (long)savedLength);
  actions.saved = actions.saved.substr(0, actions.saved.find(u'\0'));
  std::u16string script(units.begin() + (long)savedLength, units.end());
  script = script.substr(0, script.find(u'\0'));
  // The filler stays in place from input to input; only the input's own
  // script after it is replaced.
  static std::u16string& licenseScript = *[] {
    std::u16string* lines = new std::u16string(u"License\r\n{\r\n");
    for (int i = 0; i < 15; i++) *lines += std::u16string(4064, (char16_t)(u'a' + i)) + u"\r\n";
    lines->reserve(lines->size() + kOwnScriptUnits + 1);
    return lines;
  }();
  static const size_t fillerUnits = licenseScript.size();
  bool filled = data[2] == 0xFF;
  if (filled) licenseScript.replace(fillerUnits, std::u16string::npos, script);

  static SfxState& state = *new SfxState();
  memset(&state, 0, sizeof state);
  if (settings & 1) copyBounded(state.destPath, u"C:\\From the command line", kNameSize);
  if (settings & 2) {
    state.silentMode = 2;
    state.silentFromCommandLine = true;
  }
  try {
    for (ScriptStage stage : kRunOrder) {
      bool license = stage == kStageLicense && filled;
      runScriptStage(license ? licenseScript.c_str() : script.c_str(), stage, state, actions);
      if (stage == kStageInit) { // the start window takes the text over
        memFree(state.htmlText);
        state.htmlText = nullptr;
      }
    }
  } catch (const FuzzExit&) {
    // An ended process (out of memory) is not a finding of the script.
  }
  memFree(state.htmlText);
  memFree(state.licenseText);
  return 0;
}
