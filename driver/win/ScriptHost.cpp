// The module's ScriptActions: what the script's commands do to the windows,
// the registry, programs and files.
#include "driver/win/ScriptHost.h"

#include "driver/win/Setup.h"
#include "driver/win/Shortcuts.h"
#include "script/ScriptCommands.h"
#include "state/SfxState.h"

namespace {

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }

// Must stay equal to kDestination in StartDialog.cpp, the start dialog's destination field.
enum : int { kDestinationControl = 102 };

// With a null window, as in the RunSetup stage, the methods that write to the dialog do nothing.
// The forwarding methods need the leading `::`, because a plain call would find the member of the
// same name and recurse without end.
class WindowScriptActions : public ScriptActions {
public:
  explicit WindowScriptActions(HWND owner) : window(owner) {}

  void setWindowTitle(const WChar* title) override {
    if (window != nullptr) SetWindowTextW(window, W(title));
  }
  bool programFilesFolder(WChar* folder) override { return ::programFilesFolder(folder); }
  void loadSavedDestination(WChar* path) override { ::loadSavedDestination(path); }
  void setDestination(const WChar* path) override {
    if (window != nullptr) SetDlgItemTextW(window, kDestinationControl, W(path));
  }
  // Adds an entry to the combo box's list and leaves the text in its edit field as it is.
  void addDestinationChoice(const WChar* path) override {
    if (window != nullptr)
      SendDlgItemMessageW(window, kDestinationControl, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
  }
  void chooseTempFolder() override {
    WChar folder[kNameSize];
    ::chooseTempFolder(folder);
    setDestination(folder);
  }
  // Owned by sfx.ownerWindow rather than `window`, so the question still has an owner when the
  // stage was given no dialog.
  bool askYesNo(const WChar* question, const WChar* title) override {
    return MessageBoxW(static_cast<HWND>(sfx.ownerWindow), W(question), W(title), MB_ICONQUESTION | MB_YESNO) ==
           IDYES;
  }
  void endStartDialog() override {
    if (window != nullptr) EndDialog(window, 1);
  }
  void runProgram(WChar* command, bool presetup) override { ::runProgram(command, presetup); }
  void deleteMatchingFiles(const WChar* mask) override { ::deleteMatchingFiles(mask); }
  void createShortcut(const WChar (*fields)[kScriptValueSize]) override { ::createShortcut(fields); }

private:
  HWND window; // the dialog that owns the stage, or null
};

} // namespace

void runScriptStage(HWND window, const WChar* script, ScriptStage stage) {
  WindowScriptActions actions(window);
  // The four-argument overload does the work. It gets a reference to an object on this stack
  // frame, so the actions must not be used after the call returns.
  runScriptStage(script, stage, sfx, actions);
}
