// ScriptActions: what the script's commands do outside SfxState — the
// windows, the registry, the programs and files of the run. The start
// dialog and the license dialog pass an implementation over their windows
// (driver/win/ScriptHost.cpp); the unit tests pass one that records the
// calls. Every operation does nothing by default.
#pragma once

#include "platform/Types.h"
#include "script/ScriptParser.h"

class ScriptActions {
public:
  // Title (stage Init) and the License title (stage License): the title of
  // the window that runs the stage.
  virtual void setWindowTitle(const WChar* title) {}
  // Path: the Program Files folder (kNameSize units); false when it cannot
  // be read.
  virtual bool programFilesFolder(WChar* folder) { return false; }
  // Path: replaces `path` (kNameSize units) by the destination saved for it,
  // when SavePath is on and one is saved.
  virtual void loadSavedDestination(WChar* path) {}
  // Path: the text of the destination field and an entry of its list.
  virtual void setDestination(const WChar* path) {}
  virtual void addDestinationChoice(const WChar* path) {}
  // TempMode (stage AfterLicense): picks the temporary folder's name and
  // puts it into the destination field.
  virtual void chooseTempFolder() {}
  // TempMode: the question box; true when the user answered Yes.
  virtual bool askYesNo(const WChar* question, const WChar* title) { return true; }
  // TempMode answered No: the start dialog ends (result 1).
  virtual void endStartDialog() {}
  // Setup (stage RunSetup) and Presetup (stage BeforeExtract); `command` may
  // be changed while it is split.
  virtual void runProgram(WChar* command, bool presetup) {}
  // Delete (stage DeleteFiles).
  virtual void deleteMatchingFiles(const WChar* mask) {}
  // Shortcut (stage AfterExtract) with the command's six fields.
  virtual void createShortcut(const WChar (*fields)[kScriptValueSize]) {}

protected:
  ~ScriptActions() = default;
};
